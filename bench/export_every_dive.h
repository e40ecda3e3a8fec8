#pragma once
// Every dive of a log exported as DL7 into one folder, as the export dialog runs it: each
// dive read on this thread while the export's own thread makes and writes the file of the
// one before, the whole made durable as one batch. A dive not written, or a batch not
// synced, ends the benchmark with an error.
#include "exchange/export_files.h"
#include "platform/db.h"
#include "platform/durable_file.h"

#include <QDateTime>
#include <QString>
#include <benchmark/benchmark.h>

#include <cstddef>
#include <optional>
#include <vector>

inline void ExportEveryDive(db::Database& log, const std::vector<qint64>& ids, const QString& folder,
                            benchmark::State& state) {
    const QDateTime now = QDateTime::currentDateTime();
    exchange::ExportDiveValues dive;
    platform::DurableBatch batch;
    std::size_t at = 0;
    exchange::ExportDives(
        log, exchange::ExportFormat::DL7, {}, now, dive, &batch,
        [&]() -> std::optional<exchange::ExportItem> {
            if (at == ids.size()) return std::nullopt;
            const qint64 id = ids[at++];
            return exchange::ExportItem{id, folder + "/" + QString::number(id) + ".ZXU"};
        },
        [&](const exchange::ExportOutcome& outcome) {
            if (!outcome.written) state.SkipWithError("a dive was not exported");
        });
    if (!batch.Finish().ok()) state.SkipWithError("the export was not synced");
}
