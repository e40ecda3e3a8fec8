#pragma once
// The settings pages of the family-3 base models (6771, 6868, 6877) and the settings
// transfer around them: the saver that decodes pages 5, 7 and 9 into the device's
// DC_SETTINGS row, the copy of the settings form's staging row into that row before a
// write, the packing of the row back into the pages, and the page write with read-back.
//
// The database routines run on the window's thread (the open log, Globals::LogDB);
// the page write runs on the transfer thread with the link.
#include "devicelink/memory_image.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <array>

namespace devicelink {

class Family3Link;

// The models whose settings pages this file knows.
bool IsBaseSettingsModel(int modelId);

// The device serial number as the staging copy finds it in page 0: models 6674, 6675,
// 6676 and 6782 bytes 11-13 as plain values of two digits each, 6585 bytes 11-13 as
// BCD, any other model bytes 10-12 as BCD (most significant first).
qint32 DecodeSerialNo(const MemoryImage& image, int modelId);

// Decodes settings pages 0 to 9 of the image into the DC_SETTINGS row of the device
// (DCID = modelId, DCSERIALNO = the serial number of page 0, bytes 10-12), adding the
// row when it is missing, and sets the program's unit, clock and date flags from it.
// Returns the serial number (DeviceSerialNo); a serial number of 0 stores nothing and
// changes no flag. Database failures reach the caller as db::DbError.
qint32 U_SaveSettings(const MemoryImage& image, int modelId, const QString& firmwareRev);

enum class UpdateOutcome {
    Updated,         // the device row holds the staging row's values: the write may go on
    NoSerial,        // page 0 gives no serial number: nothing changed, nothing may be written
    StagingMissing,  // no staging row (DCSERIALNO -1): nothing changed, nothing may be written
    Failed,          // a database error: the device row is as it was, nothing may be written
};

// Copies the settings form's staging row of the model (DCSERIALNO -1) into the device's
// row (adding it when missing), column by column as the write needs them; the device
// row also gets FIRMWAREREV. serialNo receives the decoded serial number.
UpdateOutcome UpdateSettings(const MemoryImage& image, int modelId, const QString& firmwareRev, qint32& serialNo);

// Settings pages 0 to 15, 17 bytes each (16 data bytes and their sum), as the writer
// sends them.
struct SettingsPageTable {
    std::array<QByteArray, 16> Pages;
};

// What a settings write sends: the page table, the pages to write in order, and
// whether the device clock is set afterwards (the row's SYSTEMCLOCK is 1).
struct SettingsWrite {
    SettingsPageTable Table;
    QList<int> Sequence;
    bool SetClock = false;
    // Set when a stored value does not fit its place on the pages: the column's name.
    QString OutOfRange;
    // Bytes 6 and 7 of the clock packet (the device row's ALTTIME and RESERVED3 bit,
    // where the model's pages carry them).
    quint8 ClockAltTime = 0;
    quint8 ClockReserved3 = 0;
};

// Packs the device's row (DCID = modelId, DCSERIALNO = serialNo) into pages 5, 7 and
// 9 of a table filled from the image's pages 0 to 10; every byte that no column sets
// keeps the value read from the device. False when the row does not exist, or when a
// stored value lies outside what its bytes can hold (write.OutOfRange names it): a
// value that does not fit would reach the device as another value, so nothing is
// packed for writing.
bool U_PackSettings(const MemoryImage& image, int modelId, qint32 serialNo, SettingsWrite& write);

enum class PageWriteOutcome {
    Completed,   // every page written and read back equal
    Stopped,     // the write ended early; Messages tells why, when anything is to be told
};

struct PageWriteResult {
    PageWriteOutcome Outcome = PageWriteOutcome::Stopped;
    // Pages of the sequence read back equal to what was sent, and the pages that were
    // not (not sent, or not confirmed), in sequence order.
    QList<int> Written;
    QList<int> NotWritten;
    // The page the write stopped on, when whether the device took it could not be told
    // (the line failed, or its read-back was not proven): in neither list above.
    QList<int> Unknown;
    // Family 1 and 2: page 5 (16 bytes and sum) as a proven read-back found it, when it
    // differed from what was sent (the device holds another page); else empty.
    QByteArray HeldInstead;
    bool LineFailed = false;   // the line went into error during the write
    // Messages for the window to show in this order (title 280, style 16): 488 a
    // read-back went unanswered, 487 a read-back failed its sum (the device was then put
    // to sleep), 304 the last read-back of a page differed from what was written.
    QList<int> Messages;
};

// How often one page is written before a read-back that keeps differing stops the write.
inline constexpr int kMaxPageWrites = 4;

// Writes the pages of the sequence one by one: page write command, the 17 bytes of the
// page, then the page read back and compared. A failed write command is tried again,
// at most four times in a row; a page whose read-back differs is written again, at most
// kMaxPageWrites times in all. Stops at the next test once Cancelled is set. Runs on
// the transfer thread (status 615 at the start).
PageWriteResult U_WritePages(Family3Link& link, const SettingsPageTable& table, const QList<int>& sequence);

}  // namespace devicelink
