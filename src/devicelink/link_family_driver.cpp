/*
 * Lets one transfer flow serve three link families by turning each link's own result enums into
 * shared outcomes plus numbered messages. A download wakes the device, reads memory and index into
 * the image, lists the dives from that image, then asks for each profile; family 3 has nothing
 * left to fetch at that last step. The drivers hold no fields, so everything passes through the
 * links, the image and the returned structs. The DeviceRead of a download must reach ListDives,
 * because family 1 takes its dive years from it. Outcome starts as GaveUp, so a branch that sets
 * nothing reports a read that failed.
 */
#include "devicelink/link_family_driver.h"

#include "common/texts.h"
#include "devicelink/dive_list_family2.h"
#include "devicelink/dive_list_wrist.h"
#include "devicelink/settings_family12.h"
#include "devicelink/settings_family3.h"
#include "devicelink/settings_four_tank.h"
#include "devicelink/settings_rundo.h"
#include "devicelink/settings_wrist.h"
#include "devicelink/link_family1.h"
#include "devicelink/link_family2.h"
#include "devicelink/link_family3.h"
#include "platform/clock.h"

namespace devicelink {

namespace {

// The transferMode value that means a download. ReadForDownload passes it to the log reads of
// families 1 and 2, where it selects the message and, for family 1, whether gaps are tolerated.
constexpr int kDownload = 3;

// --- Family 3 --------------------------------------------------------------------------------

class Family3Driver : public LinkFamilyDriver {
public:
    int Family() const override { return 3; }

    void SendPresence(FamilyLinks& t) override { t.Link.SendPresenceByte(); }
    // U_Sleep clears Cancelled before it sends, so a flow that still has to notice the cancel must
    // have ended before this call.
    void Sleep(FamilyLinks& t) override { t.Link.U_Sleep(); }
    // The returned false, which means an exchange was running and nothing was sent, is dropped: a
    // skipped tick needs no handling.
    void KeepAwake(FamilyLinks& t) override { t.Link.U_KeepAwake(); }

    // Matches the device by model number alone; the expected name and the transfer mode are
    // unused. No message box is queued on failure, since the link has already shown its status
    // texts. FirmwareRev is copied even then and holds the last accepted revision, or two blanks
    // if there was none.
    WakeResult WakeUp(FamilyLinks& t, int modelId, const QString&, int) override {
        WakeResult w;
        w.Woke = t.Link.U_WakeUpRead(modelId);
        w.FirmwareRev = t.Link.CurrentFirmwareRev();
        return w;
    }

    // Reads the whole memory in one go. The three window rules are set before the read, so they
    // stand for every outcome, including a cancel.
    DeviceRead ReadForDownload(FamilyLinks& t, MemoryImage& image) override {
        DeviceRead r;
        r.CloseOnGaveUp = true;
        r.CloseWhenNoDives = true;
        r.ArchiveAfterRead = true;
        const MemoryReadResult read = ReadAllMemory(t.Link, image);
        switch (read.Outcome) {
        case MemoryReadOutcome::Complete:
            r.Outcome = DeviceReadOutcome::Complete;
            // Set for a complete read only, as this flag is what permits the settings to be saved.
            r.SettingsRead = true;
            r.Messages.append({read.DoneMessageText, 64, 233});
            break;
        case MemoryReadOutcome::Empty:
            r.Outcome = DeviceReadOutcome::Empty;
            r.Messages.append({read.DoneMessageText, 64, 233});
            break;
        case MemoryReadOutcome::GaveUp:
            // Pages that were never read must not be listed, converted or archived.
            r.Outcome = DeviceReadOutcome::GaveUp;
            r.Messages.append({237, 16, 280});
            break;
        case MemoryReadOutcome::Cancelled:
            r.Outcome = DeviceReadOutcome::Cancelled;
            break;
        }
        return r;
    }

    DeviceRead ReadSettings(FamilyLinks& t, MemoryImage& image, int) override {
        DeviceRead r;
        r.CloseOnGaveUp = true;
        const SettingsReadOutcome read = U_ReadDCSettings(t.Link, image);
        // The pause comes before the test of Cancelled, so a cancel that arrives during this half
        // second still counts, and it wins even over a read that succeeded.
        platform::Clock::Current().SleepMs(500);
        if (t.Link.flags().Cancelled) {
            r.Outcome = DeviceReadOutcome::Cancelled;
        } else if (read == SettingsReadOutcome::Read) {
            r.Outcome = DeviceReadOutcome::Complete;
            r.SettingsRead = true;
        } else {
            // Outcome keeps its initial GaveUp here, which together with CloseOnGaveUp closes the
            // window after the message.
            r.Messages.append({501, 16, 280});
        }
        return r;
    }

