#pragma once
// What a transfer does differently per link family, behind one small interface, so that
// the download, the settings read and the settings write of the transfer window are
// each one flow for every family. A driver has no state of its own: the link of its
// family lives in the transfer thread's TransferLink, the image and the dive table in
// the window.
//
// The exchanges (wake-up, reads, sleep, keep-awake) run on the transfer thread and
// report through the link's reporter; what the diver must be told in a message box
// comes back as LinkMessage values, for the window thread to show in order. The
// settings saver and the dive list use the open log and run on the window thread.
#include "devicelink/dive_list_family1.h"
#include "devicelink/dive_list_family3.h"
#include "devicelink/memory_image.h"

#include <QList>
#include <QString>
#include <functional>
#include <memory>

namespace devicelink {

class Family1Link;
class Family2Link;
class Family3Link;
class Line;

// The links of the three families over the one line of a transfer; a driver uses its
// family's link (and the line itself for the modem-line pulse).
struct FamilyLinks {
    Line& Wire;
    Family3Link& Link;
    Family2Link& Sorn;
    Family1Link& One;
};

// A message box for the window to show: text and title by number, style as the
// program's message box.
struct LinkMessage {
    int Text = 0;
    int Style = 16;
    int Title = 280;
};

struct WakeResult {
    bool Woke = false;
    // The model the device's identity named (families 1 and 2; a family-3 wake-up
    // names none and leaves it empty).
    QString DeviceModelName;
    QString FirmwareRev = QStringLiteral("  ");
    QList<LinkMessage> Messages;
};

enum class DeviceReadOutcome {
    Complete,    // the device's memory and log index are in the image: list the dives
    Empty,       // the device holds no dives
    GaveUp,      // pages could not be read: nothing is listed, saved or archived
    Cancelled,
};

struct DeviceRead {
    DeviceReadOutcome Outcome = DeviceReadOutcome::GaveUp;
    // Every settings page was read in this transfer: only then are settings saved.
    bool SettingsRead = false;
    QList<LinkMessage> Messages;
    // The window closes after a read that gave up (family 3) or stays open (families 1
    // and 2, whose status line tells what stopped).
    bool CloseOnGaveUp = false;
    // A device without dives ends the transfer (family 3: message 215); families 1 and
    // 2 have told the diver in their log read and leave the window open.
    bool CloseWhenNoDives = false;
    // The raw archive is written right after the read (family 3: the whole memory is
    // in the image); families 1 and 2 archive after each save batch only.
    bool ArchiveAfterRead = false;
    YearPages Years;   // family 1: the year pages of the listed dives
};

enum class ProfileOutcome {
    Read,         // the dive's record is in the image
    Incomplete,   // pages missing or outside the ring: status text 543, not converted
    NoAnswer,     // the device stopped answering: message 498, the batch stops
    Cancelled,
};

class LinkFamilyDriver {
public:
    virtual ~LinkFamilyDriver() = default;
    // The driver of link family 1, 2 or 3 (any other number: 3).
    static std::unique_ptr<LinkFamilyDriver> For(int linkFamily);

    virtual int Family() const = 0;

    // --- On the transfer thread ----------------------------------------------------------
    // The interface test's first byte after the port was opened (family 1 pulses the
    // modem line first, best effort).
    virtual void SendPresence(FamilyLinks& t) = 0;
    virtual void Sleep(FamilyLinks& t) = 0;
    // One keep-awake command; nothing is sent while an exchange runs.
    virtual void KeepAwake(FamilyLinks& t) = 0;
    virtual WakeResult WakeUp(FamilyLinks& t, int modelId, const QString& expectedModelName, int transferMode) = 0;
    // The read of a download: the memory the dive list needs, and the log index.
    virtual DeviceRead ReadForDownload(FamilyLinks& t, MemoryImage& image) = 0;
    // The settings read of modes 1 and 2.
    virtual DeviceRead ReadSettings(FamilyLinks& t, MemoryImage& image, int transferMode) = 0;
    // The record of one dive into the image, before it is converted, with the dive's
    // progress. Family 3 has the whole memory already.
    virtual ProfileOutcome ReadProfile(FamilyLinks& t, MemoryImage& image, const DiveIndexEntry& entry,
                                       const std::function<void(int done, int count)>& progress) = 0;

    // --- On the window thread ------------------------------------------------------------
    // Saves the settings pages into the device's DC_SETTINGS row; returns the serial
    // number (0: nothing stored). Database failures reach the caller as db::DbError.
    virtual qint32 SaveSettings(const MemoryImage& image, int modelId, const QString& firmwareRev) = 0;
    virtual DiveListResult ListDives(const MemoryImage& image, DiveEntryTable& entries,
                                     const DiveListContext& context, const DeviceRead& read) = 0;
    // The record of the entry ends with the family's end marker (always for family 3).
    virtual bool IsValidDive(const MemoryImage& image, int modelId, const DiveIndexEntry& entry) const = 0;
};

// The status-row text of a profile read under way: text 544, the percentage and "%".
QString ProfileProgressText(int done, int count);

}  // namespace devicelink
