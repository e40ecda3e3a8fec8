/*
 * Runs the family 3 conversion from image to log, and holds RunConversion, the entry the other
 * families use too. RunConversion checks the request, opens the log, fills the context and calls
 * the family's routine. U_ConvertData then locates, checks and decodes the record and walks its
 * profile, all in memory, before StoreConverted gets the finished rows. Errors travel back as
 * results, so the caller has none to catch from the decoding steps.
 */
#include "decoding/family3_converter.h"

#include "decoding/converter_frame.h"
#include "common/cylinders.h"
#include "common/globals.h"
#include "common/message_box.h"
#include "common/model_tables.h"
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

void Append(ColumnValues& to, const ColumnValues& from) {
    for (const auto& item : from.Items()) to.Set(item.name, item.value);
}

// The order matters where sources share a column: the profile's summary is appended last, so a
// BTIME taken from longer samples is set after the record's columns.
ColumnValues DiveColumns(const devicelink::DiveIndexEntry& entry, const ConvertContext& c, const DiveRecord& record,
                         const ProfileResult& profile) {
    ColumnValues d = EntryColumns(entry, c);
    Append(d, record.dive);
    Append(d, Summarize(record, profile, c.ModelId));
    return d;
}

}  // namespace

ConvertResult U_ConvertData(db::Database& log, const devicelink::MemoryImage& image,
                            const devicelink::DiveIndexEntry& entry, const ConvertContext& context) {
    ConvertResult result;
    // Declared outside the try because the store call after it needs them.
    RecordPages pages;
    DiveRecord record;
    ProfileResult profile;
    try {
        // Each step relies on the one before: a complete image, then the record's pages, then
        // proof that they are not blank, and only then decoding.
        if (!image.ReadComplete()) throw CorruptDive("the memory image was not read to the end", kPagesNotReadText);
        pages = LocateRecord(image, entry);
        CheckNotBlank(image, pages);
        record = DecodeDiveRecord(image, pages, entry, context.ModelId);
        // A record can be refused by value as well as by exception; this stops it before the
        // profile is walked.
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

    // Reached only with a fully decoded dive, so no decoding error can interrupt the writing.
    return StoreConverted(log, context, {DiveColumns(entry, context, record, profile), record.settings, profile.rows});
}

devicelink::ConvertResult RunConversion(const devicelink::ConvertRequest& request, ConvertFunction convert) {
    devicelink::ConvertResult out;
    // The pointers are tested first, since the request is dereferenced below. The default result
    // returned here says not stored and gives no DiveId.
    if (!request.Image || !request.Entries || request.EntryIndex < 0 || request.EntryIndex >= devicelink::kDiveEntryCount)
        return out;
    db::Database* log = nullptr;
    try {
        log = &Global_Functions::OpenLog();
    } catch (const db::DbError&) {
        return out;
    }
    ConvertContext context;
    context.ModelId = request.ModelId;
    context.DeviceSerialNo = request.DeviceSerialNo;
    context.FirmwareRev = request.FirmwareRev;
    context.NextLifetimeNo = request.LifetimeNo;
    // The mode comes from the navigation state, not from the request; 9 and 11 make the store move
    // later dives up.
    context.AddDiveMode = MDI_Module::Nav().AddDiveMode;
    const ConvertResult r = convert(*log, *request.Image, (*request.Entries)[request.EntryIndex], context);
    out.MessageText = r.MessageText;   // shown by the transfer window
    out.Stored = r.Outcome == ConvertOutcome::Stored;
    // Filled only for a stored dive, and narrowed from 64 to 32 bits for the transfer window's
    // result.
    if (out.Stored) out.DiveId = qint32(r.DiveId);
    return out;
}

devicelink::ConvertResult Family3BaseConverter::Convert(const devicelink::ConvertRequest& request) {
    return RunConversion(request, &U_ConvertData);
}

// Both models share one converter object, which has no fields; the model reaches the decoding
// through the context.
void RegisterFamily3Converters(devicelink::ConverterTable& table) {
    const auto converter = std::make_shared<Family3BaseConverter>();
    table.Register(6877, converter);
    table.Register(6868, converter);
}

}  // namespace decoding