    ProfileOutcome ReadProfile(FamilyLinks&, MemoryImage&, const DiveIndexEntry&,
                               const std::function<void(int, int)>&) override {
        return ProfileOutcome::Read;   // the whole memory is in the image
    }

    // Picks the saver by model, first match wins: four-tank, then Rundo, then base. A model that
    // none of the three tests claims goes to Watch_SaveSettings, so a new model needs its own test
    // above that line.
    qint32 SaveSettings(const MemoryImage& image, int modelId, const QString& firmwareRev) override {
        if (IsFourTankSettingsModel(modelId)) return U_SaveSettings_4T(image, modelId, firmwareRev);
        if (IsRundoSettingsModel(modelId)) return Rundo_SaveSettings(image, modelId, firmwareRev);
        if (IsBaseSettingsModel(modelId)) return U_SaveSettings(image, modelId, firmwareRev);
        return Watch_SaveSettings(image, modelId, firmwareRev);
    }

    DiveListResult ListDives(const MemoryImage& image, DiveEntryTable& entries, const DiveListContext& context,
                             const DeviceRead&) override {
        // The list builder is shared; Watch_AddToDivesList is handed in as the function it uses
        // for adding entries.
        return U_LoadDivesList(image, entries, context, &Watch_AddToDivesList);
    }

    bool IsValidDive(const MemoryImage&, int, const DiveIndexEntry&) const override { return true; }
};

// --- Families 1 and 2: what they share ----------------------------------------------------------

class Family12Driver : public LinkFamilyDriver {
public:
    qint32 SaveSettings(const MemoryImage& image, int modelId, const QString& firmwareRev) override {
        return SaveSettingsFamily12(image, modelId, firmwareRev);
    }

    bool IsValidDive(const MemoryImage& image, int modelId, const DiveIndexEntry& entry) const override {
        // The namespace must be written out: inside the class the plain name finds this
        // three-parameter member, which hides the free function. Family() is virtual and supplies
        // 1 or 2 from the concrete driver.
        return devicelink::IsValidDive(image, Family(), modelId, entry.LastPage);
    }

protected:
    // Builds the wake result for both families. Only 362 and 573 queue a box, each with its own
    // title; the callers pass 0 for every other result, which queues nothing.
    static WakeResult Woken(bool woke, const QString& modelName, const QString& rev, int messageText) {
        WakeResult w;
        w.Woke = woke;
        w.DeviceModelName = modelName;
        w.FirmwareRev = rev;
        if (messageText == 362) w.Messages.append({362, 16, 280});
        if (messageText == 573) w.Messages.append({573, 16, 605});
        return w;
    }
};

// --- Family 2 ----------------------------------------------------------------------------------

class Family2Driver : public Family12Driver {
public:
    int Family() const override { return 2; }

    void SendPresence(FamilyLinks& t) override { t.Sorn.SendPresenceByte(); }
    void Sleep(FamilyLinks& t) override { t.Sorn.Sorn_Sleep(); }
    void KeepAwake(FamilyLinks& t) override { t.Sorn.Sorn_KeepAwake(); }

    WakeResult WakeUp(FamilyLinks& t, int, const QString& expectedModelName, int transferMode) override {
        const Family2Wake wake = t.Sorn.Sorn_WakeUpRead(expectedModelName, transferMode);
        const int message = wake == Family2Wake::Unknown ? 362 : wake == Family2Wake::OtherModel ? 573 : 0;
        return Woken(wake == Family2Wake::Accepted, t.Sorn.DeviceModelName(), t.Sorn.CurrentFirmwareRev(), message);
    }

    // The index is read only after a complete log read; any other outcome goes back unchanged with
    // its messages. If the index gets no answer, the outcome stays Complete and message 504 goes
    // along with it.
    DeviceRead ReadForDownload(FamilyLinks& t, MemoryImage& image) override {
        DeviceRead r = ReadLog(t, image, kDownload);
        if (r.Outcome != DeviceReadOutcome::Complete) return r;
        switch (Sorn_ReadDivesIndex(t.Sorn, image)) {
        case IndexReadOutcome::Cancelled:
            r.Outcome = DeviceReadOutcome::Cancelled;
            break;
        case IndexReadOutcome::NoAnswer:
            // The list is still built from the index pages that came.
            r.Messages.append({504, 16, 280});
            break;
        case IndexReadOutcome::Read:
            break;
        }
        return r;
    }

