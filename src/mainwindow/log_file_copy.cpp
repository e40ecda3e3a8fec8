#include "mainwindow/log_file_copy.h"

#include "common/texts.h"
#include "platform/durable_file.h"
#include "platform/long_work.h"

namespace mainwindow {

LogFileCopied CopyLogFile(const QString& source, const QString& target, const QString& title) {
    using Global_Functions::GetText;
    platform::LongWork work(title, GetText(135));
    const auto mib = [](qint64 bytes) { return int((bytes + (1 << 20) - 1) >> 20); };
    try {
        const platform::FileResult r = platform::ReplaceFileWithCopy(
            source, target, std::nullopt, platform::WhenTargetExists::Replace, {},
            [&](qint64 done, qint64 total) { work.Step(int(done >> 20), mib(total), GetText(6970)); });
        return {false, Global_Functions::FileFailureText(r)};
    } catch (const platform::WorkCancelled&) {
        return {true, {}};
    }
}

}  // namespace mainwindow
