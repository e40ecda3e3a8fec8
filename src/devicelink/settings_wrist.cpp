/*
 * Decodes the settings pages of a wrist model into its database row, and packs that row back into
 * pages. Reading takes the serial number first, then the flag byte of page 5, whose unit bit
 * decides how later bytes are read; one of two page decoders then fills the same open row, which
 * is written once at the end. Packing goes the other way: the values are checked against the room
 * on their pages before they are laid over a copy of the pages as read. The two directions mirror
 * each other, so a change of layout has to be made in both.
 */
#include "devicelink/settings_wrist.h"

#include "common/model_tables.h"
#include "common/registry_files_shell.h"
#include "common/units.h"
#include "devicelink/settings_pages.h"
#include "platform/db.h"

#include <algorithm>
#include <limits>
#include <vector>

namespace devicelink {

namespace {

constexpr int kMillion = 1000000;
constexpr int kMaxEdt6876 = 180;        // minutes; page 5 byte 14 of 6876
constexpr int kLongestStop = 255;       // SAFETYTIME of the 6876 stop without end

// The model IDs whose pages differ from the common layout.
constexpr int kDatesModel = 6778;       // also 6876: flag bit 2 is DATES
constexpr int kTopModel = 6876;
constexpr int kNoTransmitterPageModel = 6768;   // page 7 kept as read
constexpr int kFreeDiveModel = 6776;

// Decides two things that go together: which column owns bit 2 of the flag byte, and whether page
// 4 is part of the write.
bool DatesInFlagByte(int modelId) { return modelId == kDatesModel || modelId == kTopModel; }
bool HasTransmitterPage(int modelId) { return modelId != kNoTransmitterPageModel && modelId != kFreeDiveModel; }

// The four free-dive values of 6776, one byte each.
struct FreeDiveValues {
    int A = 0, B = 0, C = 0, D = 0;
    // RESERVED1 is a signed 32-bit column: the four bytes are kept as its two's
    // complement, so an A of 128 or more is stored without overflow and read back whole.
    qint32 Packed() const {
        // The shifts do not mask, so each value has to lie within 0 to 255 already. A = 200 alone
        // gives 3355443200, which is kept as -939524096.
        const quint32 u = (quint32(A) << 24) | (quint32(B) << 16) | (quint32(C) << 8) | quint32(D);
        return qint32(u);
    }
    static FreeDiveValues Of(qint64 reserved1) {
        // Masking to 32 bits makes the signed and the unsigned form decode alike: -939524096 and
        // 3355443200 both give A = 200 and zeros for the rest.
        const quint32 u = quint32(reserved1 & 0xFFFFFFFF);
        return {int(u >> 24), int((u >> 16) & 0xFF), int((u >> 8) & 0xFF), int(u & 0xFF)};
    }
};

// Fills the row for 6776. A and B are stored as 0 while their switch bits in byte 14 are off, so
// the packer can rebuild those switches from the values alone. C follows the EDT alarm bit, and D
// is taken as it is.
void SaveFreeDivePages(db::Recordset& rs, const MemoryImage& image, int units) {
    auto set = [&](const QString& column, const QVariant& v) { rs.SetField(column, v); };
    const SettingsPage p5(image, 5), p8(image, 8);
    set("TMT23USE", 0);
    for (int n = 1; n <= 3; ++n) set(QStringLiteral("DEPTH%1ALARM").arg(n), p5.Bit(14, n));
    const int edtAlarm = p5.Bit(14, 4);
    set("EDTALARM", edtAlarm);
    FreeDiveValues fd;
    fd.A = p5.Bit(14, 5) ? p5[11] : 0;
    // B is one byte of RESERVED1: a larger depth pair from the device would spill into A.
    if (p5.Bit(14, 6)) fd.B = std::min(units == 0 ? p5.DepthPair(6) : p8.DepthPair(6), 255);
    set("DIVESAMPLE", p5.Bit(14, 7));
    fd.C = edtAlarm ? p5[9] : 0;
    fd.D = p5[13];
    // The page 5 depths fill the plain columns and the page 8 depths the _M columns, whatever the
    // unit. In the common layout page 8 serves the unit in use instead.
    for (int n = 1; n <= 3; ++n) set(QStringLiteral("MAXDEPTH%1").arg(n), p5.DepthPair(2 * (n - 1)));
    set("BACKLIGHT", p5[12]);
    for (int n = 1; n <= 3; ++n) set(QStringLiteral("MAXDEPTH%1_M").arg(n), p8.DepthPair(2 * (n - 1)));
    set("RESERVED1", fd.Packed());
}

// Fills the row for the models other than 6776. tmt23 and reserved3 arrive with what the caller
// decoded from earlier bytes and are completed here from pages 5 and 7.
void SaveCommonPages(db::Recordset& rs, const MemoryImage& image, int modelId, int units, int tmt23, int reserved3) {
    auto set = [&](const QString& column, const QVariant& v) { rs.SetField(column, v); };
    const QString m = units == 0 ? QString() : QStringLiteral("_M");
    const bool top = modelId == kTopModel;
    const SettingsPage p5(image, 5);

    set("MAXDEPTH" + m, p5.DepthPair(0));
    set("EDT", top ? std::min(p5[14], kMaxEdt6876) : (p5[3] % 16) * 100 + FromBcd(p5[2]));
    set("TURNPSI" + m, units == 0 ? p5.Word(4) : p5.DepthPair(4));
    set("ENDPSI" + m, units == 0 ? p5.Word(6) : p5.DepthPair(6));
    set("MAXNIBG", std::min<int>(p5[9] & 0x0F, Global_Functions::GetMaxTLBG(modelId)));
    set("DTR", FromBcd(p5[10]));
    set("PO2", p5[11]);

    int safetyCode = p5[13] >> 4;   // s: the safety depth in the high nibble, except on 6876
    if (top) {
        set("BACKLIGHT", p5[9] >> 4);
        // The low half of byte 12 picks the stop: 2 gives 255, 1 gives 1 or 2 by the high half of
        // byte 13, and other codes give 0. Code 1 with a byte 13 of 0x14 is SAFETYTIME 2 and
        // safety code 4.
        const int c = p5[12] & 0x0F;
        set("SAFETYTIME", c == 2 ? kLongestStop : c == 1 ? ((p5[13] >> 4) == 0 ? 1 : 2) : 0);
        set("EDTALARM", p5.Bit(12, 4));
        set("NDL", p5.Bit(12, 5));
        // Bits 0 and 3 came from page 4; this adds bits 1 and 2. With 9 coming in and both
        // switches on, 9 | 2 | 4 stores 15 over the value the caller set.
        reserved3 |= (p5.Bit(12, 6) << 1) | (p5.Bit(12, 7) << 2);
        set("RESERVED3", reserved3);
        safetyCode = p5[13] & 0x0F;
    } else {
        set("BACKLIGHT", p5[12] & 0x0F);
        if (modelId == kDatesModel) {
            set("DEEPSTOP", p5.Bit(12, 4) ? 0 : 1);   // kept inverted
            set("NDL", p5.Bit(12, 5));
        } else {
            set("DEEPSTOP", p5.Bit(12, 4));
        }
        set("SAFETYTIME", p5[13] & 0x0F);
        for (int n = 1; n <= 3; ++n) set(QStringLiteral("DEPTH%1ALARM").arg(n), p5.Bit(14, n));
        set("EDTALARM", p5.Bit(14, 4));
    }
    // The _M column holds the code plus 3, so codes 0 to 15 become 3 to 18; the packer takes the 3
    // off again.
    if (units == 0)
        set("SAFETYDEPTH", safetyCode);
    else
        set("SAFETYDEPTH_M", safetyCode + 3);
    set("DIVESAMPLE", p5[15]);

    if (HasTransmitterPage(modelId)) {
        const SettingsPage p7(image, 7);
        for (int n = 1; n <= 3; ++n) set(QStringLiteral("TID%1").arg(n), p7.SixDigits(3 * (n - 1)));
        for (int n = 1; n <= 3; ++n) set(QStringLiteral("TANK%1ON").arg(n), p7.Bit(9, n));
        // On 6876 the switch sits on this page, because bit 5 of the flag byte is DEEPSTOP there.
        // It must be read before marked() runs, which sees tmt23 by reference.
        if (top) tmt23 = p7.Bit(9, 4);
        // A buddy transmitter in use carries a mark above its six digits: its own bit on
        // 6778, else the switch off of the tank it takes the place of.
        auto marked = [&](int markBit, int tankBit) {
            if (p7.Bit(9, tankBit)) return false;
            return modelId == kDatesModel ? p7.Bit(9, markBit) == 1 : tmt23 == 1;
        };
        // Buddy 1 goes with tank 2 and buddy 2 with tank 3. A marked ID of 123456 is stored as
        // 1123456.
        const int bud1 = p7.SixDigits(10) + (marked(6, 2) ? kMillion : 0);
        const int bud2 = p7.SixDigits(13) + (marked(7, 3) ? kMillion : 0);
        set("BUDTID1", bud1);
        set("BUDTID2", bud2);
        // Recomputed only after both calls of marked(), which still need the old value. The
        // comparison is strict: a mark over an ID of 0 makes exactly 1000000 and does not count as
        // in use.
        tmt23 = bud1 > kMillion || bud2 > kMillion ? 1 : 0;
        set("TMT23USE", tmt23);
    }

    const SettingsPage p8(image, 8);
    // The page has one set of depths, in the unit of the device. The columns of the other unit are
    // set to 0, so that no depths from an earlier read stay beside them.
    for (int n = 1; n <= 3; ++n) {
        const int depth = p8.DepthPair(2 * (n - 1));
        set(QStringLiteral("MAXDEPTH%1").arg(n), units == 0 ? depth : 0);
        set(QStringLiteral("MAXDEPTH%1_M").arg(n), units == 0 ? 0 : depth);
        // 6876 keeps no alarm switches on its pages: an alarm is on when it has a depth,
        // so the settings form shows the device's alarms and writes them back.
        if (top) set(QStringLiteral("DEPTH%1ALARM").arg(n), depth > 0 ? 1 : 0);
    }
}

}  // namespace

// The packer fills page 4 whatever the model; this list is what keeps it from being sent to the
// others.
QList<int> WatchPageSequence(int modelId) {
    if (DatesInFlagByte(modelId)) return {4, 5, 7, 8};
    if (modelId == kFreeDiveModel) return {5, 8};
    return {5, 7, 8};
}

qint32 Watch_SaveSettings(const MemoryImage& image, int modelId, const QString& firmwareRev, int firmwareBuild) {
    const qint32 serial = SettingsPage(image, 0).SixDigits(10);
    // Leaves before a row is opened, so an image without a serial number cannot add one.
    if (serial < 1) return serial;

    auto rs = EditDeviceSettingsRow(modelId, serial);
    auto set = [&](const QString& column, const QVariant& v) { rs->SetField(column, v); };
    set("FIRMWAREREV", firmwareRev);
    set("RESERVED2", StoredFirmwareBuild(firmwareBuild));

    const SettingsPage p4(image, 4);
    set("ALTTIME", p4[15]);
    int reserved3 = 0;
    // Bits 0 and 4 of the byte become bits 0 and 3 of the column: 17 gives 1 | 8 = 9.
    if (modelId == kTopModel) {
        reserved3 = p4.Bit(14, 0) | (p4.Bit(14, 4) << 3);
        set("RESERVED3", reserved3);
    }

    const SettingsPage p5(image, 5);
    const int hour = p5.Bit(8, 0);
    const int units = p5.Bit(8, 3);
    set("HOUR", hour);
    set("AUDIBLEALARM", p5.Bit(8, 1));
    // Bit 2 has one owner per model. The column of the other is cleared so that it keeps no stale
    // setting.
    if (DatesInFlagByte(modelId)) {
        set("DATES", p5.Bit(8, 2));
        set("RECEIVER", 0);
    } else {
        set("RECEIVER", p5.Bit(8, 2));
        set("DATES", 0);
    }
    set("UNITS", units);
    set("FO2", p5.Bit(8, 4));
    int tmt23 = 0;
    // Bit 5 changes owner too. The TMT23USE stored here is final only for 6768: page 7 replaces it
    // on the models that have that page decoded, and 6776 sets it to 0.
    if (modelId == kTopModel) {
        set("DEEPSTOP", p5.Bit(8, 5));
    } else {
        tmt23 = p5.Bit(8, 5);
        set("TMT23USE", tmt23);
    }
    set("CONSERVE", p5.Bit(8, 6));
    set("WATER", p5.Bit(8, 7));

    if (modelId == kFreeDiveModel)
        SaveFreeDivePages(*rs, image, units);
    else
        SaveCommonPages(*rs, image, modelId, units, tmt23, reserved3);
    rs->Update();

    // Comes after Update(), so a database error leaves the program's flags as they were.
    SetProgramFlagsFromDevice(units, hour);
    return serial;
}

// Checks first and packs second. When no row is found, write is left untouched; when a value does
// not fit, only OutOfRange is set and the page table is not filled.
bool Watch_PackSettings(const MemoryImage& image, int modelId, qint32 serialNo, SettingsWrite& write) {
    auto rs = OpenSettingsRow(Global_Functions::OpenLog(), modelId, serialNo, db::RecordsetType::Snapshot);
    if (rs->IsEOF()) return false;
    const db::Recordset& r = *rs;
    // A NULL column reads as 0 here, which is why SAFETYDEPTH_M is tested for NULL before 3 is
    // taken from it.
    auto value = [&](const QString& column) { return r.Field(column).toLongLong(); };
    // Reduces a nonzero value to 1: a switch stored as -1 would otherwise set all the higher bits
    // once shifted into a byte.
    auto flag = [&](const QString& column) { return value(column) != 0 ? 1 : 0; };

    const bool top = modelId == kTopModel;
    const bool freeDive = modelId == kFreeDiveModel;
    const int units = flag("UNITS");
    const QString m = units == 0 ? QString() : QStringLiteral("_M");

    // Every value must fit its place on the pages: one that does not would reach the
    // device as another value.
    std::vector<ValueRange> ranges = {{"ALTTIME", 0, 255}};
    if (freeDive) {
        // Both sets of depths are checked because both are sent, one on page 5 and one on page 8.
        for (int n = 1; n <= 3; ++n) {
            ranges.push_back({QStringLiteral("MAXDEPTH%1").arg(n), 0, 4095});
            ranges.push_back({QStringLiteral("MAXDEPTH%1_M").arg(n), 0, 4095});
        }
        ranges.push_back({"BACKLIGHT", 0, 255});
        ranges.push_back({"DIVESAMPLE", 0, 1});
        // Accepts the signed and the unsigned form of the four bytes, since FreeDiveValues::Of
        // reads both.
        ranges.push_back({"RESERVED1", std::numeric_limits<qint32>::min(), std::numeric_limits<quint32>::max()});
    } else {
        // The limits follow the room on the page: 15 for half a byte, 4095 for a depth pair, 1599
        // for an EDT of 15 hundreds and 99. On 6876 a longer EDT passes, because it is cut to 180
        // when packed.
        ranges.insert(ranges.end(), {{"MAXDEPTH" + m, 0, 4095},
                                     {"EDT", 0, top ? std::numeric_limits<qint32>::max() : 1599},
                                     {"MAXNIBG", 0, 15},
                                     {"BACKLIGHT", 0, 15},
                                     {"DTR", 0, 99},
                                     {"PO2", 0, 255},
                                     {"SAFETYTIME", 0, top ? kLongestStop : 15},
                                     {"DIVESAMPLE", 0, 255}});
        // Only the columns of the unit in use are checked here. The others are not packed, so a
        // stray value in them must not stop the write.
        if (units == 0) {
            ranges.insert(ranges.end(), {{"TURNPSI", 0, 65535}, {"ENDPSI", 0, 65535}, {"SAFETYDEPTH", 0, 15}});
        } else {
            ranges.insert(ranges.end(), {{"TURNPSI_M", 0, 4095}, {"ENDPSI_M", 0, 4095}, {"SAFETYDEPTH_M", 3, 18}});
        }
        for (int n = 1; n <= 3; ++n) ranges.push_back({QStringLiteral("MAXDEPTH%1").arg(n) + m, 0, 4095});
        if (HasTransmitterPage(modelId)) {
            for (int n = 1; n <= 3; ++n) ranges.push_back({QStringLiteral("TID%1").arg(n), 0, 999999});
            // Leaves room for the mark of one million above the six digits.
            for (int n = 1; n <= 2; ++n) ranges.push_back({QStringLiteral("BUDTID%1").arg(n), 0, 1999999});
        }
    }
    write.OutOfRange = FirstOutOfRange(r, ranges);
    // The 6876 stop: none, 1 or 2 (a timed stop and its choice), or 255 (no end); any
    // other value would read back as another one.
    if (write.OutOfRange.isEmpty() && top) {
        const qint64 safety = value("SAFETYTIME");
        if (safety > 2 && safety != kLongestStop) write.OutOfRange = QStringLiteral("SAFETYTIME");
    }
    if (!write.OutOfRange.isEmpty()) return false;

    FillPageTable(image, write.Table);
    const qint64 altTime = value("ALTTIME");
    const qint64 reserved3 = value("RESERVED3");

    PagePacker p4(write.Table.Pages[4]);
    // Reverses the split made on reading: a RESERVED3 of 9 gives 1 | 16 = 17.
    if (top) p4.Byte(14, (reserved3 & 1) | (((reserved3 >> 3) & 1) << 4));
    p4.Byte(15, altTime);
    p4.Sum();

    PagePacker p5(write.Table.Pages[5]);
    PagePacker p8(write.Table.Pages[8]);
    if (freeDive) {
        const FreeDiveValues fd = FreeDiveValues::Of(value("RESERVED1"));
        for (int n = 1; n <= 3; ++n) p5.DepthPair(2 * (n - 1), value(QStringLiteral("MAXDEPTH%1").arg(n)));
        // B goes to the page of the unit in use, and its place on the other page is cleared.
        p5.DepthPair(6, units == 0 ? fd.B : 0);
        p5.Byte(8, flag("HOUR") | flag("AUDIBLEALARM") << 1 | units << 3 | flag("WATER") << 7);
        p5.Byte(9, fd.C);
        p5.Byte(10, 0);
        p5.Byte(11, fd.A);
        p5.Byte(12, value("BACKLIGHT"));
        p5.Byte(13, fd.D);
        const int sample = flag("DIVESAMPLE");
        // The switches of A and B follow from values above 0. The sample setting goes into bits 0
        // and 7, of which the decoder reads bit 7. Sample and depth alarm 1 on with A = 10 give 1
        // + 2 + 32 + 128 = 163.
        p5.Byte(14, sample | flag("DEPTH1ALARM") << 1 | flag("DEPTH2ALARM") << 2 | flag("DEPTH3ALARM") << 3 |
                        flag("EDTALARM") << 4 | (fd.A > 0 ? 32 : 0) | (fd.B > 0 ? 64 : 0) | sample << 7);
        p5.Byte(15, 0);
        p5.Sum();
        for (int n = 1; n <= 3; ++n) p8.DepthPair(2 * (n - 1), value(QStringLiteral("MAXDEPTH%1_M").arg(n)));
        p8.DepthPair(6, units == 0 ? 0 : fd.B);
        p8.Sum();
    } else {
        const qint64 edt = value("EDT");
        const qint64 safety = value("SAFETYTIME");
        p5.DepthPair(0, value("MAXDEPTH" + m));
        if (!top) {
            // An EDT of 1234 becomes 34 in BCD in byte 2 and a plain 12 in byte 3.
            p5.Byte(2, ToBcd(int(edt % 100)));
            p5.Byte(3, edt / 100);
        }
        if (units == 0) {
            p5.Word(4, value("TURNPSI"));
            p5.Word(6, value("ENDPSI"));
        } else {
            p5.DepthPair(4, value("TURNPSI_M"));
            p5.DepthPair(6, value("ENDPSI_M"));
        }
        // Bits 2 and 5 take the column that owns them on this model. HOUR, UNITS and WATER alone
        // give 1 + 8 + 128 = 137.
        p5.Byte(8, flag("HOUR") | flag("AUDIBLEALARM") << 1 | flag(DatesInFlagByte(modelId) ? "DATES" : "RECEIVER") << 2 |
                       units << 3 | flag("FO2") << 4 | flag(top ? "DEEPSTOP" : "TMT23USE") << 5 |
                       flag("CONSERVE") << 6 | flag("WATER") << 7);
        // 6876 keeps the backlight in the upper half of this byte: MAXNIBG 5 and BACKLIGHT 3 give
        // 53.
        p5.Byte(9, top ? value("MAXNIBG") + 16 * value("BACKLIGHT") : value("MAXNIBG"));
        p5.Byte(10, ToBcd(int(value("DTR"))));
        p5.Byte(11, value("PO2"));
        // A safety depth never set in the form is sent as the shallowest stop.
        const qint64 s = units == 0 ? value("SAFETYDEPTH")
                                    : (r.Field("SAFETYDEPTH_M").isNull() ? 0 : value("SAFETYDEPTH_M") - 3);
        if (top) {
            // SAFETYTIME splits into a code c and a choice k: 0 gives 0 and 0, 1 gives 1 and 0, 2
            // gives 1 and 1, 255 gives 2 and 0.
            const int c = safety == kLongestStop ? 2 : safety != 0 ? 1 : 0;
            const qint64 k = safety >= 1 && safety < kLongestStop ? safety - 1 : 0;
            p5.Byte(12, c | flag("EDTALARM") << 4 | flag("NDL") << 5 | ((reserved3 >> 1) & 1) << 6 |
                            ((reserved3 >> 2) & 1) << 7);
            // The halves are the other way round from the other models: SAFETYTIME 2 with depth
            // code 4 is 1 * 16 + 4 = 20 here and 4 * 16 + 2 = 66 there.
            p5.Byte(13, k * 16 + s);
            p5.Byte(14, std::min<qint64>(edt, kMaxEdt6876));
        } else {
            // DEEPSTOP is inverted again for 6778: BACKLIGHT 3 with DEEPSTOP and NDL on gives 3 +
            // 0 + 32 = 35.
            if (modelId == kDatesModel)
                p5.Byte(12, value("BACKLIGHT") + 16 * (1 - flag("DEEPSTOP")) + 32 * flag("NDL"));
            else
                p5.Byte(12, value("BACKLIGHT"));
            p5.Byte(13, s * 16 + safety);
            p5.Byte(14, flag("TMT23USE") | flag("DEPTH1ALARM") << 1 | flag("DEPTH2ALARM") << 2 |
                            flag("DEPTH3ALARM") << 3 | flag("EDTALARM") << 4);
        }
        p5.Byte(15, value("DIVESAMPLE"));
        p5.Sum();

        if (HasTransmitterPage(modelId)) {
            PagePacker p7(write.Table.Pages[7]);
            for (int n = 1; n <= 3; ++n) p7.SixDigits(3 * (n - 1), value(QStringLiteral("TID%1").arg(n)));
            const qint64 bud1 = value("BUDTID1"), bud2 = value("BUDTID2");
            int tank = flag("TANK1ON") << 1 | flag("TANK2ON") << 2 | flag("TANK3ON") << 3;
            // The mark becomes a bit of its own on 6778. Elsewhere the tank of that slot is
            // switched off, which is how the decoder recognises a buddy. For 1123456 the division
            // finds the mark, and the remainder 123456 is written as the ID.
            if (bud1 / kMillion != 0) tank = modelId == kDatesModel ? tank | 64 : tank & ~4;
            if (bud2 / kMillion != 0) tank = modelId == kDatesModel ? tank | 128 : tank & ~8;
            if (top) tank |= flag("TMT23USE") << 4;
            p7.Byte(9, tank);
            p7.SixDigits(10, bud1 % kMillion);
            p7.SixDigits(13, bud2 % kMillion);
            p7.Sum();
        }
        for (int n = 1; n <= 3; ++n) p8.DepthPair(2 * (n - 1), value(QStringLiteral("MAXDEPTH%1").arg(n) + m));
        p8.Sum();
    }

    write.Sequence = WatchPageSequence(modelId);
    write.SetClock = value("SYSTEMCLOCK") != 0;
    // The cast loses nothing, as ALTTIME has been checked to lie within 0 to 255.
    write.ClockAltTime = quint8(altTime);
    write.ClockReserved3 = top ? quint8(reserved3 & 1) : 0;
    return true;
}

}  // namespace devicelink