    DeviceRead ReadSettings(FamilyLinks& t, MemoryImage& image, int transferMode) override {
        return ReadLog(t, image, transferMode);
    }

    ProfileOutcome ReadProfile(FamilyLinks& t, MemoryImage& image, const DiveIndexEntry& entry,
                               const std::function<void(int, int)>& progress) override {
        switch (Sorn_ReadProfile(t.Sorn, image, entry.FirstPage, entry.LastPage, progress)) {
        case ProfileReadOutcome::Read: return ProfileOutcome::Read;
        case ProfileReadOutcome::Incomplete: return ProfileOutcome::Incomplete;
        case ProfileReadOutcome::NoAnswer: return ProfileOutcome::NoAnswer;
        // Leaves the switch for the return below, which also gives every path out of the function
        // a value.
        case ProfileReadOutcome::Cancelled: break;
        }
        return ProfileOutcome::Cancelled;
    }

    DiveListResult ListDives(const MemoryImage& image, DiveEntryTable& entries, const DiveListContext& context,
                             const DeviceRead&) override {
        return Sorn_LoadDivesList(image, entries, context);
    }

private:
    // Serves both the download and the settings read. NoAnswer and ChecksumGaveUp add only a
    // message and leave Outcome at GaveUp and SettingsRead false, so nothing from a partial read
    // is saved.
    static DeviceRead ReadLog(FamilyLinks& t, MemoryImage& image, int transferMode) {
        DeviceRead r;
        const bool download = transferMode == kDownload;
        switch (t.Sorn.Sorn_ReadLog(image, transferMode)) {
        case Family2LogRead::Read:
            r.Outcome = DeviceReadOutcome::Complete;
            r.SettingsRead = true;
            break;
        case Family2LogRead::Empty:
            r.Outcome = DeviceReadOutcome::Empty;
            r.Messages.append({430, 64, 663});
            break;
        case Family2LogRead::NoAnswer:
            r.Messages.append({579, 16, 280});
            break;
        case Family2LogRead::ChecksumGaveUp:
            // The same failure is worded by purpose: mode 3 gives text 504, modes 1 and 2 give
            // 501.
            r.Messages.append({download ? 504 : 501, 16, 280});
            break;
        case Family2LogRead::Cancelled:
            r.Outcome = DeviceReadOutcome::Cancelled;
            break;
        }
        return r;
    }
};

// --- Family 1 ----------------------------------------------------------------------------------

class Family1Driver : public Family12Driver {
public:
    int Family() const override { return 1; }

    void SendPresence(FamilyLinks& t) override {
        // The interface of this family is woken by a pulse on the modem line; a line
        // without one (a pseudo-terminal) ignores it.
        platform::Clock& clock = platform::Clock::Current();
        // Four waits of 300 ms surround the three level changes, so the presence byte goes out at
        // least 1.2 seconds after entry. The modem line is left on.
        clock.SleepMs(300);
        t.Wire.SetModemLine(true);
        clock.SleepMs(300);
        t.Wire.SetModemLine(false);
        clock.SleepMs(300);
        t.Wire.SetModemLine(true);
        clock.SleepMs(300);
        t.One.SendPresenceByte();
    }
    void Sleep(FamilyLinks& t) override { t.One.Sleep(); }
    void KeepAwake(FamilyLinks& t) override { t.One.KeepAwake(); }

    WakeResult WakeUp(FamilyLinks& t, int modelId, const QString& expectedModelName, int) override {
        const Family1Wake wake = t.One.WakeUpRead(expectedModelName, modelId);
        const int message = wake == Family1Wake::Unknown ? 362 : wake == Family1Wake::OtherModel ? 573 : 0;
        return Woken(wake == Family1Wake::Accepted, t.One.DeviceModelName(), t.One.CurrentFirmwareRev(), message);
    }

