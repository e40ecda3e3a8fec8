/*
 * Translates between the settings pages of one device model and its DC_SETTINGS row, in both
 * directions. The saver takes the serial number from page 0, opens the row, sets its columns from
 * the page bytes, stores it and only then changes the program's flags. The packer tests the row's
 * values against the space they have, copies the pages read from the device into the write table,
 * lays the values over them and renews the sums. Both use the same byte and bit positions, so
 * moving a value in one means moving it in the other.
 */
#include "devicelink/settings_four_tank.h"

#include "devicelink/settings_pages.h"

#include "common/globals.h"
#include "common/model_tables.h"
#include "common/registry_files_shell.h"
#include "common/units.h"
#include "navigation/nav_state.h"
#include "platform/db.h"

#include <QStringList>
#include <algorithm>

namespace devicelink {

namespace {

constexpr int kMillion = 1000000;
// The screen masks need 17 bits but their word on the page has 16. A stored 70000 travels as 4464
// in the word plus this bit on page 5.
constexpr int kSetPBit = 65536;   // bit 16 of NORMALSETP and GAUGESETP, kept on page 5

// Safety stop: mode 0 to 3 in the low nibble of page 5 byte 12, the stop-time choice
// (0 or 1) in the high nibble of byte 13. SAFETYTIME keeps both as 16 × mode + choice,
// so every setting the device can hold comes back as it was.
int SafetyTimeOf(int modeByte, int choiceByte) {
    // Values above the known modes and choices are cut to the highest one. Mode 2 with choice 1
    // gives 33, which the packer splits again with 33 / 16 = 2 and 33 % 16 = 1. With mode 0 the
    // choice is dropped.
    const int mode = std::min(modeByte & 0x0F, 3);
    const int choice = std::min(choiceByte >> 4, 1);
    return mode == 0 ? 0 : 16 * mode + choice;
}

QString OwnerTextOfPages(const MemoryImage& image) {
    QString text;
    for (int k = 0; k < 4; ++k) {
        const SettingsPage page(image, 12 + k);
        QByteArray line;
        // Zero bytes are skipped wherever they stand, not just at the end, so a line shorter than
        // 16 characters comes back without its padding.
        for (int b = 0; b < 16; ++b)
            if (page[b] != 0) line.append(char(page[b]));
        text += QString::fromLatin1(line);
        if (k < 3) text += QLatin1Char('#');
    }
    return text;
}

void PackOwnerText(const QString& text, SettingsPageTable& table) {
    // Clears whole pages, sum byte included. Sixteen zero bytes sum to 0, so a page that gets no
    // text below is already complete without SetPageSum.
    for (int k = 0; k < 4; ++k) table.Pages[12 + k].fill('\0', kPageSize);
    if (!text.contains(QLatin1Char('#'))) return;
    const QStringList parts = text.split(QLatin1Char('#'));
    for (int k = 0; k < 4 && k < parts.size(); ++k) {
        // Trimming comes before the cut, so leading blanks do not use up any of the 16 places. The
        // cut also keeps the copy below from running into the sum in byte 16.
        const QByteArray line = parts[k].trimmed().left(16).toLatin1();
        QByteArray& page = table.Pages[12 + k];
        std::copy(line.begin(), line.end(), page.begin());
        SetPageSum(page);
    }
}

}  // namespace

bool IsFourTankSettingsModel(int modelId) { return modelId == kFourTankSettingsModel; }

qint32 U_SaveSettings_4T(const MemoryImage& image, int modelId, const QString& firmwareRev, int firmwareBuild) {
    const qint32 serial = SettingsPage(image, 0).SixDigits(10);
    // Leaves before the log is opened, so without a usable serial number neither the row nor the
    // program flags are touched.
    if (serial <= 0) return serial;

    auto rs = EditDeviceSettingsRow(modelId, serial);
    auto set = [&](const QString& column, const QVariant& v) { rs->SetField(column, v); };
    set("FIRMWAREREV", firmwareRev);
    set("RESERVED2", StoredFirmwareBuild(firmwareBuild));
    set("ALTTIME", 0);

    const SettingsPage p5(image, 5);
    // The position in this list is the bit number in byte 8: a byte of 0x09 sets HOUR (bit 0) and
    // UNITS (bit 3). The packer has its own copy of the list, which must keep the same order.
    const char* flags[] = {"HOUR", "AUDIBLEALARM", "DATES", "UNITS", "FO2", "DEEPSTOP", "CONSERVE", "WATER"};
    for (int bit = 0; bit < 8; ++bit) set(QLatin1String(flags[bit]), p5.Bit(8, bit));
    const int units = p5.Bit(8, 3);
    const int hour = p5.Bit(8, 0);
    // Picks the column set of the device's unit. In a row that already exists, the columns of the
    // other unit keep what they held before.
    const QString m = units == 0 ? QString() : QStringLiteral("_M");

    set("MAXDEPTH" + m, p5.DepthPair(0));
    set("EDT", p5[14]);
    set("MAXNIBG", std::min<int>(p5[9] & 0x0F, Global_Functions::GetMaxTLBG(modelId)));
    set("BACKLIGHT", p5[9] >> 4);
    set("DTR", FromBcd(p5[10]));
    set("PO2", p5[11]);
    set("SAFETYTIME", SafetyTimeOf(p5[12], p5[13]));
    // Both units share the low nibble of byte 13, but the metric column holds the nibble plus 3:
    // nibble 1 is stored as 4, and the packer takes the 3 off again.
    if (units == 0)
        set("SAFETYDEPTH", std::min(p5[13] & 0x0F, 2));
    else
        set("SAFETYDEPTH_M", std::min(p5[13] & 0x0F, 3) + 3);
    set("EDTALARM", p5.Bit(12, 4));
    set("NDL", p5.Bit(12, 5));
    // These switches are set to 1 without looking at the pages; the packer does not read them
    // back.
    for (int n = 1; n <= 3; ++n) set(QStringLiteral("DEPTH%1ALARM").arg(n), 1);
    // The three alarm depths are depth pairs in either unit, as the writer sends them.
    for (int n = 1; n <= 3; ++n) set(QStringLiteral("MAXDEPTH%1").arg(n) + m, p5.DepthPair(2 * n));
    set("DIVESAMPLE", p5[15]);

    // NORMALSETP is put together from two pages: its low 16 bits from here and bit 16 from bit 6
    // of page 5 byte 12. GAUGESETP does the same with page 10 and bit 7.
    const SettingsPage p6(image, 6);
    set("NORMALSETS", p6[12]);
    set("NORMALSETD", p6[13]);
    set("NORMALSETP", p6.Word(14) + (p5.Bit(12, 6) ? kSetPBit : 0));

    const SettingsPage p7(image, 7);
    set("TID1", p7.SixDigits(0));
    set("TID2", p7.SixDigits(3));
    set("TID3", p7.SixDigits(6));
    set("TID4", p7.SixDigits(10));
    // Byte 9 sits between the third and fourth transmitter numbers and is shared: bits 1-4 are the
    // tank switches, bits 5-7 the millions digits of the three buddy numbers read below.
    for (int n = 1; n <= 4; ++n) set(QStringLiteral("TANK%1ON").arg(n), p7.Bit(9, n));
    set("FREESETS", p7[14]);
    set("FREESETD", p7[15]);

    const SettingsPage p8(image, 8);
    // Three BCD bytes hold six digits, so the seventh digit, 0 or 1, comes from page 7. The number
    // 1234567 is 23 45 67 here with its bit set there.
    for (int n = 1; n <= 3; ++n)
        set(QStringLiteral("BUDTID%1").arg(n), p8.SixDigits(3 * (n - 1)) + (p7.Bit(9, 4 + n) ? kMillion : 0));
    set("TURNPSI" + m, units == 0 ? p8.Word(10) : p8.DepthPair(10));
    set("ENDPSI" + m, units == 0 ? p8.Word(12) : p8.DepthPair(12));

    const SettingsPage p10(image, 10);
    set("GAUGESETS", p10[4]);
    set("GAUGESETD", p10[5]);
    set("GAUGESETP", p10.Word(6) + (p5.Bit(12, 7) ? kSetPBit : 0));

    set("MYINFO", OwnerTextOfPages(image));
    rs->Update();

    // Done after Update(), so a database error raised while storing leaves the program's flags as
    // they were.
    SetProgramFlagsFromDevice(units, hour);
    return serial;
}

bool U_PackSettings_4T(const MemoryImage& image, int modelId, qint32 serialNo, SettingsWrite& write) {
    auto rs = OpenSettingsRow(Global_Functions::OpenLog(), modelId, serialNo, db::RecordsetType::Snapshot);
    // OutOfRange is not set on this path, so a missing row differs from a value that does not fit
    // only if the caller passed in a fresh SettingsWrite.
    if (rs->IsEOF()) return false;
    const db::Recordset& r = *rs;
    // A null column reads as 0 here, which matches the range test passing nulls over.
    auto value = [&](const QString& column) { return r.Field(column).toLongLong(); };
    auto flag = [&](const QString& column) { return value(column) != 0 ? 1 : 0; };

    const int units = flag("UNITS");
    const QString m = units == 0 ? QString() : QStringLiteral("_M");
    // Every value must fit its place on the pages: one that does not would reach the
    // device as another value.
    std::vector<ValueRange> ranges = {
        {"MAXDEPTH" + m, 0, 4095},  {"MAXDEPTH1" + m, 0, 4095}, {"MAXDEPTH2" + m, 0, 4095},
        {"MAXDEPTH3" + m, 0, 4095}, {"MAXNIBG", 0, 15},         {"BACKLIGHT", 0, 15},
        {"DTR", 0, 99},             {"PO2", 0, 255},            {"SAFETYTIME", 0, 255},
        {"EDT", 0, 255},            {"DIVESAMPLE", 0, 255},     {"NORMALSETS", 0, 255},
        {"NORMALSETD", 0, 255},     {"NORMALSETP", 0, 131071},  {"TID1", 0, 999999},
        {"TID2", 0, 999999},        {"TID3", 0, 999999},        {"TID4", 0, 999999},
        {"FREESETS", 0, 255},       {"FREESETD", 0, 255},       {"BUDTID1", 0, 1999999},
        {"BUDTID2", 0, 1999999},    {"BUDTID3", 0, 1999999},    {"GAUGESETS", 0, 255},
        {"GAUGESETD", 0, 255},      {"GAUGESETP", 0, 131071},
    };
    // The limits follow the encoding of the unit: the pressures are full words in one and depth
    // pairs of 12 bits in the other. SAFETYDEPTH_M runs from 3 to 18 because 3 is subtracted to
    // fill a nibble of 0-15.
    if (units == 0) {
        ranges.push_back({"SAFETYDEPTH", 0, 15});
        ranges.push_back({"TURNPSI", 0, 65535});
        ranges.push_back({"ENDPSI", 0, 65535});
    } else {
        ranges.push_back({"SAFETYDEPTH_M", 3, 18});
        ranges.push_back({"TURNPSI_M", 0, 4095});
        ranges.push_back({"ENDPSI_M", 0, 4095});
    }
    write.OutOfRange = FirstOutOfRange(r, ranges);
    if (!write.OutOfRange.isEmpty()) return false;

    // Must come before the packers below, as it replaces whole pages and would wipe out values
    // already packed.
    FillPageTable(image, write.Table);

    PagePacker p5(write.Table.Pages[5]);
    p5.DepthPair(0, value("MAXDEPTH" + m));
    for (int n = 1; n <= 3; ++n) p5.DepthPair(2 * n, value(QStringLiteral("MAXDEPTH%1").arg(n) + m));
    const char* flags[] = {"HOUR", "AUDIBLEALARM", "DATES", "UNITS", "FO2", "DEEPSTOP", "CONSERVE", "WATER"};
    int byte8 = 0;
    for (int bit = 0; bit < 8; ++bit) byte8 |= flag(QLatin1String(flags[bit])) << bit;
    p5.Byte(8, byte8);
    p5.Byte(9, value("MAXNIBG") + 16 * value("BACKLIGHT"));
    p5.Byte(10, ToBcd(int(value("DTR"))));
    p5.Byte(11, value("PO2"));
    const int safety = int(value("SAFETYTIME"));
    const int normalP = int(value("NORMALSETP")), gaugeP = int(value("GAUGESETP"));
    // The parts take separate bits, so adding them cannot carry: safety mode in bits 0-3, EDTALARM
    // bit 4, NDL bit 5 and the two mask bits 6 and 7. NDL on, EDTALARM off, SAFETYTIME 33 and
    // NORMALSETP 70000 with a small GAUGESETP give 32 + 2 + 64 = 98.
    p5.Byte(12, ((2 * flag("NDL")) | (value("EDTALARM") & 1)) * 16 + safety / 16 + ((normalP & kSetPBit) ? 64 : 0) +
                    ((gaugeP & kSetPBit) ? 128 : 0));
    // A safety depth never set in the form is sent as the shallowest stop.
    const qint64 depthNibble = units == 0 ? value("SAFETYDEPTH")
                                          : (r.Field("SAFETYDEPTH_M").isNull() ? 0 : value("SAFETYDEPTH_M") - 3);
    // SAFETYTIME 33 and SAFETYDEPTH_M 5 give 1 × 16 + 2 = 18; the saver reads that back as choice
    // 1 and depth 5.
    p5.Byte(13, (safety % 16) * 16 + depthNibble);
    p5.Byte(14, value("EDT"));
    p5.Byte(15, value("DIVESAMPLE"));
    p5.Sum();

    PagePacker p6(write.Table.Pages[6]);
    p6.Byte(12, value("NORMALSETS"));
    p6.Byte(13, value("NORMALSETD"));
    p6.Word(14, normalP & 0xFFFF);
    p6.Sum();

    PagePacker p7(write.Table.Pages[7]);
    p7.SixDigits(0, value("TID1"));
    p7.SixDigits(3, value("TID2"));
    p7.SixDigits(6, value("TID3"));
    int byte9 = 0;
    for (int n = 1; n <= 4; ++n) byte9 |= flag(QStringLiteral("TANK%1ON").arg(n)) << n;
    // The range test keeps these numbers below two million, so the quotient is 0 or 1 and cannot
    // spill into the bit of the next buddy.
    for (int n = 1; n <= 3; ++n) byte9 |= int(value(QStringLiteral("BUDTID%1").arg(n)) / kMillion) << (4 + n);
    p7.Byte(9, byte9);
    p7.SixDigits(10, value("TID4"));
    p7.Byte(14, value("FREESETS"));
    p7.Byte(15, value("FREESETD"));
    p7.Sum();

    PagePacker p8(write.Table.Pages[8]);
    // The remainder drops the millions digit, which has already gone into page 7.
    for (int n = 1; n <= 3; ++n) p8.SixDigits(3 * (n - 1), value(QStringLiteral("BUDTID%1").arg(n)) % kMillion);
    if (units == 0) {
        p8.Word(10, value("TURNPSI"));
        p8.Word(12, value("ENDPSI"));
    } else {
        p8.DepthPair(10, value("TURNPSI_M"));
        p8.DepthPair(12, value("ENDPSI_M"));
    }
    p8.Sum();

    PagePacker p10(write.Table.Pages[10]);
    p10.Byte(4, value("GAUGESETS"));
    p10.Byte(5, value("GAUGESETD"));
    p10.Word(6, gaugeP & 0xFFFF);
    p10.Sum();

    // Replaces pages 12 to 15 completely, so nothing of the text read from the device remains. A
    // null MYINFO arrives as an empty text and clears the four pages.
    PackOwnerText(r.Field("MYINFO").toString(), write.Table);

    // Pages 9 and 11 are sent with the sums they were read with, since nothing in them was
    // changed.
    write.Sequence = {5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
    write.SetClock = value("SYSTEMCLOCK") != 0;
    return true;
}

}  // namespace devicelink
