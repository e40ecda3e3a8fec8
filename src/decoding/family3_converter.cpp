#include "decoding/family3_converter.h"

#include "common/cylinders.h"
#include "common/globals.h"
#include "common/message_box.h"
#include "common/texts.h"
#include "decoding/family3_profile.h"
#include "decoding/family3_record.h"
#include "navigation/nav_state.h"
#include "platform/db.h"

#include <QStringList>
#include <exception>
#include <memory>

namespace decoding {

namespace {

QVariant YesNo(bool on) { return on ? -1 : 0; }
QVariant Optional(const std::optional<int>& v) { return v ? QVariant(*v) : QVariant(); }

void Append(ColumnValues& to, const ColumnValues& from) {
    for (const auto& item : from.Items()) to.Set(item.name, item.value);
}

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
    values << diveId;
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
        values.clear();
        values << diveId << r.ordNo << r.bTime << r.depth << r.fo2 << r.nTime << r.sDepth << Optional(r.atrm)
               << r.tlbg << r.o2bg << Optional(r.vStatus) << r.newSpsi << Optional(r.oldEpsi) << r.tankNo
               << YesNo(r.switched) << YesNo(r.lostLink) << r.vari << r.temp;
        log.Execute(sql, values);
    }
}

ColumnValues DiveColumns(const devicelink::DiveIndexEntry& entry, const ConvertContext& c, const DiveRecord& record,
                         const ProfileResult& profile) {
    ColumnValues d;
    d.Set("LIFETIMEDIVENO", c.NextLifetimeNo);
    d.Set("DIVENO", int(entry.DiveNo));
    d.Set("MODELID", c.ModelId);
    d.Set("MODELSERNO", c.DeviceSerialNo);
    d.Set("FIRMWAREREV", c.FirmwareRev.left(2));
    d.Set("DIVEDATE", entry.DiveDate);
    d.Set("DIVETIME", entry.DiveTime);
    d.Set("DATATYPE", entry.Mode * 16 + 1);
    d.Set("NEWDAY", int(entry.NewDay));
    d.Set("CUSTDATA5", 10);   // data revision of the row
    d.Set("GAUGEDIVE", YesNo(entry.Mode == 1));
    Append(d, record.dive);
    Append(d, Summarize(record, profile, c.ModelId));
    return d;
}

}  // namespace

ConvertResult U_ConvertData(db::Database& log, const devicelink::MemoryImage& image,
                            const devicelink::DiveIndexEntry& entry, const ConvertContext& context) {
    ConvertResult result;
    RecordPages pages;
    DiveRecord record;
    ProfileResult profile;
    try {
        if (!image.ReadComplete()) throw CorruptDive("the memory image was not read to the end", kPagesNotReadText);
        pages = LocateRecord(image, entry);
        CheckNotBlank(image, pages);
        record = DecodeDiveRecord(image, pages, entry, context.ModelId);
        if (record.refusalText != 0) {
            result.Outcome = ConvertOutcome::Refused;
            result.MessageText = record.refusalText;
            return result;
        }
        profile = WalkProfile(image, pages, record, context.ModelId);
    } catch (const CorruptDive& e) {
        result.Outcome = ConvertOutcome::Refused;
        result.MessageText = e.MessageText();
        return result;
    } catch (...) {
        return result;   // Failed: nothing was written yet
    }

    const bool insertMode = context.AddDiveMode == 9 || context.AddDiveMode == 11;
    bool diveRowWritten = false;
    try {
        db::Transaction transaction(log);
        if (insertMode)
            log.Execute("UPDATE DIVEDATA SET LIFETIMEDIVENO = LIFETIMEDIVENO + 1 WHERE LIFETIMEDIVENO >= ?",
                        {context.NextLifetimeNo});
        Insert(log, "DIVEDATA", DiveColumns(entry, context, record, profile));
        const qint64 diveId = log.LastInsertId();
        diveRowWritten = true;
        StoreSettings(log, diveId, record.settings);
        StoreDetails(log, diveId, profile.rows);
        // Both find the dive by its lifetime number; within this transaction the newest
        // row holding it is the one just added.
        if (Globals::OwnerDefaultCylID > 0) Global_Functions::ApplyDefaultCylinder(context.NextLifetimeNo);
        Global_Functions::ApplyDefaultGear(context.NextLifetimeNo);
        transaction.Commit();
        result.Outcome = ConvertOutcome::Stored;
        result.DiveId = diveId;
        result.DetailRows = int(profile.rows.size());
        result.StatusText = kDiveStoredText;
        Globals::DivesAdded = true;
    } catch (...) {
        // The transaction has rolled every row of the dive back.
        result.Outcome = ConvertOutcome::Failed;
        result.StatusText = kDiveNotStoredText;
        // A failure while the dive's row is made is shown; a later one rolls the dive back
        // quietly, as its status row tells.
        if (!diveRowWritten) result.MessageText = insertMode ? 302 : 281;
    }
    return result;
}

devicelink::ConvertResult Family3BaseConverter::Convert(const devicelink::ConvertRequest& request) {
    devicelink::ConvertResult out;
    if (!Globals::LogDB || !request.Image || !request.Entries || request.EntryIndex < 0 ||
        request.EntryIndex >= devicelink::kDiveEntryCount)
        return out;
    ConvertContext context;
    context.ModelId = request.ModelId;
    context.DeviceSerialNo = request.DeviceSerialNo;
    context.FirmwareRev = request.FirmwareRev;
    context.NextLifetimeNo = request.LifetimeNo;
    context.AddDiveMode = MDI_Module::Nav().AddDiveMode;
    const ConvertResult r =
        U_ConvertData(*Globals::LogDB, *request.Image, (*request.Entries)[request.EntryIndex], context);
    if (r.MessageText != 0)
        CustomMsg_Function::ShowMessage(Global_Functions::GetText(r.MessageText), 16,
                                        Global_Functions::GetText(kConvertErrorTitleText));
    out.Stored = r.Outcome == ConvertOutcome::Stored;
    if (out.Stored) out.DiveId = qint32(r.DiveId);
    return out;
}

void RegisterFamily3Converters(devicelink::ConverterTable& table) {
    const auto converter = std::make_shared<Family3BaseConverter>();
    table.Register(6877, converter);
    table.Register(6868, converter);
}

}  // namespace decoding
