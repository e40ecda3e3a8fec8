// The download flow of the transfer window, one for every link family: wake-up, memory
// read, settings and (family 3) raw archive, dive list; then the save batch of the
// ticked dives, each read from the device first where the family keeps its records
// there (families 1 and 2), then checked and converted.
#include "common/globals.h"
#include "common/model_tables.h"
#include "common/texts.h"
#include "devicelink/comm_flows.h"
#include "devicelink/comm_frm.h"
#include "devicelink/link_family_driver.h"
#include "devicelink/settings_family3.h"
#include "devicelink/raw_archive.h"
#include "devicelink/transfer_thread.h"
#include "logstore/log_connection.h"
#include "navigation/lifetime_numbering.h"
#include "navigation/nav_state.h"
#include "platform/command_bar.h"
#include "platform/db.h"
#include "platform/tick_tree_model.h"

#include <QLabel>
#include <QMetaObject>
#include <QStringList>
#include <QPointer>
#include <QTimer>
#include <optional>

namespace devicelink {

using Global_Functions::GetText;

namespace {
constexpr int kNoConverterText = 5101;   // the dive is listed but cannot be saved yet
constexpr int kNotReachedText = 6400;    // the device fell silent before the dive was read
}  // namespace

std::unique_ptr<TransferFlow> TransferFlow::ForMode(CommFrm& frm, int transferMode) {
    switch (transferMode) {
    case CommFrm::kReadSettings: return std::make_unique<ReadSettingsFlow>(frm);
    case CommFrm::kWriteSettings: return std::make_unique<WriteSettingsFlow>(frm);
    case CommFrm::kDownload: return std::make_unique<DownloadFlow>(frm);
    default: return nullptr;
    }
}

// --- The read ----------------------------------------------------------------------------

void DownloadFlow::Start() {
    frm_.wakeUpOK_ = false;
    WakeAndRead(
        [](LinkFamilyDriver& driver, FamilyLinks& links, MemoryImage& image, int) {
            return driver.ReadForDownload(links, image);
        },
        [this](bool woke, const DeviceRead& read) { Read(woke, read); });
}

void DownloadFlow::Read(bool woke, const DeviceRead& read) {
    CommFrm& f = frm_;
    f.wakeUpOK_ = woke;
    if (f.flags_.Cancelled) {
        f.flags_.Busy = false;
        return;
    }
    if (!woke) {
        f.WakeUpFailed();
        return;
    }
    for (const LinkMessage& m : read.Messages) f.Message(m.Text, m.Style, m.Title);
    switch (read.Outcome) {
    case DeviceReadOutcome::Cancelled:
        f.flags_.Busy = false;
        return;
    case DeviceReadOutcome::GaveUp:
        // Pages that were never read must not be listed, converted or archived.
        f.SetProgressVisible(false);
        f.flags_.Busy = false;
        if (read.CloseOnGaveUp) {
            f.CloseSession();
            break;
        }
        return;   // the status line tells what stopped; Close ends the transfer
    case DeviceReadOutcome::Complete:
        f.deviceSerialNo_ = DecodeSerialNo(*f.image_, f.dcModelId_);
        // Settings are saved only from pages that were all read in this transfer.
        if (read.SettingsRead) SaveReadSettings();
        if (read.ArchiveAfterRead) WriteArchive();
        LoadDivesList(read);
        break;
    case DeviceReadOutcome::Empty:
        if (!read.CloseWhenNoDives) {
            f.SetProgressVisible(false);
            f.ShowStatus(QString());
            f.flags_.Busy = false;
            return;
        }
        break;
    }
    if (read.CloseWhenNoDives && read.Outcome != DeviceReadOutcome::GaveUp && f.DiveRowCount() == 0) {
        f.Message(215, 48, 663);
        f.flags_.Busy = false;
        f.CloseSession();
    }
    f.Cmd->SetVisible(QStringLiteral("Start"), false);
    f.ShowStatus(QString());
    f.flags_.Busy = false;
    if (!f.flags_.Cancelled) f.SetAwakeTimer->start();
}

void DownloadFlow::SaveReadSettings() {
    CommFrm& f = frm_;
    try {
        const qint32 serial = f.driver_->SaveSettings(*f.image_, f.dcModelId_, f.firmwareRev_);
        if (serial > 0) f.deviceSerialNo_ = serial;
    } catch (const db::DbError&) {
        f.Message(299, 16, 280);
    }
}

void DownloadFlow::WriteArchive() {
    CommFrm& f = frm_;
    const ArchiveResult a =
        SaveData({f.selectedModelName_, f.dcModelId_, f.deviceSerialNo_, f.firmwareRev_, f.image_.get(), &f.entries_});
    if (!a.Written) f.Message(a.MessageText, 16, 280);
}

void DownloadFlow::LoadDivesList(const DeviceRead& read) {
    CommFrm& f = frm_;
    CommFrm::ListUpdate update(f);
    f.SaveLbl->setText(SaveInstructions());
    f.ShowInstructions(false);
    f.Cmd->SetVisible(QStringLiteral("SelectOpt"), true);
    f.Cmd->SetVisible(QStringLiteral("SaveDives"), true);
    f.DivesModel->Clear();
    DiveListResult list;
    try {
        const DiveListContext context{f.dcModelId_, f.deviceSerialNo_, Globals::UnitFlag, Globals::HourFlag,
                                      f.firmwareRev_};
        list = f.driver_->ListDives(*f.image_, f.entries_, context, read);
    } catch (const db::DbError&) {
        f.Message(299, 16, 280);
        return;
    }
    if (list.Outcome == DiveListOutcome::EmptyDevice) {
        f.Message(429, 64, 663);
        f.ShowInstructions(true);
        return;
    }
    f.ListDives(list.Rows);
    // Entries whose times or pages cannot be right were left out of the list: say so,
    // so that a diver missing a dive knows why.
    if (list.LeftOut > 0) f.ShowStatus(LeftOutNotice(list));
    if (list.YearUnread > 0) f.Message(kYearUnreadText, 48, 663);
}

// --- The save batch ----------------------------------------------------------------------

// One save batch as the transfer thread runs it. The window thread fills it before the
// batch starts and reads it only after the batch has ended; while it runs, the batch
// writes through a connection of its own to the log (the window's connection stays
// the window thread's, which may go on reading the log), and the window hears of each
// dive through queued calls.
struct DownloadFlow::Batch {
    std::unique_ptr<db::Database> log;   // used on the transfer thread only
    std::vector<int> rows;         // dive numbers n of the ticked rows, in list order
    ConvertRequest request;        // all but EntryIndex and LifetimeNo
    DiveConverter* converter = nullptr;
    LinkFamilyDriver* driver = nullptr;
    MemoryImage* image = nullptr;  // families 1 and 2 read each dive's record into it
    DiveEntryTable* entries = nullptr;
    qint32 lifetimeNo = 0;         // NextLifetimeNo
    ArchiveSource archive;

