#include "navigation/lifetime_numbering.h"

#include "common/message_box.h"
#include "common/model_tables.h"
#include "logstore/log_store.h"
#include "platform/db.h"
#include "platform/long_work.h"

#include "common/texts.h"

#include <QString>
#include <QStringList>
#include <algorithm>
#include <optional>
#include <utility>
#include <vector>

namespace MDI_Module {

void RenumberLifetimeDives(db::Database& log, std::int32_t firstLtdn) {
    db::Transaction transaction(log);
    std::vector<std::pair<QVariant, std::int32_t>> numbers;  // DIVEID, new number, of dives whose number changes
    {
        auto rs = log.OpenRecordset(
            "SELECT DIVEID, DIVEDATE, DIVETIME, DIVENO, LIFETIMEDIVENO FROM DIVEDATA "
            "ORDER BY DIVEDATE, DIVETIME, DIVENO, MODELID, MODELSERNO",
            db::RecordsetType::Snapshot);
        std::int32_t counter = firstLtdn;
        QString lastDate, lastTime;
        QVariant lastDiveNo = 0;
        for (; !rs->IsEOF(); rs->MoveNext()) {
            // Texts compare character for character; a missing text counts as empty.
            const QString date = rs->Field(1).toString();
            const QString time = rs->Field(2).toString();
            const QVariant diveNo = rs->Field(3);
            if (diveNo.toLongLong() != lastDiveNo.toLongLong() || time != lastTime || date != lastDate) {
                if (!lastTime.isEmpty() && !lastDate.isEmpty()) ++counter;
                lastDate = date;
                lastTime = time;
            }
            lastDiveNo = diveNo;
            // Only the rows whose number changes are written: a log that is numbered
            // already (every start-up) costs a read and no writes.
            const QVariant stored = rs->Field(4);
            if (stored.typeId() != QMetaType::LongLong || stored.toLongLong() != counter)
                numbers.emplace_back(rs->Field(0), counter);
        }
    }
    if (numbers.empty()) return;

    // A renumbering follows a change already made (a dive deleted, imported, moved):
    // it shows its progress (a large log takes seconds) and cannot be stopped. Inside
    // a job already shown, it shows in that job's window; off the window thread, in none.
    std::optional<platform::LongWork> own;
    platform::LongWork* shown = nullptr;
    if (platform::LongWork::CanOpen()) {
        shown = platform::LongWork::Innermost();
        if (!shown) shown = &own.emplace(Global_Functions::GetText(6702), QString());
    }
    const int total = int(numbers.size());
    int done = 0;
    for (const auto& [diveId, number] : numbers) {
        if (shown && done % 256 == 0) shown->StepOrStop(done, total, Global_Functions::GetText(6975));
        log.Execute("UPDATE DIVEDATA SET LIFETIMEDIVENO = ? WHERE DIVEID = ?", {number, diveId});
        ++done;
    }
    if (shown) {
        shown->StepOrStop(total, total, Global_Functions::GetText(6975));
        // The commit writes every changed page: the window says so while it runs.
        shown->StepOrStop(total, total, Global_Functions::GetText(6893));
    }
    transaction.Commit();
}

std::map<std::int64_t, std::int64_t> LifetimeNumbers(db::Database& log) {
    std::map<std::int64_t, std::int64_t> numbers;
    for (auto rs = log.OpenRecordset("SELECT DIVEID, LIFETIMEDIVENO FROM DIVEDATA", db::RecordsetType::Snapshot);
         !rs->IsEOF(); rs->MoveNext())
        numbers[rs->Field(0).toLongLong()] = rs->Field(1).toLongLong();
    return numbers;
}

QString RenumberedDivesText(const std::map<std::int64_t, std::int64_t>& before,
                            const std::map<std::int64_t, std::int64_t>& after, int textNo) {
    constexpr int kNamed = 3;
    std::vector<std::pair<std::int64_t, std::int64_t>> moved;   // old and new number
    for (const auto& [id, was] : before) {
        const auto it = after.find(id);
        if (it != after.end() && it->second != was) moved.emplace_back(was, it->second);
    }
    if (moved.empty()) return {};
    std::sort(moved.begin(), moved.end());
    QStringList named;
    for (std::size_t i = 0; i < moved.size() && i < std::size_t(kNamed); ++i)
        named << QStringLiteral("#%1 \u2192 #%2").arg(moved[i].first).arg(moved[i].second);
    QString list = named.join(QStringLiteral(", "));
    if (moved.size() > std::size_t(kNamed))
        list += QStringLiteral(", \u2026 ") + Global_Functions::GetText(6625).arg(moved.size());
    return Global_Functions::GetText(textNo).arg(list);
}

QString TellRenumberedDives(const std::map<std::int64_t, std::int64_t>& before, int textNo) {
    const QString text = RenumberedDivesText(before, LifetimeNumbers(Global_Functions::OpenLog()), textNo);
    if (!text.isEmpty()) CustomMsg_Function::ShowMessage(text, 64, Global_Functions::GetText(6702));
    return text;
}

void RenumberLifetimeDives() {
    RenumberLifetimeDives(Global_Functions::OpenLog(), logstore::LogStore::Instance().FirstLTDN);
}

}  // namespace MDI_Module
