// The database layer under the loads the program puts on it: converters appending
// profile samples through a table-type recordset, the logbook opening a dynaset of
// every dive, and text look-ups seeking on an index. Each job that has a reference
// runs beside it in the same iteration ("ratio": the job's pace over the reference's).
#include "platform/db.h"

#include "plain_sqlite.h"

#include <QRandomGenerator>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

namespace {

// The folder is created on first use and removed at exit. Logbook's static database finishes
// construction after this one, so it is destroyed, and its file closed, before the folder goes.
QTemporaryDir& Dir() {
    static QTemporaryDir dir;
    return dir;
}

// Deletes what an earlier iteration or trial run left under this name, so each load starts from an
// empty file. The earlier database must be gone by then, which the callers ensure by holding it in
// a local, or in a static built once.
std::unique_ptr<db::Database> Fresh(const QString& name) {
    const QString path = Dir().filePath(name);
    QFile::remove(path);
    return db::Database::Create(path, ";PWD=bench");
}

db::FieldDef F(const QString& name, db::FieldType type, int size = 0) {
    db::FieldDef f;
    f.name = name;
    f.type = type;
    f.size = size;
    return f;
}

// columns counts ID and DIVEID too, so the loop starts at 2 and the number in a C name is also its
// field index. Multiples of five are Text, even when odd, other odd numbers Double, the rest Long:
// C10 and C15 are Text, C7 Double, C4 Long. The loads repeat the c % 5 test to pick their values,
// so a change here must be made there as well.
db::TableDef Wide(const QString& name, int columns) {
    db::TableDef t{name, {F("ID", db::FieldType::Counter), F("DIVEID", db::FieldType::Long)}, {}};
    for (int i = 2; i < columns; ++i) {
        const db::FieldType type = i % 5 == 0 ? db::FieldType::Text : i % 2 ? db::FieldType::Double : db::FieldType::Long;
        t.fields.push_back(F(QString("C%1").arg(i), type, type == db::FieldType::Text ? 50 : 0));
    }
    return t;
}

// The recordset alone, with no reference beside it. Creating the file and the table falls inside
// the measured time.
void BM_TableAddNew400k(benchmark::State& state) {
    constexpr int kRows = 400000;
    for (auto _ : state) {
        auto db = Fresh("samples.db");
        db::TableDef t = Wide("DIVEDETAILS", 30);
        t.indexes.push_back({"DIVEID", {"DIVEID"}});
        db->CreateTable(t);
        auto rs = db->OpenRecordset("DIVEDETAILS", db::RecordsetType::Table);
        db::Transaction tr(*db);
        for (int r = 0; r < kRows; ++r) {
            rs->AddNew();
            // Integer division gives 200 dives of 2,000 samples: rows 0 to 1999 belong to dive 0,
            // row 2000 starts dive 1. Field 0, the counter, is left unset.
            rs->SetField(1, r / 2000);
            for (int c = 2; c < 30; ++c) rs->SetField(c, c % 5 == 0 ? QVariant("x") : QVariant(r * 0.5 + c));
            rs->Update();
        }
        tr.Commit();
    }
    state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK(BM_TableAddNew400k)->Unit(benchmark::kMillisecond)->Iterations(1);

// The same 400,000 rows through the recordset and through a plain prepared INSERT,
// each into a fresh log in one transaction, in alternate order on each iteration.
// "ratio" is the recordset's rows a second over the plain INSERT's (goal: at least 0.9);
// "cpu_ratio" the same in processor time, which waits on a busy machine do not blur.
// BM_TableAddNewAgainstPlainInsert sets each field from a number or a text in its own
// type; BM_TableAddNewVariantsAgainstPlainInsert from a QVariant of it. Both measured
// steps stay functions of their own, so an instruction count can take each alone.
void AddNewAgainstPlainInsert(benchmark::State& state, bool variants) {
    constexpr int kRows = 400000;
    constexpr int kColumns = 30;
    // Both forms of the text are built once, out here, so that building a string for each text
    // field does not count against the recordset.
    const QString text(QStringLiteral("x"));
    const QVariant textVariant(text);
    // Called before the timing starts on either side, so neither pays for creating its file, and
    // both fill the same columns and keep the same index.
    const auto prepare = [](const QString& name) {
        auto db = Fresh(name);
        db::TableDef t = Wide("DIVEDETAILS", kColumns);
        t.indexes.push_back({"DIVEID", {"DIVEID"}});
        db->CreateTable(t);
        return db;
    };
    const auto recordset = [&] {
        auto db = prepare("samples-rs.db");
        // Opening the recordset is timed, as preparing the INSERT is on the other side, and the
        // commit falls inside both.
        return plainsql::Timed([&]() __attribute__((noinline)) {
            auto rs = db->OpenRecordset("DIVEDETAILS", db::RecordsetType::Table);
            db::Transaction tr(*db);
            for (int r = 0; r < kRows; ++r) {
                rs->AddNew();
                if (variants) {
                    rs->SetField(1, QVariant(r / 2000));
                    for (int c = 2; c < kColumns; ++c)
                        rs->SetField(c, c % 5 == 0 ? textVariant : QVariant(r * 0.5 + c));
                } else {
                    rs->SetField(1, r / 2000);
                    for (int c = 2; c < kColumns; ++c) {
                        if (c % 5 == 0) rs->SetField(c, text);
                        else rs->SetField(c, r * 0.5 + c);
                    }
                }
                rs->Update();
            }
            tr.Commit();
        });
    };
    const auto plain = [&] {
        auto db = prepare("samples-plain.db");
        return plainsql::Timed([&]() __attribute__((noinline)) {
            QStringList cols, marks;
            // Starts at 1 to leave out ID. SQLite numbers parameters from 1, so field c is also
            // parameter c in the binds below.
            for (int c = 1; c < kColumns; ++c) {
                cols << (c == 1 ? QStringLiteral("DIVEID") : QStringLiteral("C%1").arg(c));
                marks << QStringLiteral("?");
            }
            plainsql::Stmt insert(db->handle(), "INSERT INTO DIVEDETAILS (" + cols.join(", ") + ") VALUES (" +
                                                    marks.join(", ") + ")");
            plainsql::Exec(db->handle(), "BEGIN");
            for (int r = 0; r < kRows; ++r) {
                sqlite3_bind_int64(insert.get(), 1, r / 2000);
                for (int c = 2; c < kColumns; ++c) {
                    // SQLITE_STATIC tells SQLite not to copy the text, which is allowed because a
                    // literal outlives the statement.
                    if (c % 5 == 0) sqlite3_bind_text(insert.get(), c, "x", 1, SQLITE_STATIC);
                    else sqlite3_bind_double(insert.get(), c, r * 0.5 + c);
                }
                insert.Run();
            }
            plainsql::Exec(db->handle(), "COMMIT");
        });
    };
    plainsql::Times job, reference;
    bool jobFirst = true;
    for (auto _ : state) {
        if (jobFirst) {
            job += recordset();
            reference += plain();
        } else {
            reference += plain();
            job += recordset();
        }
        jobFirst = !jobFirst;
    }
    const double n = double(state.iterations()) * kRows;
    state.counters["rows_per_s"] = n / job.wall;
    state.counters["plain_rows_per_s"] = n / reference.wall;
    // Both sides write the same n rows, so n cancels and the pace ratio is the inverse of the
    // times: 0.9 s plain against 1.0 s through the recordset gives 0.9.
    state.counters["ratio"] = reference.wall / job.wall;
    state.counters["cpu_ratio"] = reference.cpu / job.cpu;
}
void BM_TableAddNewAgainstPlainInsert(benchmark::State& state) { AddNewAgainstPlainInsert(state, false); }
void BM_TableAddNewVariantsAgainstPlainInsert(benchmark::State& state) { AddNewAgainstPlainInsert(state, true); }
// Two iterations let each side go first once; an odd count would favour one order.
BENCHMARK(BM_TableAddNewAgainstPlainInsert)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_TableAddNewVariantsAgainstPlainInsert)->Unit(benchmark::kMillisecond)->Iterations(2);

// Built on the first call and then shared by the dynaset and snapshot benchmarks, which fetch it
// before their loops so that filling it is not timed. They must only read it, or the later ones
// would measure a different table.
db::Database& Logbook() {
    static std::unique_ptr<db::Database> db = [] {
        auto db = Fresh("logbook.db");
        db->CreateTable(Wide("DIVEDATA", 150));
        auto rs = db->OpenRecordset("DIVEDATA", db::RecordsetType::Table);
        db::Transaction tr(*db);
        for (int r = 0; r < 5000; ++r) {
            rs->AddNew();
            rs->SetField(1, r);
            for (int c = 2; c < 150; ++c) rs->SetField(c, c % 5 == 0 ? QVariant(QString("text %1").arg(r)) : QVariant(r + c));
            rs->Update();
        }
        tr.Commit();
        // Only the pointer moves out; the database object stays where it is, so tr and rs are
        // still destroyed before it.
        return db;
    }();
    return *db;
}

void BM_DynasetOpen5000x150(benchmark::State& state) {
    db::Database& db = Logbook();
    for (auto _ : state) {
        auto rs = db.OpenRecordset("SELECT * FROM DIVEDATA ORDER BY DIVEID", db::RecordsetType::Dynaset);
        benchmark::DoNotOptimize(rs->RecordCount());
    }
}
BENCHMARK(BM_DynasetOpen5000x150)->Unit(benchmark::kMillisecond);

// The same open as above plus a walk over 5,000 rows, reading a number and a text by name; the
// difference between the two results is the cost of the walk.
void BM_DynasetOpenAndWalk5000x150(benchmark::State& state) {
    db::Database& db = Logbook();
    for (auto _ : state) {
        auto rs = db.OpenRecordset("SELECT * FROM DIVEDATA ORDER BY DIVEID", db::RecordsetType::Dynaset);
        for (; !rs->IsEOF(); rs->MoveNext()) {
            benchmark::DoNotOptimize(rs->Field("DIVEID"));
            benchmark::DoNotOptimize(rs->Field("C10"));
        }
    }
}
BENCHMARK(BM_DynasetOpenAndWalk5000x150)->Unit(benchmark::kMillisecond);

// The same query as the dynaset benchmarks, so the two kinds of recordset can be compared
// directly.
void BM_SnapshotOpen5000x150(benchmark::State& state) {
    db::Database& db = Logbook();
    for (auto _ : state) {
        auto rs = db.OpenRecordset("SELECT * FROM DIVEDATA ORDER BY DIVEID", db::RecordsetType::Snapshot);
        benchmark::DoNotOptimize(rs->RecordCount());
    }
}
BENCHMARK(BM_SnapshotOpen5000x150)->Unit(benchmark::kMillisecond);

void BM_Seek1000On5000(benchmark::State& state) {
    auto db = Fresh("texts.db");
    db->CreateTable({"CONTENTS",
                     {F("ID", db::FieldType::Long), F("EN", db::FieldType::Memo), F("DE", db::FieldType::Memo)},
                     {{"ID", {"ID"}, true, true}}});
    {
        // One transaction for all the inserts spares a commit per row; the block ends it before
        // the table is opened for seeking.
        db::Transaction tr(*db);
        for (int i = 0; i < 5000; ++i)
            db->Execute("INSERT INTO CONTENTS VALUES (?, ?, ?)", {i, QString("text %1").arg(i), QString("Text %1").arg(i)});
        tr.Commit();
    }
    auto rs = db->OpenRecordset("CONTENTS", db::RecordsetType::Table);
    rs->SetIndex("ID");
    // A fixed seed repeats the same sequence of look-ups on every run.
    QRandomGenerator rng(7);
    for (auto _ : state) {
        for (int i = 0; i < 1000; ++i) {
            // The draws are 0 to 4999, exactly the IDs inserted, so no seek misses. An iteration
            // is 1,000 seeks, so its milliseconds read as microseconds per seek.
            rs->Seek("=", {int(rng.bounded(5000))});
            benchmark::DoNotOptimize(rs->Field(1));
        }
    }
}
BENCHMARK(BM_Seek1000On5000)->Unit(benchmark::kMillisecond);

}  // namespace

// The main this macro supplies creates no QCoreApplication; a benchmark that needs one would need
// a main written out, as in cipher_bench.cpp.
BENCHMARK_MAIN();