    DeviceRead ReadForDownload(FamilyLinks& t, MemoryImage& image) override {
        t.One.reporter().ShowStatus(134);
        t.One.AutoCalibrate();
        // Calibration is followed by a test of the shared flag only, so short of a cancel the log
        // read goes ahead.
        if (t.One.flags().Cancelled) return Cancelled();
        DeviceRead r = ReadLog(t, image, kDownload);
        if (r.Outcome != DeviceReadOutcome::Complete) return r;
        // Only a cancel ends the download here; every other index result goes on to the year
        // pages. These are chosen from the image, so the index has to be read into it first.
        if (ReadDivesIndex(t.One, image) == Family1IndexRead::Cancelled) return Cancelled();
        // The year of each dive stands in its record: one page per listed dive.
        r.Years = ReadYearPages(t.One, Family1YearPages(image));
        // ReadYearPages hands back pages, not an outcome, so a cancel during it shows only in the
        // flag. The fresh result then replaces r, dropping its years and messages.
        if (t.One.flags().Cancelled) return Cancelled();
        return r;
    }

    DeviceRead ReadSettings(FamilyLinks& t, MemoryImage& image, int transferMode) override {
        return ReadLog(t, image, transferMode);
    }

    ProfileOutcome ReadProfile(FamilyLinks& t, MemoryImage& image, const DiveIndexEntry& entry,
                               const std::function<void(int, int)>& progress) override {
        // Qualified because the member of the same name hides the free function that does the
        // reading.
        switch (devicelink::ReadProfile(t.One, image, entry.FirstPage, entry.LastPage, progress)) {
        case Family1ProfileRead::Read: return ProfileOutcome::Read;
        case Family1ProfileRead::Incomplete: return ProfileOutcome::Incomplete;
        case Family1ProfileRead::NoAnswer: return ProfileOutcome::NoAnswer;
        case Family1ProfileRead::Cancelled: break;
        }
        return ProfileOutcome::Cancelled;
    }

    DiveListResult ListDives(const MemoryImage& image, DiveEntryTable& entries, const DiveListContext& context,
                             const DeviceRead& read) override {
        // Years is filled by ReadForDownload alone; a DeviceRead from ReadSettings carries none.
        return LoadDivesList(image, entries, context, read.Years);
    }

private:
    static DeviceRead Cancelled() {
        DeviceRead r;
        r.Outcome = DeviceReadOutcome::Cancelled;
        return r;
    }

    // Translates the log result for both reads. SettingsRead becomes true only for Read, so a
    // download with gaps returns Complete with SettingsRead false: its dives are listed but its
    // settings are not saved.
    static DeviceRead ReadLog(FamilyLinks& t, MemoryImage& image, int transferMode) {
        DeviceRead r;
        switch (t.One.ReadLog(image, transferMode)) {
        case Family1LogRead::Read:
            r.Outcome = DeviceReadOutcome::Complete;
            r.SettingsRead = true;
            break;
        case Family1LogRead::ReadWithGaps:
            // Every page was asked for; those with a wrong sum were not stored. The dives
            // can be listed, but settings are saved or written only from pages read.
            r.Outcome = transferMode == kDownload ? DeviceReadOutcome::Complete : DeviceReadOutcome::GaveUp;
            if (transferMode != kDownload) r.Messages.append({501, 16, 280});
            break;
        case Family1LogRead::Empty:
            r.Outcome = DeviceReadOutcome::Empty;
            r.Messages.append({430, 64, 663});
            break;
        case Family1LogRead::Stopped:
            // Outcome stays GaveUp and no box is queued.
            break;   // the status line tells
        case Family1LogRead::Cancelled:
            r.Outcome = DeviceReadOutcome::Cancelled;
            break;
        }
        return r;
    }
};

}  // namespace

// Makes a new driver on each call, owned by the caller. As drivers keep no state, replacing one
// loses nothing.
std::unique_ptr<LinkFamilyDriver> LinkFamilyDriver::For(int linkFamily) {
    switch (linkFamily) {
    case 1: return std::make_unique<Family1Driver>();
    case 2: return std::make_unique<Family2Driver>();
    default: return std::make_unique<Family3Driver>();
    }
}

QString ProfileProgressText(int done, int count) {
    // The product is widened to 64 bits, since done * 100 would overflow an int above 21474836.
    // Division truncates: 2 of 3 gives 66, and 100 appears only once done reaches count. A count
    // of zero or less gives 0 instead of dividing by it.
    const int p = count > 0 ? int((qint64(done) * 100) / count) : 0;
    return Global_Functions::GetText(544) + QString::number(p) + QLatin1Char('%');
}

}  // namespace devicelink
