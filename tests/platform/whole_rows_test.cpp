/*
 * Fills a temporary database, opens one query three ways and compares the results cell by cell,
 * then updates a row behind the open dynaset and reads it again.
 */
#include "platform/db.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// A dynaset told its rows are read whole gives the values a field-at-a-time dynaset and
// a snapshot give, over several blocks, and still shows a row changed after it was read.
TEST(WholeRowsTest, SameValuesAsReadingAFieldAtATimeAndChangesStillShow) {
    QTemporaryDir dir;
    auto db = db::Database::Create(dir.filePath("log.db"), ";PWD=secret");
    db->ExecuteScript("CREATE TABLE T (ID INTEGER PRIMARY KEY, A LONG_INT, B DOUBLE_REAL, C TEXT(40), D LONG_INT)");
    {
        db::Transaction tx(*db);
        // Every seventh A is null, so nulls are compared too; eighths are exact in binary, so B
        // can be tested for plain equality.
        for (int i = 1; i <= 300; ++i)
            db->Execute("INSERT INTO T (ID, A, B, C, D) VALUES (?, ?, ?, ?, ?)",
                        {i, i % 7 ? QVariant(i * 3) : QVariant(), i / 8.0, QString::fromUtf8("Überhang %1 青").arg(i),
                         i % 2});
        tx.Commit();
    }
    const QString sql = "SELECT ID, A, B, C, D FROM T WHERE D = ? OR C LIKE ? ORDER BY B DESC, ID";
    const QVariantList params{1, "%10%"};
    auto whole = db->OpenRecordset(sql, db::RecordsetType::Dynaset, params);
    whole->ReadWholeRows();
    auto fieldwise = db->OpenRecordset(sql, db::RecordsetType::Dynaset, params);
    auto snapshot = db->OpenRecordset(sql, db::RecordsetType::Snapshot, params);
    ASSERT_EQ(whole->RecordCount(), snapshot->RecordCount());
    // The query matches 158 rows: the 150 odd IDs plus 10, 100, 102, 104, 106, 108, 110 and 210,
    // whose text contains 10.
    ASSERT_GT(whole->RecordCount(), 130);
    for (int row = 0; row < whole->RecordCount(); ++row) {
        whole->SetAbsolutePosition(row);
        fieldwise->SetAbsolutePosition(row);
        snapshot->SetAbsolutePosition(row);
        // Columns are read last to first, so the values can't depend on ascending access.
        for (int f = 4; f >= 0; --f) {
            EXPECT_EQ(whole->Field(f), snapshot->Field(f)) << "row " << row << " field " << f;
            EXPECT_EQ(whole->Field(f), fieldwise->Field(f)) << "row " << row << " field " << f;
        }
    }

    whole->SetAbsolutePosition(3);
    const QVariant id = whole->Field(0);
    // Row 3 is ID 293; it still matches through D = 1 and B is untouched, so its position holds.
    db->Execute("UPDATE T SET C = 'changed' WHERE ID = ?", {id});
    whole->SetAbsolutePosition(3);
    EXPECT_EQ(whole->Field("C").toString(), "changed");
}

}  // namespace
