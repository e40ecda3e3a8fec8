// A save batch of 500 downloaded dives of 1,800 profile samples each, converted from a
// family-3 memory image into a log file (each dive in its own transaction, as the
// transfer window saves them), then the lifetime numbers renumbered once. The goal is
// at least 20,000 sample rows a second; "rows_per_s" is the figure.
//
// The profile ring of one image holds four such dives, so the batch converts them
// in turn, each time as a new dive with its own lifetime number.
//
// The reference: the very rows the conversion wrote (dive, settings and sample rows of
// the four dives, read back from the converted log), inserted by plain prepared
// statements into a fresh log with the same commits, one transaction per dive. Both
// run in every iteration; "ratio" is the conversion's rows a second over the plain
// insert's (goal: at least 0.8).
#include "common/globals.h"
#include "decoding/family3_converter.h"
#include "logstore/schema.h"
#include "navigation/lifetime_numbering.h"
#include "platform/db.h"
#include "support/dc_image_builder.h"

#include "plain_sqlite.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <array>
#include <chrono>
#include <cmath>
#include <numbers>
#include <vector>

namespace {

constexpr int kDives = 500;
constexpr int kSamplesPerDive = 1800;
constexpr int kDivesInImage = 4;

using Clock = std::chrono::steady_clock;

struct Image {
    Image() : image(6877) {
        testsupport::DcImageBuilder b(6877);
        for (int d = 0; d < kDivesInImage; ++d) {
            testsupport::DcDiveSpec spec;
            spec.date = QDate(2024, 7, 1 + d);
            spec.sampleCode = 1;
            const int maxDepth = 60 + 20 * d;
            for (int s = 0; s < kSamplesPerDive; ++s) {
                const double phase = double(s + 1) / kSamplesPerDive;
                spec.records.push_back(testsupport::DcSample{
                    .depth = std::max(1, int(maxDepth * std::sin(std::numbers::pi * phase))),
                    .fraction = s % 16,
                    .pressure = 3000 - 5 * (s / 4),
                    .ntime = std::max(0, 99 - s / 20),
                    .tempChange = s % 97 == 0 ? -1 : 0,
                    .atrm = 300 - s / 10,
                    .tlbg = s / 300});
            }
            expect.push_back(b.AddDive(spec));
        }
        const QByteArray bytes = b.LinkImage();
        for (int p = 0; p < image.Pages(); ++p) image.StorePage(p, bytes.mid(p * 17, 17));
        image.SetReadComplete(true);
    }
    devicelink::MemoryImage image;
    std::vector<testsupport::DcDiveExpect> expect;
};

devicelink::DiveIndexEntry EntryOf(const testsupport::DcDiveExpect& x) {
    devicelink::DiveIndexEntry e;
    e.DiveDate = x.diveDate;
    e.DiveTime = x.diveTime;
    e.DiveNo = std::int16_t(x.diveNo);
    e.FirstPage = std::int16_t(x.firstPage);
    e.LastPage = std::int16_t(x.lastPage);
    e.Mode = std::uint8_t(x.mode);
    return e;
}

// The rows of one table that belong to one dive, DIVEID left out.
struct TableRows {
    QString table;
    QStringList columns;
    std::vector<QVariantList> rows;
};

TableRows RowsOf(db::Database& log, const QString& table, qint64 diveId, const QString& order) {
    TableRows t;
    t.table = table;
    auto rs = log.OpenRecordset("SELECT * FROM " + table + " WHERE DIVEID = ? ORDER BY " + order,
                                db::RecordsetType::Snapshot, {diveId});
    std::vector<int> keep;
    for (int i = 0; i < rs->FieldCount(); ++i) {
        if (rs->FieldName(i).compare("DIVEID", Qt::CaseInsensitive) == 0) continue;
        if (table == "DIVEDETAILS" && rs->FieldName(i).compare("ID", Qt::CaseInsensitive) == 0) continue;
        if (table == "DIVE_DC_SETTINGS" && rs->FieldName(i).compare("ID", Qt::CaseInsensitive) == 0) continue;
        keep.push_back(i);
        t.columns << rs->FieldName(i);
    }
    for (; !rs->IsEOF(); rs->MoveNext()) {
        QVariantList row;
        for (int i : keep) row << rs->Field(i);
        t.rows.push_back(row);
    }
    return t;
}

// The plain insert of the batch: the dive rows of the four converted dives in turn,
// each dive in its own transaction; returns the seconds it took.
plainsql::Times PlainBatch(const std::vector<std::array<TableRows, 3>>& dives, qint64* rowsWritten) {
    QTemporaryDir dir;
    auto log = db::Database::Create(dir.filePath("plain.db"), ";PWD=bench");
    DBUpdate::CreateCurrentSchema(*log);
    sqlite3* h = log->handle();
    const auto start = plainsql::Clock::now();
    const double cpu = plainsql::ThreadSeconds();
    std::vector<std::unique_ptr<plainsql::Stmt>> inserts;
    for (const TableRows& t : dives.front()) {
        QStringList marks(t.columns.size() + (t.table == "DIVEDATA" ? 0 : 1), QStringLiteral("?"));
        const QString cols = (t.table == "DIVEDATA" ? QString() : QStringLiteral("DIVEID, ")) + t.columns.join(", ");
        inserts.push_back(std::make_unique<plainsql::Stmt>(
            h, "INSERT INTO " + t.table + " (" + cols + ") VALUES (" + marks.join(", ") + ")"));
    }
    qint64 rows = 0;
    for (int n = 0; n < kDives; ++n) {
        const auto& dive = dives[n % dives.size()];
        plainsql::Exec(h, "BEGIN");
        qint64 diveId = 0;
        for (size_t k = 0; k < dive.size(); ++k) {
            plainsql::Stmt& s = *inserts[k];
            const bool own = dive[k].table == "DIVEDATA";
            const int lifetime = dive[k].columns.indexOf("LIFETIMEDIVENO");
            for (const QVariantList& row : dive[k].rows) {
                int pos = 1;
                if (!own) sqlite3_bind_int64(s.get(), pos++, diveId);
                for (int c = 0; c < row.size(); ++c, ++pos) {
                    if (own && c == lifetime) sqlite3_bind_int(s.get(), pos, n + 1);
                    else s.Bind(pos, row[c]);
                }
                s.Run();
                if (own) diveId = sqlite3_last_insert_rowid(h);
                if (dive[k].table == "DIVEDETAILS") ++rows;
            }
        }
        plainsql::Exec(h, "COMMIT");
    }
    const plainsql::Times t{plainsql::SecondsSince(start), plainsql::ThreadSeconds() - cpu};
    *rowsWritten = rows;
    return t;
}

void BM_SaveBatch(benchmark::State& state) {
    static const Image source;
    double seconds = 0, convertSeconds = 0;   // convertSeconds: without the renumbering
    double convertCpu = 0;
    plainsql::Times plainTimes;
    qint64 rows = 0, plainRowCount = 0;
    std::vector<std::array<TableRows, 3>> plainDives;
    for (auto _ : state) {
        QTemporaryDir dir;
        auto log = db::Database::Create(dir.filePath("log.db"), ";PWD=bench");
        DBUpdate::CreateCurrentSchema(*log);
        Globals::LogDB = log.get();

        const auto start = Clock::now();
        const double cpu = plainsql::ThreadSeconds();
        for (int n = 0; n < kDives; ++n) {
            decoding::ConvertContext c;
            c.DeviceSerialNo = 4711;
            c.FirmwareRev = "B7";
            c.NextLifetimeNo = n + 1;
            const auto r = decoding::U_ConvertData(*log, source.image, EntryOf(source.expect[n % kDivesInImage]), c);
            if (r.Outcome != decoding::ConvertOutcome::Stored) {
                state.SkipWithError("a dive was not stored");
                break;
            }
        }
        convertSeconds += std::chrono::duration<double>(Clock::now() - start).count();
        convertCpu += plainsql::ThreadSeconds() - cpu;
        MDI_Module::RenumberLifetimeDives(*log, 1);
        const double s = std::chrono::duration<double>(Clock::now() - start).count();
        seconds += s;
        state.SetIterationTime(s);
        rows += log->Scalar("SELECT COUNT(*) FROM DIVEDETAILS").toLongLong();
        if (plainDives.empty()) {
            auto ids = log->OpenRecordset("SELECT DIVEID FROM DIVEDATA ORDER BY DIVEID LIMIT 4",
                                          db::RecordsetType::Snapshot);
            for (; !ids->IsEOF(); ids->MoveNext()) {
                const qint64 id = ids->Field(0).toLongLong();
                plainDives.push_back({RowsOf(*log, "DIVEDATA", id, "DIVEID"),
                                      RowsOf(*log, "DIVE_DC_SETTINGS", id, "rowid"),
                                      RowsOf(*log, "DIVEDETAILS", id, "rowid")});
            }
        }
        Globals::LogDB = nullptr;
        log.reset();
        qint64 plainRows = 0;
        plainTimes += PlainBatch(plainDives, &plainRows);
        plainRowCount += plainRows;
    }
    state.counters["rows"] = benchmark::Counter(double(rows) / state.iterations());
    state.counters["rows_per_s"] = double(rows) / seconds;
    state.counters["plain_rows_per_s"] = double(plainRowCount) / plainTimes.wall;
    state.counters["convert_rows_per_s"] = double(rows) / convertSeconds;
    state.counters["ratio"] = (double(rows) / convertSeconds) / (double(plainRowCount) / plainTimes.wall);
    state.counters["cpu_ratio"] = (double(rows) / convertCpu) / (double(plainRowCount) / plainTimes.cpu);
}

}  // namespace

BENCHMARK(BM_SaveBatch)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