    // Results, read on the window thread after the batch.
    bool cancelled = false;
    bool passedOver = false;
    bool deviceSilent = false;     // a record read went unanswered: the rest were not read
    std::vector<ChosenDive> fates; // what became of each ticked dive, in list order
    qint32 firstDiveId = -1;
    ArchiveResult archived;
    bool renumberFailed = false;
};

void DownloadFlow::SaveSelectedDives() {
    CommFrm& f = frm_;
    if (saving_) return;
    f.Cmd->SetVisible(QStringLiteral("SaveDives"), false);
    f.Cmd->SetVisible(QStringLiteral("SelectOpt"), false);
    f.SetAwakeTimer->stop();
    auto batch = std::make_shared<Batch>();
    {
        CommFrm::ListUpdate update(f);
        for (int i = 0; i < f.DiveRowCount(); ++i) {
            const int n = f.RowKey(i);
            if (n < 1 || n >= 1000 || f.DivesModel->IsDisabled(i) || !f.Ticked(i)) continue;
            batch->rows.push_back(n);
        }
    }
    if (batch->rows.empty()) {
        f.Message(428, 48, 512);
        f.Cmd->SetVisible(QStringLiteral("SaveDives"), true);
        f.Cmd->SetVisible(QStringLiteral("SelectOpt"), true);
        f.SetAwakeTimer->start();
        return;
    }
    {
        // A dive is saved at most once per list.
        CommFrm::ListUpdate update(f);
        for (int n : batch->rows) f.SetDiveDisabled(n, true);
    }

    saving_ = true;
    f.ShowStatus(GetText(516));
    f.ShowProgress(0, int(batch->rows.size()));
    f.SetProgressVisible(true);
    try {
        batch->log = logstore::OpenLogBeside(Global_Functions::OpenLog());
    } catch (const db::DbError&) {
        batch->log.reset();   // no dive can be stored: each row says so
    }
    batch->lifetimeNo = MDI_Module::Nav().DiveLTDRange[1] - 1;
    batch->converter = Converters().Find(f.dcModelId_);
    batch->driver = f.driver_.get();
    batch->image = f.image_.get();
    batch->entries = &f.entries_;
    batch->request = {f.image_.get(), &f.entries_, 0, f.dcModelId_, f.deviceSerialNo_, f.firmwareRev_, 0};
    batch->archive = {f.selectedModelName_, f.dcModelId_, f.deviceSerialNo_, f.firmwareRev_, f.image_.get(),
                      &f.entries_};

    QPointer<CommFrm> window(&f);
    // Runs on the window thread, after what was posted before it.
    auto post = [window](auto show) {
        QMetaObject::invokeMethod(
            window.data(), [window, show] { if (window) show(*window); }, Qt::QueuedConnection);
    };
    const std::atomic<bool>& cancelled = f.flags_.Cancelled;
    f.transfer_->Run(
        [batch, post, &cancelled](TransferLink& t) {
            Batch& b = *batch;
            struct Closing {
                Batch& b;
                ~Closing() { b.log.reset(); }   // closed on the thread that used it
            } closing{b};
            std::optional<Global_Functions::ThreadLog> own;
            if (b.log) own.emplace(*b.log);
            const int total = int(b.rows.size());
            for (int n : b.rows) b.fates.push_back({n, DiveFate::NotReached});
            for (int i = 0; i < total; ++i) {
                // Close is honoured between dives; a dive under way is finished whole.
                if (cancelled) {
                    b.cancelled = true;
                    return;
                }
                const int n = b.rows[size_t(i)];
                DiveFate& fate = b.fates[size_t(i)].fate;
                fate = DiveFate::NotStored;
                DiveIndexEntry& entry = (*b.entries)[size_t(n - 1)];
                if (entry.FirstPage != 0) {
                    // The record comes from the device first where the family keeps it there.
                    const ProfileOutcome profile = b.driver->ReadProfile(
                        t.Links, *b.image, entry,
                        [post, n](int done, int count) {
                            post([n, done, count](CommFrm& f) { f.SetStatusRow(n, ProfileProgressText(done, count)); });
                        });
                    if (profile == ProfileOutcome::Cancelled || cancelled) {
                        b.cancelled = true;
                        return;
                    }
                    if (profile == ProfileOutcome::NoAnswer) {
                        b.deviceSilent = true;
                        fate = DiveFate::NotReadWhole;
                        post([n](CommFrm& f) { f.SetStatusRow(n, GetText(543)); });
                        // The dives after it were never read: none of them waits any more.
                        for (int k = i + 1; k < total; ++k) {
                            const int m = b.rows[size_t(k)];
                            post([m](CommFrm& f) { f.SetStatusRow(m, GetText(kNotReachedText)); });
                        }
                        break;
                    }
                    if (profile == ProfileOutcome::Incomplete) {
                        fate = DiveFate::NotReadWhole;
                        post([n](CommFrm& f) { f.SetStatusRow(n, GetText(543)); });
                    } else if (++b.lifetimeNo; !b.driver->IsValidDive(*b.image, b.request.ModelId, entry)) {
                        fate = DiveFate::NotValid;
                        post([n](CommFrm& f) { f.SetStatusRow(n, GetText(358)); });
                    } else if (!b.converter) {
                        fate = DiveFate::NoConverter;
                        b.passedOver = true;
                        post([n](CommFrm& f) { f.SetStatusRow(n, GetText(kNoConverterText)); });
                    } else {
                        ConvertRequest request = b.request;
                        request.EntryIndex = n - 1;
                        request.LifetimeNo = b.lifetimeNo;
                        ConvertResult result;
                        try {
                            // Without a connection of its own the batch stores nothing.
                            if (b.log) result = b.converter->Convert(request);
                        } catch (const std::exception&) {
                            result = ConvertResult{};
                        }
                        // Stored means committed: only then does the row say so.
                        if (result.Stored) {
                            fate = DiveFate::Saved;
                            Globals::DivesAdded = true;
                            entry.IsSaved = true;
                            if (b.firstDiveId < 0) b.firstDiveId = result.DiveId;
                        }
                        const int status = result.Stored ? 542 : 543;
                        const int message = result.MessageText;
                        post([n, status, message](CommFrm& f) {
                            f.SetStatusRow(n, GetText(status));
                            if (message != 0) f.Message(message, 16, 280);
                        });
                    }
                }
                // The archive and the renumbering after the last dive are the batch's
                // last step: the bar is full only once they are done.
                post([i, total](CommFrm& f) { f.ShowProgress(i + 1, total + 1); });
            }
            if (cancelled) {
                b.cancelled = true;
                return;
            }
            b.archived = SaveData(b.archive);
            try {
                if (b.log) MDI_Module::RenumberLifetimeDives();
            } catch (const db::DbError&) {
                b.renumberFailed = true;
            }
            post([](CommFrm& f) { f.ShowProgress(1, 1); });
        },
        &f, [this, batch] { BatchDone(batch); });
}

QString DownloadLastWords(const std::vector<ChosenDive>& chosen) {
    int saved = 0;
    bool allWithoutConverter = !chosen.empty();
    QStringList notSaved;
    for (const ChosenDive& d : chosen) {
        allWithoutConverter = allWithoutConverter && d.fate == DiveFate::NoConverter;
        int why = 0;
        switch (d.fate) {
        case DiveFate::Saved: ++saved; continue;
        case DiveFate::NotValid: why = 6721; break;
        case DiveFate::NotReadWhole: why = 6722; break;
        case DiveFate::NotStored: why = 6723; break;
        case DiveFate::NotReached: why = 6724; break;
        case DiveFate::NoConverter: why = 6725; break;
        }
        notSaved << GetText(6726).arg(d.row).arg(GetText(why));
    }
    if (notSaved.isEmpty()) return GetText(515);
    // Every dive listed but this model's dives not saved yet: its own words.
    if (allWithoutConverter) return GetText(kNoConverterText);
    return GetText(6720).arg(saved).arg(int(chosen.size())).arg(notSaved.join(GetText(6727)));
}

void DownloadFlow::BatchDone(const std::shared_ptr<Batch>& batch) {
    CommFrm& f = frm_;
    saving_ = false;
    f.SetProgressVisible(false);
    f.DiveSaved(batch->firstDiveId);
    if (batch->cancelled) {
        // The window is closing: nothing is restored, no archive, no renumbering here.
        f.flags_.Busy = false;
        return;
    }
    if (batch->deviceSilent) f.Message(498, 16, 280);
    if (!batch->archived.Written) f.Message(batch->archived.MessageText, 16, 280);
    f.ShowStatus(DownloadLastWords(batch->fates));
    if (batch->renumberFailed) f.Message(299, 16, 280);
    f.Cmd->SetVisible(QStringLiteral("SaveDives"), true);
    f.Cmd->SetVisible(QStringLiteral("SelectOpt"), true);
    if (!f.flags_.Cancelled) f.SetAwakeTimer->start();
}

}  // namespace devicelink
