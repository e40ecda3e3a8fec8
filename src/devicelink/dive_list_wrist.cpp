#include "devicelink/dive_list_wrist.h"

namespace devicelink {

using namespace logbook;

namespace {

// Models 6766 and 6768, and any other model that reaches the decoder.
DecodedEntry WristLayout(const EntryBytes& b, int modelId, const QString& firmwareRev) {
    DecodedEntry d;
    const bool free = (b[1] & 0x40) != 0;
    d.mode = free ? 2 : (b[1] & 0x20) ? 1 : 0;
    if (free) {
        d.diveNo = FromBcd(b[2]);
    } else {
        d.diveNo = ((b[2] >> 4) & 0x07) * 10 + (b[2] & 0x0F);
        if (d.mode == 0) {
            d.reset = (b[2] & 0x80) != 0;
            if (d.diveNo == 31) d.newDay = true;
            if (d.diveNo > 24) d.diveNo = 1;
        }
    }
    d.minute = Digits(b[0] >> 4, b[0] & 0x0F, d.badDigit);
    d.hour = Digits((b[1] >> 4) & 0x01, b[1] & 0x0F, d.badDigit);
    d.pm = (b[1] & 0x80) != 0;
    d.day = Digits((b[3] >> 4) & 0x03, b[3] & 0x0F, d.badDigit);
    d.year = Digits(b[3] >> 6, b[4] & 0x0F, d.badDigit);
    d.month = b[4] >> 4;
    PagesOf12Bits(b, d);
    // Early firmware counts its years from 2010 (the revisions compare by character codes).
    if ((modelId == 6766 && firmwareRev < QLatin1String("3G")) || modelId == 6768)
        if (d.year < 6) d.year += 10;
    return d;
}

// Model 6776: every entry a free dive.
DecodedEntry FreeDiverLayout(const EntryBytes& b) {
    DecodedEntry d;
    d.mode = 2;
    d.diveNo = FromBcd(b[2]);
    d.minute = Digits(b[0] >> 4, b[0] & 0x0F, d.badDigit);
    d.hour = Digits((b[1] >> 4) & 0x01, b[1] & 0x0F, d.badDigit);
    d.pm = (b[1] & 0x80) != 0;
    d.day = b[3] & 0x3F;
    d.year = (b[3] >> 6) * 16 + (b[4] & 0x0F);
    d.month = b[4] >> 4;
    PagesOf12Bits(b, d);
    return d;
}

}  // namespace

EntryDecoding Watch_AddToDivesList(const MemoryImage& image, int position, int number, DiveEntryTable& entries,
                                   const DiveListContext& context) {
    if (number < 1 || number > kDiveEntryCount) return {};
    const EntryBytes b(image, position);
    const int model = context.ModelId;
    const bool fourTankLayout = model == 6778 || model == 6876;
    const DecodedEntry d = model == 6776      ? FreeDiverLayout(b)
                           : fourTankLayout ? LayoutC(b)
                                            : WristLayout(b, model, context.FirmwareRev);
    DiveIndexEntry& e = entries[number - 1];
    e.Mode = std::uint8_t(d.mode);
    if (fourTankLayout) e.NewDay = d.newDay ? 1 : 0;
    // The dive number goes into the table once the date and the number can be a dive's,
    // also for a slot without pages (the raw archive keeps such entries).
    if (IsCalendarDate(d) && d.diveNo <= 99) {
        e.DiveNo = std::int16_t(d.diveNo);
        e.NewDay = d.newDay ? 1 : 0;
    }
    const EntryVerdict verdict = CheckEntry(d, image);
    if (verdict != EntryVerdict::Row) return {verdict, std::nullopt};
    return {verdict, FinishRow(d, number, e, context)};
}

}  // namespace devicelink
