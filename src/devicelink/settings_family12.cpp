#include "devicelink/settings_family12.h"
#include "devicelink/bcd.h"
#include "devicelink/link_family1.h"
#include "devicelink/link_family2.h"

#include "common/globals.h"
#include "common/model_tables.h"
#include "common/registry_files_shell.h"
#include "common/units.h"
#include "devicelink/settings_family3.h"
#include "navigation/nav_state.h"
#include "platform/db.h"

#include <algorithm>

namespace devicelink {

namespace {

int B(const QByteArray& p, int k) { return k < p.size() ? quint8(p[k]) : 0; }
int ToBcd(int v) { return ((v / 10) % 10) << 4 | (v % 10); }
int Col(const SettingsColumns& row, const char* name) {
    const auto it = row.find(QString::fromLatin1(name));
    return it == row.end() ? 0 : it->second;
}
constexpr int kSettingsPage5 = 5;
bool TurnPsiInRange(int v) { return v >= 1000 && v <= 3000; }
// What the saver stores for a turn pressure outside 1000-3000 (off, or a value of its own).
constexpr int kTurnPsiAsRead = 10000;

// The end of a family-1 or -2 write of settings page 5: the page is read back on a proven
// line (the one answer to the one request, quiet after it) and the result tells what the
// device holds. acked: the device confirmed the write; mayHold: the write may have reached
// the page (else the device still holds the page as it was). Only a proven read-back equal
// to what was sent makes the write complete; one that differs is "not written"; when none
// can be had (the line went, no proof), the page may or may not be held.
constexpr int kReadBackTries = 4;

template <class ReadPage>
PageWriteResult Page5WriteResult(Family12Link& link, const QByteArray& page, bool acked, bool mayHold,
                                    ReadPage readPage) {
    PageWriteResult r;
    enum class Held { Yes, No, Unknown };
    Held held = Held::No;
    QByteArray asHeld;
    if (mayHold) {
        held = ReadProven(
            link.line(), link.flags().Cancelled,
            [&] {
                // A reply whose sum is wrong (a stray byte taken for its lead, a lost byte)
                // is asked for again, as a log read does.
                for (int attempt = 0; attempt < kReadBackTries; ++attempt) {
                    if (link.LineFailed() || link.flags().Cancelled || readPage() != WaitEnd::Complete)
                        return Held::Unknown;
                    if (link.IsCheckSumError()) continue;
                    asHeld = link.ReplyBuffer().mid(1, 17);
                    return asHeld.left(16) == page.left(16) ? Held::Yes : Held::No;
                }
                return Held::Unknown;
            },
            [](Held h) { return h != Held::Unknown; }, Held::Unknown);
    }
    if (held == Held::Yes) r.Written = {5};
    else if (held == Held::No) r.NotWritten = {5};
    else r.Unknown = {5};
    if (held == Held::Yes && acked) r.Outcome = PageWriteOutcome::Completed;
    // The device does not hold what was sent.
    if (held == Held::No) r.Messages.append(304);
    if (held == Held::No && asHeld.size() == 17) r.HeldInstead = asHeld;
    r.LineFailed = link.LineFailed();
    return r;
}

}  // namespace

bool IsFamily2SettingsModel(int modelId) {
    return modelId == 6674 || modelId == 6675 || modelId == 6676 || modelId == 6782;
}

SettingsColumns DecodeSettingsPage5(const QByteArray& p, int modelId) {
    SettingsColumns c;
    const bool f2 = IsFamily2SettingsModel(modelId);
    c["MAXDEPTH"] = std::min((B(p, 0) >> 4) + B(p, 1) * 16, 330);
    c["EDT"] = FromBcd(B(p, 2)) + (B(p, 3) & 0x0F) * 100;
    const int turn = B(p, 5) * 256 + B(p, 4);
    c["TURNPSI"] = TurnPsiInRange(turn) ? turn : 10000;
    const int end = B(p, 7) * 256 + B(p, 6);
    c["ENDPSI"] = end > 3000 ? 300 : end;
    const int f = B(p, 8);
    auto bit = [f](int k) { return (f >> k) & 1; };
    if (f2) {
        c["WATER"] = bit(2), c["HOUR"] = bit(4), c["AUDIBLEALARM"] = bit(5), c["FO2"] = bit(6), c["UNITS"] = bit(7);
        c["GAUGE"] = 0, c["CONSERVE"] = 0, c["RECEIVER"] = 0;
    } else {
        c["HOUR"] = bit(0), c["AUDIBLEALARM"] = bit(1), c["RECEIVER"] = bit(2), c["UNITS"] = bit(3);
        c["FO2"] = bit(4), c["GAUGE"] = bit(5), c["CONSERVE"] = bit(6), c["WATER"] = bit(7);
    }
    c["MAXNIBG"] = std::min<int>(B(p, 9) & 0x0F, Global_Functions::GetMaxTLBG(modelId));
    if (modelId == 6590 || modelId == 6669) c["MAXATRBG"] = B(p, 13) & 0x0F;
    c["DTR"] = FromBcd(B(p, 10));
    c["PO2"] = B(p, 11);
    c["BACKLIGHT"] = std::min(modelId == 6782 ? B(p, 12) / 5 : B(p, 12), 2);
    c["SAFETYTIME"] = B(p, 13) & 0x0F;
    c["SAFETYDEPTH"] = B(p, 13) >> 4;
    c["DIVESAMPLE"] = B(p, 15) <= 6 ? B(p, 15) : 0;
    return c;
}

QByteArray PackFamily2Page5(const SettingsColumns& row, const QByteArray& asRead) {
    QByteArray p = asRead.left(16).leftJustified(16, '\0', true);
    const int maxDepth = Col(row, "MAXDEPTH");
    const int edt = Col(row, "EDT");
    p[0] = char((maxDepth * 16) % 256);
    p[1] = char(((maxDepth * 16) / 256) & 0xFF);
    p[2] = char(((edt % 100) / 10) * 16 + edt % 10);
    p[3] = char((edt / 100) & 0xFF);
    p[8] = char((B(asRead, 8) & 0x03) | 0x08 | Col(row, "WATER") * 4 | Col(row, "HOUR") * 16 |
                Col(row, "AUDIBLEALARM") * 32 | Col(row, "FO2") * 64 | Col(row, "UNITS") * 128);
    p[9] = char(Col(row, "MAXNIBG") & 0xFF);
    p[10] = char(ToBcd(Col(row, "DTR")));   // read as BCD: written as BCD
    p[11] = char(Col(row, "PO2") & 0xFF);
    p[12] = char((Col(row, "BACKLIGHT") * 5) & 0xFF);
    p[15] = char(Col(row, "DIVESAMPLE") & 0xFF);
    return p;
}

QByteArray Family2PageWriteCommand(const QByteArray& page16) {
    QByteArray c = QByteArray::fromRawData("\x40\x05\x00", 3) + page16.left(16);
    unsigned sum = 0;
    for (char b : page16.left(16)) sum += quint8(b);
    c.append(char(sum & 0xFF));
    return c;
}

std::array<quint8, 32> PackFamily1Nibbles(const SettingsColumns& row, const QByteArray& asRead, int modelId) {
    std::array<quint8, 32> n{};
    for (int k = 0; k < 16; ++k) {
        n[size_t(2 * k)] = quint8(B(asRead, k) & 0x0F);
        n[size_t(2 * k + 1)] = quint8(B(asRead, k) >> 4);
    }
    auto byte = [&n](int k, int v) {
        n[size_t(2 * k)] = quint8(v & 0x0F);
        n[size_t(2 * k + 1)] = quint8((v >> 4) & 0x0F);
    };
    const int maxDepth = Col(row, "MAXDEPTH");
    const int edt = Col(row, "EDT");
    n[0] = 0;
    n[1] = quint8(maxDepth & 0x0F);
    n[2] = quint8((maxDepth / 16) & 0x0F);
    n[3] = quint8((maxDepth / 256) & 0x0F);
    n[4] = quint8(edt % 10);
    n[5] = quint8((edt % 100) / 10);
    n[6] = quint8((edt / 100) & 0x0F);
    if (modelId == 6585) {
        for (int k = 4; k <= 7; ++k) byte(k, 0);
    } else {
        // The row's value goes to the device, "off" (0) included; the saver's mark for a
        // value it could not show leaves the device's bytes as they were read.
        const int turn = Col(row, "TURNPSI");
        if (turn != kTurnPsiAsRead && turn >= 0 && turn <= 0xFFFF) byte(4, turn % 256), byte(5, turn / 256);
        const int end = Col(row, "ENDPSI");
        byte(6, end % 256), byte(7, (end / 256) & 0xFF);
    }
    byte(8, Col(row, "HOUR") | Col(row, "AUDIBLEALARM") * 2 | Col(row, "UNITS") * 8 | Col(row, "FO2") * 16 |
                Col(row, "GAUGE") * 32 | Col(row, "WATER") * 128);
    n[18] = quint8(Col(row, "MAXNIBG") & 0x0F);
    n[19] = 0;
    n[20] = quint8(Col(row, "DTR") % 10);
    n[21] = quint8((Col(row, "DTR") / 10) & 0x0F);
    byte(11, Col(row, "PO2"));
    byte(12, Col(row, "BACKLIGHT"));
    n[26] = quint8(Col(row, "MAXATRBG") & 0x0F);   // n[27]: SAFETYDEPTH kept as read
    byte(15, Col(row, "DIVESAMPLE"));
    return n;
}

QByteArray Family1PageOfNibbles(const std::array<quint8, 32>& nibbles) {
    QByteArray page(16, '\0');
    for (int k = 0; k < 16; ++k) page[k] = char((nibbles[size_t(2 * k)] & 0x0F) | (nibbles[size_t(2 * k + 1)] & 0x0F) << 4);
    return page;
}

PageWriteResult WriteSettingsPage5Family2(Family2Link& link, const QByteArray& page16) {
    const bool acked = link.Sorn_WritePage5(page16);
    if (link.flags().Cancelled) return {};
    // The packet goes out whole, resent whole: once sent, the device may hold it.
    return Page5WriteResult(link, page16, acked, true,
                            [&link] { return link.ReadPage(5, Family2Link::kLogPageResendMs); });
}

PageWriteResult WriteSettingsPage5Family1(Family1Link& link, const std::array<quint8, 32>& nibbles) {
    const Family1Link::SettingsWrite w = link.WriteSettingsNibbles(nibbles);
    if (w == Family1Link::SettingsWrite::Cancelled) return {};
    // The nibbles go into the device's RAM; only the store puts them into the page.
    return Page5WriteResult(link, Family1PageOfNibbles(nibbles), w == Family1Link::SettingsWrite::Stored,
                            w != Family1Link::SettingsWrite::NotStored, [&link] { return link.ReadPage(5); });
}

qint32 SaveSettingsFamily12(const MemoryImage& image, int modelId, const QString& firmwareRev) {
    const qint32 serial = DecodeSerialNo(image, modelId);
    if (serial <= 0) return serial;
    const SettingsColumns c = DecodeSettingsPage5(image.Page(kSettingsPage5).left(16), modelId);

    db::Database& log = Global_Functions::OpenLog();
    db::Transaction transaction(log);
    auto rs = log.OpenRecordset(QStringLiteral("SELECT * FROM DC_SETTINGS WHERE DCID = ? AND DCSERIALNO = ?"),
                                db::RecordsetType::Dynaset, {modelId, serial});
    if (rs->IsEOF()) {
        rs->AddNew();
        rs->SetField(QStringLiteral("DCID"), modelId);
        rs->SetField(QStringLiteral("DCSERIALNO"), serial);
    } else {
        rs->Edit();
    }
    rs->SetField(QStringLiteral("FIRMWAREREV"), firmwareRev);
    rs->SetField(QStringLiteral("ALTTIME"), 0);
    for (const auto& [column, value] : c) rs->SetField(column, value);
    rs->Update();
    transaction.Commit();

    Globals::UnitFlag = Global_Functions::InvertSettingFlag(c.at(QStringLiteral("UNITS")));
    Globals::HourFlag = Global_Functions::InvertSettingFlag(c.at(QStringLiteral("HOUR")));
    MDI_Module::Nav().DateFlag = Globals::UnitFlag;
    return serial;
}

bool ReadSettingsRow(int modelId, qint32 serialNo, SettingsColumns& row, bool& setClock) {
    db::Database& log = Global_Functions::OpenLog();
    auto rs = log.OpenRecordset(QStringLiteral("SELECT * FROM DC_SETTINGS WHERE DCID = ? AND DCSERIALNO = ?"),
                                db::RecordsetType::Dynaset, {modelId, serialNo});
    if (rs->IsEOF()) return false;
    row.clear();
    for (const char* column : {"MAXDEPTH", "EDT", "TURNPSI", "ENDPSI", "WATER", "HOUR", "AUDIBLEALARM", "FO2",
                               "UNITS", "GAUGE", "RECEIVER", "CONSERVE", "MAXNIBG", "MAXATRBG", "DTR", "PO2",
                               "BACKLIGHT", "SAFETYTIME", "SAFETYDEPTH", "DIVESAMPLE"})
        row[QString::fromLatin1(column)] = rs->Field(QString::fromLatin1(column)).toInt();
    setClock = rs->Field(QStringLiteral("SYSTEMCLOCK")).toInt() == 1;
    return true;
}

}  // namespace devicelink
