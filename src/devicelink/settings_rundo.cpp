/*
 * Moves settings between page 5 of the image, for one model also page 4, and the device's
 * DC_SETTINGS row. The saver decodes the bytes into columns, stores the row and then updates the
 * program's flags. The packer checks the stored values, starts from the pages as read, overwrites
 * the bytes that columns own and renews the sums. Both work from the same flag list and byte
 * positions, so they have to be changed together.
 */
#include "devicelink/settings_rundo.h"

#include "devicelink/settings_pages.h"

#include "common/globals.h"
#include "common/model_tables.h"
#include "common/registry_files_shell.h"
#include "common/units.h"
#include "navigation/nav_state.h"
#include "platform/db.h"

#include <algorithm>
#include <vector>

namespace devicelink {

namespace {

// The one model here that also uses page 4; reading, range test, packing and write sequence each
// branch on it.
constexpr int kAltTimeModel = 6870;

// The index is the bit number in page 5 byte 8, for reading and packing alike. Bit 5 is NDL in
// this layout, while DEEPSTOP has its place in byte 12.
const char* const kFlags[] = {"HOUR", "AUDIBLEALARM", "DATES", "UNITS", "FO2", "NDL", "CONSERVE", "WATER"};

void SetByte(QByteArray& page, int k, qint64 v) { page[k] = char(v & 0xFF); }

}  // namespace

bool IsRundoSettingsModel(int modelId) { return modelId == 6789 || modelId == 6790 || modelId == 6870; }

qint32 Rundo_SaveSettings(const MemoryImage& image, int modelId, const QString& firmwareRev) {
    const qint32 serial = DecodeSerialNo(image, modelId);
    if (serial <= 0) return serial;

    auto byteOf = [&](int page, int k) { return int(image.At(qsizetype(page) * kPageSize + k)); };
    auto bit = [&](int page, int k, int n) { return (byteOf(page, k) >> n) & 1; };
    // Undoes the × 16 encoding: 100 is stored as 1600, bytes 0x40 and 0x06, and comes back as 4 +
    // 16 × 6.
    auto depth = [&](int k) { return (byteOf(5, k) >> 4) + 16 * byteOf(5, k + 1); };

    auto rs = EditDeviceSettingsRow(modelId, serial);
    auto set = [&](const QString& column, const QVariant& v) { rs->SetField(column, v); };
    set("FIRMWAREREV", firmwareRev);
    if (modelId == kAltTimeModel) {
        set("ALTTIME", byteOf(4, 15));
        set("RESERVED3", bit(4, 14, 0));
    } else {
        set("ALTTIME", 0);
    }
    for (int n = 0; n < 8; ++n) set(QLatin1String(kFlags[n]), bit(5, 8, n));
    const int units = bit(5, 8, 3);
    const int hour = bit(5, 8, 0);
    const QString m = units == 0 ? QString() : QStringLiteral("_M");

    set("MAXDEPTH", 330);
    set("MAXDEPTH_M", 100);
    // Both MAXDEPTH columns and the three switches get fixed values first. The device's depth then
    // replaces the one of its own unit, and a switch left at 1 by an earlier save cannot survive a
    // depth that is now 0.
    for (int n = 1; n <= 3; ++n) set(QStringLiteral("DEPTH%1ALARM").arg(n), 0);
    set("MAXDEPTH" + m, depth(0));
    for (int n = 1; n <= 3; ++n) {
        const int d = depth(2 * n);
        set(QStringLiteral("MAXDEPTH%1").arg(n) + m, d);
        // A depth of 0 counts as alarm off.
        if (d > 0) set(QStringLiteral("DEPTH%1ALARM").arg(n), 1);
    }
    set("EDT", byteOf(5, 14));

    set("MAXNIBG", std::min<int>(byteOf(5, 9) & 0x0F, Global_Functions::GetMaxTLBG(modelId)));
    set("BACKLIGHT", byteOf(5, 12) & 0x0F);
    set("DEEPSTOP", bit(5, 12, 4));
    set("EDTALARM", bit(5, 12, 6));
    set("DTR", byteOf(5, 10));
    set("PO2", byteOf(5, 11));
    // The stop time is spread over two bytes: the mode in the low nibble of byte 13 and, for mode
    // 1, bit 5 of byte 12, which chooses between 1 and 2. Mode 2 is stored as 255, and higher
    // nibbles are read as mode 2.
    const int mode = std::min(byteOf(5, 13) & 0x0F, 2);
    set("SAFETYTIME", mode == 0 ? 0 : mode == 1 ? (bit(5, 12, 5) ? 1 : 2) : 255);
    if (units == 0)
        set("SAFETYDEPTH", byteOf(5, 13) >> 4);
    else
        set("SAFETYDEPTH_M", (byteOf(5, 13) >> 4) + 3);
    set("DIVESAMPLE", byteOf(5, 15));
    rs->Update();

    // Follows Update(), so the flags stay unchanged when storing the row fails.
    SetProgramFlagsFromDevice(units, hour);
    return serial;
}

bool Rundo_PackSettings(const MemoryImage& image, int modelId, qint32 serialNo, SettingsWrite& write) {
    auto rs = OpenSettingsRow(Global_Functions::OpenLog(), modelId, serialNo, db::RecordsetType::Snapshot);
    if (rs->IsEOF()) return false;
    const db::Recordset& r = *rs;
    auto value = [&](const QString& column) { return r.Field(column).toLongLong(); };
    auto flag = [&](const QString& column) { return value(column) != 0 ? 1 : 0; };

    const int units = flag("UNITS");
    const QString m = units == 0 ? QString() : QStringLiteral("_M");
    // Every value must fit its place on the pages: one that does not would reach the
    // device as another value.
    std::vector<ValueRange> ranges = {
        {"MAXDEPTH" + m, 0, 4095}, {"MAXDEPTH1" + m, 0, 4095}, {"MAXDEPTH2" + m, 0, 4095},
        {"MAXDEPTH3" + m, 0, 4095}, {"MAXNIBG", 0, 255},       {"BACKLIGHT", 0, 15},
        {"DTR", 0, 255},            {"PO2", 0, 255},           {"EDT", 0, 255},
        {"DIVESAMPLE", 0, 255},
    };
    // The depth has one nibble; the metric column is 3 higher than the nibble, hence 3-18.
    ranges.push_back(units == 0 ? ValueRange{"SAFETYDEPTH", 0, 15} : ValueRange{"SAFETYDEPTH_M", 3, 18});
    if (modelId == kAltTimeModel) ranges.push_back({"ALTTIME", 0, 255});
    write.OutOfRange = FirstOutOfRange(r, ranges);
    if (!write.OutOfRange.isEmpty()) return false;

    // Has to precede the packing, because it overwrites whole pages.
    FillPageTable(image, write.Table);

    if (modelId == kAltTimeModel) {
        QByteArray& p4 = write.Table.Pages[4];
        const int reserved3 = int(value("RESERVED3") & 1);
        SetByte(p4, 14, reserved3);
        SetByte(p4, 15, value("ALTTIME"));
        SetPageSum(p4);
        // The clock packet gets the same two values as page 4, so the device is not sent two
        // different settings.
        write.ClockAltTime = quint8(value("ALTTIME"));
        write.ClockReserved3 = quint8(reserved3);
    }

    QByteArray& p5 = write.Table.Pages[5];
    auto depth = [&](int k, const QString& column) {
        // The range test caps the value at 4095, and 4095 × 16 = 65520 still fits the two bytes.
        const qint64 v = value(column) * 16;
        SetByte(p5, k, v);
        SetByte(p5, k + 1, v >> 8);
    };
    depth(0, "MAXDEPTH" + m);
    for (int n = 1; n <= 3; ++n) depth(2 * n, QStringLiteral("MAXDEPTH%1").arg(n) + m);
    int byte8 = 0;
    for (int n = 0; n < 8; ++n) byte8 |= flag(QLatin1String(kFlags[n])) << n;
    SetByte(p5, 8, byte8);
    SetByte(p5, 9, value("MAXNIBG"));
    // Sent as a plain binary byte, unlike the BCD form used for DTR on the four-tank pages.
    SetByte(p5, 10, value("DTR"));
    SetByte(p5, 11, value("PO2"));
    const qint64 safety = value("SAFETYTIME");
    // BACKLIGHT 3 with DEEPSTOP on, SAFETYTIME 1 and EDTALARM off gives 3 + 16 + 32 = 51.
    // SAFETYTIME 2 leaves bit 5 clear, which is how the saver tells it from 1.
    SetByte(p5, 12, value("BACKLIGHT") % 16 + 16 * (value("DEEPSTOP") & 1) + (safety == 1 ? 32 : 0) +
                        64 * (value("EDTALARM") & 1));
    // A safety depth never set in the form is sent as the shallowest stop.
    const qint64 depthNibble = units == 0 ? value("SAFETYDEPTH")
                                          : (r.Field("SAFETYDEPTH_M").isNull() ? 0 : value("SAFETYDEPTH_M") - 3);
    // Reverses the saver's choice: 1 and 2 are both mode 1, 255 is mode 2, and other values are
    // sent as mode 0.
    const int modeNibble = safety == 1 || safety == 2 ? 1 : safety == 255 ? 2 : 0;
    // Mode is the low nibble and depth the high one, the opposite of the depth's place on the
    // four-tank page. Mode 1 with SAFETYDEPTH_M 5 gives 1 + 16 × 2 = 33.
    SetByte(p5, 13, modeNibble + 16 * depthNibble);
    SetByte(p5, 14, value("EDT"));
    SetByte(p5, 15, value("DIVESAMPLE"));
    SetPageSum(p5);

    // Page 4 is listed only for the model whose page 4 was packed above.
    write.Sequence = modelId == kAltTimeModel ? QList<int>{4, 5} : QList<int>{5};
    write.SetClock = value("SYSTEMCLOCK") != 0;
    return true;
}

}  // namespace devicelink
