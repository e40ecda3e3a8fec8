#include "devicelink/settings_family3.h"

#include "common/globals.h"
#include "common/model_tables.h"
#include "common/registry_files_shell.h"
#include "common/units.h"
#include "devicelink/link_family3.h"
#include "devicelink/serial_line.h"
#include "devicelink/settings_pages.h"
#include "navigation/nav_state.h"
#include "platform/db.h"

#include <algorithm>
#include <initializer_list>
#include <vector>

namespace devicelink {

namespace {

bool OneOf(int id, std::initializer_list<int> ids) { return std::find(ids.begin(), ids.end(), id) != ids.end(); }

int Int(const db::Recordset& rs, const char* column) { return rs.Field(QLatin1String(column)).toInt(); }

// The stored values the writer packs, each with the range its bytes hold on the pages
// as the saver reads them back: depth pairs 0-4095 ft (imperial) and 0-255 m (metric),
// EDT up to 15 h 99 min, BCD bytes 0-99, plain bytes 0-255, words 0-65535, the
// nibbles 0-15, transmitter IDs six digits.
const std::vector<ValueRange> kPackedRanges = {
    {"MAXDEPTH", 0, 4095},    {"EDT", 0, 1599},         {"PO2", 0, 255},          {"PO2GAS2", 0, 255},
    {"PO2GAS3", 0, 255},      {"MAXNIBG", 0, 15},       {"DTR", 0, 99},           {"BACKLIGHT", 0, 255},
    {"SAFETYTIME", 0, 255},   {"SAFETYDEPTH", 0, 15},   {"SAFETYDEPTH_M", 0, 15}, {"DIVESAMPLE", 0, 255},
    {"TID1", 0, 999999},      {"TID2", 0, 999999},      {"TID3", 0, 999999},      {"MAXDEPTH_M", 0, 255},
    {"TURNPSI", 0, 65535},    {"ENDPSI", 0, 65535},     {"MAXDEPTH1", 0, 4095},   {"MAXDEPTH2", 0, 4095},
    {"MAXDEPTH3", 0, 4095},   {"MAXDEPTH1_M", 0, 255},  {"MAXDEPTH2_M", 0, 255},  {"MAXDEPTH3_M", 0, 255},
    {"TURNPSI_M", 0, 65535},  {"ENDPSI_M", 0, 65535},
};

// A flag column of a packed byte: its weight when set.
int Flag(const db::Recordset& rs, const char* column, int weight) { return Int(rs, column) != 0 ? weight : 0; }

// The columns copied from the staging row, in their order, as groups between the
// columns that are copied only under a condition.
const char* const kCopyFirst[] = {"RESERVED3", "DEEPSTOP"};
const char* const kCopyMain[] = {"DATES",  "ALTTIME",  "MAXDEPTH", "EDT",        "TURNPSI", "ENDPSI",
                                 "HOUR",   "AUDIBLEALARM", "RECEIVER", "UNITS", "FO2",     "GAUGE",
                                 "CONSERVE", "WATER",  "MAXNIBG",  "MAXATRBG",   "DTR",     "PO2",
                                 "BACKLIGHT", "SAFETYTIME", "SAFETYDEPTH", "DIVESAMPLE"};
const char* const kCopyOwner[] = {"MYINFO",     "NORMALSETS", "NORMALSETD", "NORMALSETP",    "GAUGESETS",
                                  "GAUGESETD",  "GAUGESETP",  "FREESETS",   "FREESETD",      "SYSTEMCLOCK",
                                  "MAXDEPTH_M", "ALARMDURATION", "ALTITUDESAMPLING", "TMT23USE"};
const char* const kCopyLast[] = {"EDTALARM",    "MAXDEPTH1",   "MAXDEPTH2",   "MAXDEPTH3",     "DEPTH1ALARM",
                                 "DEPTH2ALARM", "DEPTH3ALARM", "MAXDEPTH1_M", "MAXDEPTH2_M",   "MAXDEPTH3_M",
                                 "SAFETYDEPTH_M", "TURNPSI_M", "ENDPSI_M",    "PO2GAS2",       "PO2GAS3",
                                 "RESERVED1"};

}  // namespace

bool IsBaseSettingsModel(int modelId) { return OneOf(modelId, {6771, 6868, 6877}); }

qint32 DecodeSerialNo(const MemoryImage& image, int modelId) {
    const SettingsPage p0(image, 0);
    if (OneOf(modelId, {6674, 6675, 6676, 6782})) return p0[11] * 10000 + p0[12] * 100 + p0[13];
    if (modelId == 6585) return p0.SixDigits(11);
    return p0.SixDigits(10);
}

qint32 U_SaveSettings(const MemoryImage& image, int modelId, const QString& firmwareRev) {
    const qint32 serial = SettingsPage(image, 0).SixDigits(10);
    if (serial <= 0) return serial;

    auto rs = EditDeviceSettingsRow(modelId, serial);
    auto set = [&](const char* column, const QVariant& v) { rs->SetField(QLatin1String(column), v); };
    set("FIRMWAREREV", firmwareRev);
    set("ALTTIME", 0);

    const SettingsPage p5(image, 5);
    const int units = p5.Bit(8, 3);
    const int hour = p5.Bit(8, 0);
    set("HOUR", hour);
    set("AUDIBLEALARM", p5.Bit(8, 1));
    set("UNITS", units);
    set("FO2", p5.Bit(8, 4));
    set("DEEPSTOP", p5.Bit(8, 5));
    set("CONSERVE", p5.Bit(8, 6));
    set("WATER", p5.Bit(8, 7));

    set("MAXDEPTH", p5.DepthPair(0));
    set("EDT", FromBcd(p5[2]) + (p5[3] & 0x0F) * 100);
    set("PO2", p5[5]);
    set("PO2GAS2", p5[6]);
    set("PO2GAS3", p5[7]);
    set("MAXNIBG", std::min<int>(p5[9] & 0x0F, Global_Functions::GetMaxTLBG(modelId)));
    set("DTR", FromBcd(p5[10]));
    set("BACKLIGHT", p5[11]);

    set("RESERVED3", p5.Bit(12, 6));
    const int mode = std::min(p5[12] & 0x0F, 3);
    const int choice = std::min(p5[13] >> 4, 1);
    set("SAFETYTIME", mode == 1 ? 16 + choice : mode == 2 ? 32 : 0);
    if (units == 0)
        set("SAFETYDEPTH", std::min(p5[13] & 0x0F, 2));
    else
        set("SAFETYDEPTH_M", std::min(p5[13] & 0x0F, 3));

    set("EDTALARM", p5.Bit(14, 4));
    set("NDL", 0);
    const int alarm1 = p5.Bit(14, 1);
    const int alarm2 = alarm1 ? p5.Bit(14, 2) : 0;
    const int alarm3 = alarm2 ? p5.Bit(14, 3) : 0;
    set("DEPTH1ALARM", alarm1);
    set("DEPTH2ALARM", alarm2);
    set("DEPTH3ALARM", alarm3);
    set("DIVESAMPLE", p5[15]);

    const SettingsPage p7(image, 7);
    set("TID1", p7.SixDigits(0));
    set("TID2", p7.SixDigits(3));
    set("TID3", p7.SixDigits(6));
    set("TANK1ON", p7.Bit(9, 1));
    set("TANK2ON", p7.Bit(9, 2));
    set("TANK3ON", p7.Bit(9, 3));
    set("TMT23USE", 0);
    set("BUDTID1", 0);
    set("BUDTID2", 0);
    set("BUDTID3", 0);
    set("MAXDEPTH_M", p7.MetricDepth(10));
    set("TURNPSI", p7.Word(12));
    set("ENDPSI", p7.Word(14));

    const SettingsPage p9(image, 9);
    set("MAXDEPTH1", p9.DepthPair(0));
    set("MAXDEPTH2", p9.DepthPair(2));
    set("MAXDEPTH3", p9.DepthPair(4));
    set("MAXDEPTH1_M", p9.MetricDepth(6));
    set("MAXDEPTH2_M", p9.MetricDepth(8));
    set("MAXDEPTH3_M", p9.MetricDepth(10));
    set("TURNPSI_M", p9.Word(12));
    set("ENDPSI_M", p9.Word(14));
    rs->Update();

    SetProgramFlagsFromDevice(units, hour);
    return serial;
}

UpdateOutcome UpdateSettings(const MemoryImage& image, int modelId, const QString& firmwareRev, qint32& serialNo) {
    serialNo = DecodeSerialNo(image, modelId);
    const bool copyNdl = OneOf(modelId, {6778, 6789, 6790, 6870, 6871, 6876}) && SettingsPage(image, 0)[7] == 0;
    // Without a serial number the device row cannot be found: the writer would meet the
    // model's factory row (serial 0) and send its values into this device.
    if (serialNo < 1) return UpdateOutcome::NoSerial;

    try {
        db::Database& log = Global_Functions::OpenLog();
        auto staging = OpenSettingsRow(log, modelId, -1, db::RecordsetType::Snapshot);
        if (staging->IsEOF()) return UpdateOutcome::StagingMissing;

        db::Transaction transaction(log);
        auto device = OpenSettingsRow(log, modelId, serialNo, db::RecordsetType::Dynaset);
        const bool added = device->IsEOF();
        QVariant tid[4];
        for (int i = 0; i < 4; ++i)
            if (!added) tid[i] = device->Field(QStringLiteral("TID%1").arg(i + 1));
        if (added) {
            device->AddNew();
            device->SetField(QStringLiteral("DCID"), modelId);
            device->SetField(QStringLiteral("DCSERIALNO"), serialNo);
        } else {
            device->Edit();
        }
        device->SetField(QStringLiteral("FIRMWAREREV"), firmwareRev);

        auto copy = [&](const QString& column) { device->SetField(column, staging->Field(column)); };
        for (const char* c : kCopyFirst) copy(QLatin1String(c));
        if (copyNdl) copy(QStringLiteral("NDL"));
        for (const char* c : kCopyMain) copy(QLatin1String(c));
        // A transmitter ID of 0 in the form keeps the device's own; a tank is switched
        // on or off only when the device then has a transmitter for it.
        for (int i = 0; i < 4; ++i) {
            const QString column = QStringLiteral("TID%1").arg(i + 1);
            if (staging->Field(column).toLongLong() > 0) {
                tid[i] = staging->Field(column);
                copy(column);
            }
        }
        for (int i = 0; i < 4; ++i)
            if (tid[i].toLongLong() > 0) copy(QStringLiteral("TANK%1ON").arg(i + 1));
        for (const char* c : kCopyOwner) copy(QLatin1String(c));
        for (int i = 1; i <= 3; ++i) {
            const QString column = QStringLiteral("BUDTID%1").arg(i);
            if (staging->Field(column).toLongLong() > 0) copy(column);
        }
        for (const char* c : kCopyLast) copy(QLatin1String(c));
        device->Update();
        transaction.Commit();
    } catch (const db::DbError&) {
        return UpdateOutcome::Failed;
    }
    return UpdateOutcome::Updated;
}

bool U_PackSettings(const MemoryImage& image, int modelId, qint32 serialNo, SettingsWrite& write) {
    auto rs = OpenSettingsRow(Global_Functions::OpenLog(), modelId, serialNo, db::RecordsetType::Snapshot);
    if (rs->IsEOF()) return false;
    const db::Recordset& r = *rs;
    write.OutOfRange = FirstOutOfRange(r, kPackedRanges);
    if (!write.OutOfRange.isEmpty()) return false;
    FillPageTable(image, write.Table);

    PagePacker p5(write.Table.Pages[5]);
    const int units = Int(r, "UNITS");
    const int edt = Int(r, "EDT");
    const int dtr = Int(r, "DTR");
    const int safety = Int(r, "SAFETYTIME");
    p5.DepthPair(0, Int(r, "MAXDEPTH"));
    p5.Byte(2, ToBcd(edt % 100));
    p5.Byte(3, edt / 100);
    p5.Byte(5, Int(r, "PO2"));
    p5.Byte(6, Int(r, "PO2GAS2"));
    p5.Byte(7, Int(r, "PO2GAS3"));
    p5.Byte(8, Flag(r, "HOUR", 1) | Flag(r, "AUDIBLEALARM", 2) | Flag(r, "UNITS", 8) | Flag(r, "FO2", 16) |
                   Flag(r, "DEEPSTOP", 32) | Flag(r, "CONSERVE", 64) | Flag(r, "WATER", 128));
    p5.Byte(9, Int(r, "MAXNIBG"));
    p5.Byte(10, (dtr / 10) * 16 + dtr % 10);
    p5.Byte(11, Int(r, "BACKLIGHT"));
    p5.Byte(12, safety / 16 + Flag(r, "RESERVED3", 64));
    p5.Byte(13, (safety % 16) * 16 + (units == 0 ? Int(r, "SAFETYDEPTH") : Int(r, "SAFETYDEPTH_M")));
    p5.Byte(14, Flag(r, "DEPTH1ALARM", 2) | Flag(r, "DEPTH2ALARM", 4) | Flag(r, "DEPTH3ALARM", 8) |
                    Flag(r, "EDTALARM", 16));
    p5.Byte(15, Int(r, "DIVESAMPLE"));
    p5.Sum();

    PagePacker p7(write.Table.Pages[7]);
    p7.SixDigits(0, Int(r, "TID1"));
    p7.SixDigits(3, Int(r, "TID2"));
    p7.SixDigits(6, Int(r, "TID3"));
    p7.Byte(9, Flag(r, "TANK1ON", 2) | Flag(r, "TANK2ON", 4) | Flag(r, "TANK3ON", 8));
    p7.DepthPair(10, Int(r, "MAXDEPTH_M"));
    p7.Word(12, Int(r, "TURNPSI"));
    p7.Word(14, Int(r, "ENDPSI"));
    p7.Sum();

    PagePacker p9(write.Table.Pages[9]);
    p9.DepthPair(0, Int(r, "MAXDEPTH1"));
    p9.DepthPair(2, Int(r, "MAXDEPTH2"));
    p9.DepthPair(4, Int(r, "MAXDEPTH3"));
    p9.DepthPair(6, Int(r, "MAXDEPTH1_M"));
    p9.DepthPair(8, Int(r, "MAXDEPTH2_M"));
    p9.DepthPair(10, Int(r, "MAXDEPTH3_M"));
    p9.Word(12, Int(r, "TURNPSI_M"));
    p9.Word(14, Int(r, "ENDPSI_M"));
    p9.Sum();

    write.Sequence = {5, 7, 9};
    write.SetClock = Int(r, "SYSTEMCLOCK") == 1;
    return true;
}

PageWriteResult U_WritePages(Family3Link& link, const SettingsPageTable& table, const QList<int>& sequence) {
    // A read-back after the line needed a resend is taken only when two reads agree.
    SettingsPagesScope settings(link.line().Timing());
    PageWriteResult result;
    const std::atomic<bool>& cancelled = link.flags().Cancelled;
    Global_Functions::WaitSeconds(1.0);
    link.reporter().ShowStatus(615);

    int failures = 0;   // write commands that failed in a row on the current page
    int writes = 0;     // times the current page was sent
    bool mismatch = false;
    int index = 0;
    bool sent = false;  // the current page's data was sent at least once
    // Whatever way the write ends, the caller learns which pages the device holds: those
    // confirmed, and the page it stopped on when a proven read-back finds it stored after
    // all (a lost acknowledge, a read-back that went unanswered).
    auto finish = [&](PageWriteResult& r) -> PageWriteResult& {
        r.Written = sequence.mid(0, index);
        r.NotWritten = sequence.mid(index);
        if (sent && index < sequence.size() && !cancelled) {
            const int page = sequence[index];
            const QByteArray want = table.Pages[page].left(16);
            enum class Held { Yes, No, Unknown };
            const Held held = ReadProven(
                link.line(), cancelled,
                [&] {
                    if (link.LineFailed() || link.ReadPage(page) != WaitEnd::Complete) return Held::Unknown;
                    if (link.IsCheckSumError()) return Held::Unknown;
                    return link.ReplyBuffer().mid(1, 16) == want ? Held::Yes : Held::No;
                },
                [](Held h) { return h != Held::Unknown; }, Held::Unknown);
            r.NotWritten.removeFirst();
            if (held == Held::Yes) r.Written.append(page);
            else if (held == Held::No) r.NotWritten.prepend(page);
            else r.Unknown.append(page);
        }
        r.LineFailed = link.LineFailed();
        return r;
    };
    while (index < sequence.size() && failures <= 3 && !cancelled && !link.LineFailed()) {
        const int page = sequence[index];
        const QByteArray& bytes = table.Pages[page];
        const int mark = link.line().Timing().Doubts();
        if (!link.SendWriteEEPROMCmd(page)) {
            ++failures;
            continue;
        }
        // Its data goes out now, unless the line has already failed: from here on the
        // device may hold it.
        if (!link.LineFailed()) sent = true;
        ++writes;
        // The answer to the data block is not examined: the read-back tells.
        if (!link.SendPageData(bytes.left(16)) && cancelled) break;

        const WaitEnd readBack = link.ReadPage(page);
        if (readBack == WaitEnd::Cancelled) break;
        if (readBack == WaitEnd::GaveUp) {
            result.Messages.append(488);
            // Nothing more can come over a line in error, and a buffer of an earlier
            // reply proves nothing about this page.
            if (link.LineFailed()) return finish(result);
        }
        if (link.IsCheckSumError()) {
            result.Messages.append(487);
            finish(result);
            link.U_Sleep();
            return result;
        }
        mismatch = link.ReplyBuffer().mid(1, 16) != bytes.left(16);
        // The read-back proves the page only as the one answer to its request, on a line
        // quiet after it; else the page is written and read back again.
        if (!mismatch && !link.line().Timing().Proven(link.line(), cancelled, mark)) {
            if (link.LineFailed() || cancelled) break;
            if (writes >= kMaxPageWrites) {
                mismatch = true;
                break;
            }
            continue;
        }
        if (!mismatch) {
            failures = 0;
            writes = 0;
            sent = false;
            ++index;
        } else if (writes >= kMaxPageWrites) {
            break;
        }
    }
    if (mismatch) {
        result.Messages.append(304);
        return finish(result);
    }
    if (index >= sequence.size()) result.Outcome = PageWriteOutcome::Completed;
    return finish(result);
}

}  // namespace devicelink
