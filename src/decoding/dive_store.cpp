/*
 * Writes one decoded dive to the log in a single transaction: the DIVEDATA row, then the settings
 * row if there is one, then the detail rows, then the default cylinder and gear. The order
 * matters, because settings and details carry the DIVEID that the first insert creates. A failure
 * at any step undoes them all, and the returned StoredDive tells the caller how far the work came.
 */
#include "decoding/dive_store.h"

#include "common/cylinders.h"
#include "common/globals.h"
#include "platform/db.h"

#include <QStringList>

namespace decoding {

namespace {

QVariant YesNo(bool on) { return on ? -1 : 0; }
// A missing reading is stored as NULL, which keeps it apart from a measured 0.
QVariant Optional(const std::optional<int>& v) { return v ? QVariant(*v) : QVariant(); }

void Append(ColumnValues& to, const ColumnValues& from) {
    for (const auto& item : from.Items()) to.Set(item.name, item.value);
}

// Names, marks and values grow in one pass, so the nth mark takes the nth value. Values are bound,
// but names become part of the statement text and must be valid column names.
void Insert(db::Database& log, const QString& table, const ColumnValues& columns) {
    QStringList names, marks;
    QVariantList values;
    for (const auto& item : columns.Items()) {
        names << item.name;
        marks << QStringLiteral("?");
        values << item.value;
    }
    log.Execute("INSERT INTO " + table + " (" + names.join(", ") + ") VALUES (" + marks.join(", ") + ")", values);
}

// The settings row of the dive: an existing row of that DIVEID keeps every column
// this conversion does not write.
void StoreSettings(db::Database& log, qint64 diveId, const ColumnValues& settings) {
    QStringList sets;
    QVariantList values;
    for (const auto& item : settings.Items()) {
        sets << item.name + " = ?";
        values << item.value;
    }
    // The DIVEID goes last because its mark stands in the WHERE clause, after those of the SET
    // list.
    values << diveId;
    // A count above 0 means the row existed and is now updated; otherwise a new one is inserted
    // below.
    if (log.Execute("UPDATE DIVE_DC_SETTINGS SET " + sets.join(", ") + " WHERE DIVEID = ?", values) > 0) return;
    ColumnValues row;
    row.Set("DIVEID", diveId);
    Append(row, settings);
    Insert(log, "DIVE_DC_SETTINGS", row);
}

void StoreDetails(db::Database& log, qint64 diveId, const std::vector<DetailRow>& rows) {
    // One statement text for every row, so the prepared statement is reused.
    const QString sql = QStringLiteral(
        "INSERT INTO DIVEDETAILS (DIVEID, ORDNO, BTIME, DEPTH, FO2, NTIME, SDEPTH, ATRM, TLBG, O2BG, VSTATUS, "
        "NEWSPSI, OLDEPSI, TANKNO, SWITCHED, LOSTLINK, VARI, TEMP) "
        "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
    QVariantList values;
    values.reserve(18);
    for (const DetailRow& r : rows) {
        // Without this the second row would bring 36 values for 18 marks.
        values.clear();
        // A row without sample values gets NULL in all the columns passed through here, whatever
        // its fields hold.
        auto sample = [&r](int v) { return r.sampleValues ? QVariant(v) : QVariant(); };
        auto unless = [&r](unsigned flag, const QVariant& v) { return (r.unset & flag) ? QVariant() : v; };
        // The values must keep the order of the column list above. FO2 passes both tests, so
        // either one can make it NULL.
        values << diveId << r.ordNo << r.bTime << r.depth << unless(DetailRow::kUnsetFo2, sample(r.fo2))
               << sample(r.nTime) << sample(r.sDepth)
               << Optional(r.atrm) << sample(r.tlbg) << sample(r.o2bg) << Optional(r.vStatus)
               << unless(DetailRow::kUnsetNewSpsi, r.newSpsi) << Optional(r.oldEpsi)
               << unless(DetailRow::kUnsetTankNo, r.tankNo) << YesNo(r.switched)
               << unless(DetailRow::kUnsetLostLink, YesNo(r.lostLink)) << sample(r.vari) << r.temp;
        log.Execute(sql, values);
    }
}

}  // namespace

StoredDive StoreDive(db::Database& log, bool insertMode, qint32 lifetimeNo, const ColumnValues& dive,
                     const std::optional<ColumnValues>& settings, const std::vector<DetailRow>& details) {
    StoredDive out;
    try {
        // Declared inside the try block, so that its destructor runs before the catch body does.
        db::Transaction transaction(log);
        // Opens a gap before the insert: for number 12, dives 12 and 13 become 13 and 14. Done
        // after the insert, it would move the new dive as well.
        if (insertMode)
            log.Execute("UPDATE DIVEDATA SET LIFETIMEDIVENO = LIFETIMEDIVENO + 1 WHERE LIFETIMEDIVENO >= ?",
                        {lifetimeNo});
        Insert(log, "DIVEDATA", dive);
        // Read at once, before the settings and detail inserts can change the last id.
        const qint64 diveId = log.LastInsertId();
        // Stays true even if a later step fails and the row is rolled back; StoreConverted then
        // leaves out its message.
        out.DiveRowWritten = true;
        if (settings) StoreSettings(log, diveId, *settings);
        StoreDetails(log, diveId, details);
        // Both find the dive by its lifetime number; within this transaction the newest
        // row holding it is the one just added.
        if (Globals::OwnerDefaultCylID > 0) Global_Functions::ApplyDefaultCylinder(lifetimeNo);
        Global_Functions::ApplyDefaultGear(lifetimeNo);
        // If the commit throws, the lines below are skipped, so neither Stored nor DivesAdded is
        // set for a dive that is not in the log.
        transaction.Commit();
        out.Stored = true;
        out.DiveId = diveId;
        Globals::DivesAdded = true;
    } catch (...) {
        // The transaction has rolled every row of the dive back.
        out.Stored = false;
    }
    return out;
}

}  // namespace decoding
