#include "decoding/family3_converter.h"

#include "decoding/dive_store.h"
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

void Append(ColumnValues& to, const ColumnValues& from) {
    for (const auto& item : from.Items()) to.Set(item.name, item.value);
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
    const StoredDive stored = StoreDive(log, insertMode, context.NextLifetimeNo,
                                        DiveColumns(entry, context, record, profile), record.settings, profile.rows);
    if (stored.Stored) {
        result.Outcome = ConvertOutcome::Stored;
        result.DiveId = stored.DiveId;
        result.DetailRows = int(profile.rows.size());
        result.StatusText = kDiveStoredText;
    } else {
        result.Outcome = ConvertOutcome::Failed;
        result.StatusText = kDiveNotStoredText;
        // A failure while the dive's row is made is shown; a later one rolls the dive back
        // quietly, as its status row tells.
        if (!stored.DiveRowWritten) result.MessageText = insertMode ? 302 : 281;
    }
    return result;
}

devicelink::ConvertResult RunConversion(const devicelink::ConvertRequest& request, ConvertFunction convert) {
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
    const ConvertResult r = convert(*Globals::LogDB, *request.Image, (*request.Entries)[request.EntryIndex], context);
    out.MessageText = r.MessageText;   // shown by the transfer window
    out.Stored = r.Outcome == ConvertOutcome::Stored;
    if (out.Stored) out.DiveId = qint32(r.DiveId);
    return out;
}

devicelink::ConvertResult Family3BaseConverter::Convert(const devicelink::ConvertRequest& request) {
    return RunConversion(request, &U_ConvertData);
}

void RegisterFamily3Converters(devicelink::ConverterTable& table) {
    const auto converter = std::make_shared<Family3BaseConverter>();
    table.Register(6877, converter);
    table.Register(6868, converter);
}

}  // namespace decoding
