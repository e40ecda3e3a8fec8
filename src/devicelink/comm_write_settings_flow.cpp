// The settings write of the transfer window: after the settings read, the settings
// form's staging row goes into the device's row, is packed into the settings pages and
// written (family 3 page by page with read-back, family 2 page 5 whole, family 1 page 5
// nibble by nibble and stored in the EEPROM); the clock is set when the row asks for it.
#include "common/globals.h"
#include "common/model_tables.h"
#include "common/texts.h"
#include "devicelink/comm_flows.h"
#include "devicelink/comm_frm.h"
#include "devicelink/settings_family12.h"
#include "devicelink/settings_family3.h"
#include "devicelink/settings_four_tank.h"
#include "devicelink/settings_rundo.h"
#include "devicelink/settings_wrist.h"
#include "devicelink/transfer_thread.h"
#include "platform/clock.h"
#include "platform/db.h"
#include "platform/dialogs.h"

#include <QStringList>

namespace devicelink {

using Global_Functions::GetText;

namespace {

constexpr int kNoSerialText = 5103;        // the device gave no serial number: nothing written
constexpr int kSettingsMissingText = 6942; // the model's settings to write are missing: nothing written
constexpr int kWriteStoppedText = 5350;    // the write did not finish
constexpr int kPagesWrittenText = 5351;
constexpr int kPagesNotWrittenText = 5352;
constexpr int kNoPagesText = 5353;
constexpr int kPagesUnknownText = 6728;    // pages the device may or may not hold
constexpr int kCableText = 579;            // the line went: check the cable
constexpr int kOutOfRangeText = 5354;      // a stored value does not fit: nothing written
constexpr int kOtherDeviceText = 5501;     // the settings were edited for another device of the model

// The family-3 packer of the model: the base models, the Rundo models, the four-tank
// model, and the wrist layout for every other model ID.
bool PackSettings(const MemoryImage& image, int modelId, qint32 serialNo, SettingsWrite& write) {
    if (IsBaseSettingsModel(modelId)) return U_PackSettings(image, modelId, serialNo, write);
    if (IsFourTankSettingsModel(modelId)) return U_PackSettings_4T(image, modelId, serialNo, write);
    if (IsRundoSettingsModel(modelId)) return Rundo_PackSettings(image, modelId, serialNo, write);
    return Watch_PackSettings(image, modelId, serialNo, write);
}

// The end message of a finished settings write.
int WriteDoneMessage(int modelId) { return IsBaseSettingsModel(modelId) ? 591 : 588; }

QString PageList(const QList<int>& pages) {
    if (pages.isEmpty()) return GetText(kNoPagesText);
    QStringList out;
    for (int p : pages) out << QString::number(p);
    return out.join(QStringLiteral(", "));
}

}  // namespace

QString SettingsWriteFailureText(const PageWriteResult& pages) {
    QString text = GetText(kWriteStoppedText) + QStringLiteral("\n") + GetText(kPagesWrittenText) + QLatin1Char(' ') +
                   PageList(pages.Written) + QStringLiteral("\n") + GetText(kPagesNotWrittenText) + QLatin1Char(' ') +
                   PageList(pages.NotWritten);
    if (!pages.Unknown.isEmpty())
        text += QStringLiteral("\n") + GetText(kPagesUnknownText) + QLatin1Char(' ') + PageList(pages.Unknown);
    return text;
}

void WriteSettingsFlow::SettingsStored() {
    CommFrm& f = frm_;
    // The staging row is kept per model: settings edited for one device go into another
    // device of that model only when the diver says so.
    const qint32 connected = DecodeSerialNo(*f.image_, f.dcModelId_);
    if (Globals::StagingSerialNo > 0 && connected > 0 && connected != Globals::StagingSerialNo) {
        const QString question = GetText(kOtherDeviceText)
                                     .arg(QString::number(Globals::StagingSerialNo), QString::number(connected));
        // Yes overwrites the connected device's own settings: the box starts on No.
        if (f.Message(question, platform::StyleStartingOn(52, platform::MsgAnswer::No), 280) != 6) {
            f.CloseSession();
            return;
        }
    }
    rowBefore_.clear();
    if (connected > 0) {
        try {
            auto rs = Global_Functions::OpenLog().OpenRecordset(
                QStringLiteral("SELECT * FROM DC_SETTINGS WHERE DCID = ? AND DCSERIALNO = ?"),
                db::RecordsetType::Snapshot, {f.dcModelId_, connected});
            for (int i = 0; !rs->IsEOF() && i < rs->FieldCount(); ++i)
                rowBefore_.emplace_back(rs->FieldName(i), rs->Field(i));
        } catch (const db::DbError&) {
            rowBefore_.clear();
        }
    }
    qint32 serial = 0;
    const UpdateOutcome update = UpdateSettings(*f.image_, f.dcModelId_, f.firmwareRev_, serial);
    f.deviceSerialNo_ = serial;
    auto write = std::make_shared<SettingsWrite>();
    bool packed = false;
    switch (update) {
    case UpdateOutcome::NoSerial:
        f.Message(kNoSerialText, 16, 280);
        break;
    case UpdateOutcome::StagingMissing:
        f.Message(GetText(kSettingsMissingText).arg(f.selectedModelName_), 16, 280);
        break;
    case UpdateOutcome::Failed:
        f.Message(299, 16, 280);
        break;
    case UpdateOutcome::Updated:
        if (f.linkFamily_ != 3) {
            WriteFamily12();
            return;
        }
        try {
            packed = PackSettings(*f.image_, f.dcModelId_, f.deviceSerialNo_, *write);
        } catch (const db::DbError&) {
        }
        if (packed) break;
        if (!write->OutOfRange.isEmpty())
            f.Message(GetText(kOutOfRangeText) + QStringLiteral("\n") + write->OutOfRange, 16, 280);
        else
            f.Message(299, 16, 280);
        break;
    }
    if (!packed) {
        f.CloseSession();
        return;
    }

    const ClockSettings clock{Globals::SetDCClock, Globals::DCClockDate, Globals::DCClockTime, write->ClockAltTime,
                              write->ClockReserved3};
    struct Outcome {
        PageWriteResult pages;
        ClockOutcome clock = ClockOutcome::Cancelled;
    };
    auto out = std::make_shared<Outcome>();
    f.transfer_->Run(
        [out, write, clock](TransferLink& t) {
            out->pages = U_WritePages(t.Link, write->Table, write->Sequence);
            if (out->pages.Outcome == PageWriteOutcome::Completed && write->SetClock)
                out->clock = t.Link.U_SetDateTime(clock);
        },
        &f, [this, out, write] { Written(out->pages, out->clock, write->SetClock, write->Table); });
}

void WriteSettingsFlow::WriteFamily12() {
    CommFrm& f = frm_;
    SettingsColumns row;
    bool setClock = false;
    bool found = false;
    try {
        found = ReadSettingsRow(f.dcModelId_, f.deviceSerialNo_, row, setClock);
    } catch (const db::DbError&) {
    }
    if (!found) {
        f.Message(299, 16, 280);
        f.CloseSession();
        return;
    }
    // The page as the device sent it in this transfer: what the row does not set goes
    // back unchanged.
    const QByteArray asRead = f.image_->Page(5).left(16);
    const QString date = Globals::DCClockDate;
    const QString time = Globals::DCClockTime;
    struct Outcome {
        PageWriteResult pages;
        bool clockFailed = false;
    };
    auto out = std::make_shared<Outcome>();
    const int family = f.linkFamily_;
    const int model = f.dcModelId_;
    // The page the device holds once the write went through: what the writer sends.
    const std::array<quint8, 32> nibbles = PackFamily1Nibbles(row, asRead, model);
    const QByteArray page = family == 2 ? PackFamily2Page5(row, asRead) : Family1PageOfNibbles(nibbles);
    // As a read brings it into the image: the 16 bytes and their sum.
    unsigned sum = 0;
    for (char b : page) sum += quint8(b);
    SettingsPageTable table;
    table.Pages[5] = page + QByteArray(1, char(sum & 0xFF));
    f.transfer_->Run(
        [out, page, nibbles, family, setClock, date, time](TransferLink& t) {
            if (family == 2) {
                out->pages = WriteSettingsPage5Family2(t.Sorn, page);
                if (t.Sorn.flags().Cancelled) return;
                if (out->pages.Outcome == PageWriteOutcome::Completed && setClock) t.Sorn.Sorn_SetDateTime(date, time);
                return;
            }
            if (setClock) {
                out->clockFailed = t.One.SetDateTime(date, time) == Family1Clock::Failed;
                if (t.One.flags().Cancelled) return;
                platform::Clock::Current().SleepMs(1000);
            }
            out->pages = WriteSettingsPage5Family1(t.One, nibbles);
        },
        &f,
        [this, out, family, table] {
            CommFrm& w = frm_;
            if (w.flags_.Cancelled) return;
            // A clock or a page the device never confirmed is told as a failure.
            if (out->clockFailed) w.Message(526, 16, 280);
            const PageWriteResult& pages = out->pages;
            if (pages.Outcome != PageWriteOutcome::Completed) {
                if (!pages.HeldInstead.isEmpty()) {
                    // The device holds a page other than the one sent: the row follows it.
                    SettingsPageTable held;
                    held.Pages[5] = pages.HeldInstead;
                    KeepWhatDeviceHolds({5}, held);
                } else {
                    KeepWhatDeviceHolds(pages.Written, table);
                }
                w.ShowStatus(GetText(kWriteStoppedText));
                for (int text : pages.Messages) w.Message(text, 16, 280);
                if (pages.LineFailed) w.Message(kCableText, 16, 280);
                w.Message(SettingsWriteFailureText(pages), 16, 280);
                // Family 2 leaves the window open for another try.
                if (family == 2) return;
            } else {
                w.ShowStatus(GetText(613));
            }
            Globals::CurrentSerialNo = pages.Outcome == PageWriteOutcome::Completed ? w.deviceSerialNo_ : 0;
            w.CloseSession();
        });
}

void WriteSettingsFlow::RestoreDeviceRow() {
    CommFrm& f = frm_;
    if (rowBefore_.empty()) return;
    try {
        auto rs = Global_Functions::OpenLog().OpenRecordset(
            QStringLiteral("SELECT * FROM DC_SETTINGS WHERE DCID = ? AND DCSERIALNO = ?"), db::RecordsetType::Dynaset,
            {f.dcModelId_, f.deviceSerialNo_});
        if (rs->IsEOF()) return;
        rs->Edit();
        for (const auto& [name, value] : rowBefore_)
            if (rs->Field(name) != value) rs->SetField(name, value);
        rs->Update();
    } catch (const db::DbError&) {
        f.Message(299, 16, 280);
    }
}

void WriteSettingsFlow::KeepWhatDeviceHolds(const QList<int>& confirmed, const SettingsPageTable& table) {
    CommFrm& f = frm_;
    RestoreDeviceRow();
    if (confirmed.isEmpty()) return;
    // The pages as the device now holds them, decoded by the same saver as a read.
    MemoryImage held = *f.image_;
    for (int page : confirmed) held.StorePage(page, table.Pages[size_t(page)]);
    try {
        f.driver_->SaveSettings(held, f.dcModelId_, f.firmwareRev_);
    } catch (const db::DbError&) {
        f.Message(299, 16, 280);
    }
}

void WriteSettingsFlow::Written(const PageWriteResult& pages, ClockOutcome clock, bool clockAsked,
                                const SettingsPageTable& table) {
    CommFrm& f = frm_;
    for (int text : pages.Messages) f.Message(text, 16, 280);
    if (pages.Outcome != PageWriteOutcome::Completed) {
        KeepWhatDeviceHolds(pages.Written, table);
        // Whatever stopped it, a write that did not finish is told as a failure, with the
        // pages the device has and has not taken: its settings may now be mixed.
        f.ShowStatus(GetText(kWriteStoppedText));
        // A port that went is told as such: the cable.
        if (pages.LineFailed) f.Message(kCableText, 16, 280);
        f.Message(SettingsWriteFailureText(pages), 16, 280);
        f.CloseSession();
        return;
    }
    if (clockAsked && clock == ClockOutcome::Failed) f.Message(526, 16, 280);
    f.ShowStatus(GetText(613));
    Globals::CurrentSerialNo = f.deviceSerialNo_;
    // The end message tells of a write that went through, clock included.
    if (!f.flags_.Cancelled && (!clockAsked || clock == ClockOutcome::Set))
        f.Message(WriteDoneMessage(f.dcModelId_), 64, 514);
    f.CloseSession();
}

}  // namespace devicelink
