/*
 * Runs one cancellable copy with a progress box and sorts its outcome for the log commands: a stop
 * carries no failure words, anything else carries the result's text.
 */
#include "mainwindow/log_file_copy.h"

#include "common/texts.h"
#include "platform/durable_file.h"
#include "platform/long_work.h"

namespace mainwindow {

LogFileCopied CopyLogFile(const QString& source, const QString& target, const QString& title) {
    using Global_Functions::GetText;
    platform::LongWork work(title, GetText(135));
    bool stopped = false;
    const platform::FileResult r = work.ReplaceWithCopy(source, target, GetText(6970), GetText(6892), &stopped);
    if (stopped) return {true, {}};
    return {false, Global_Functions::FileFailureText(r)};
}

}  // namespace mainwindow
