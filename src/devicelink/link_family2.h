#pragma once
// Link family 2: the request/reply exchange of the TQ02 and the older RUNDO models at
// 9600 baud. The same pattern as family 3 (arm, send, wait in passes on the monotonic
// clock, resend after the command's interval), with this family's commands, reply
// lengths and time-outs: page numbers travel low byte first, twice.
//
// Replies of every command, the wake identity and the keep-awake acknowledge included,
// go into the reply buffer; the memory image is written only by the memory reads, so
// that an archive holds what the device holds.
//
// Used by one thread, the transfer thread that owns the line.
#include "devicelink/link_family12.h"
#include "devicelink/link_family3.h"
#include "devicelink/memory_image.h"
#include "devicelink/serial_line.h"

#include <QByteArray>
#include <QString>
#include <array>

namespace devicelink {

// A known identity: the model name kept and its model ID.
struct Family2Model {
    QString Name;
    int ModelId = 0;
};

// Looks the upper-cased identity up, in the order RUNDO 150, TQO2 (letter O; kept as
// TQ02), RUNDO 200, RUNDO 250; the first text found decides. Model ID 0 when none.
Family2Model Family2ModelOf(const QString& identity);

// The firmware revision in an identity: the two characters three and two places
// before the first "256"; "1A" when there is none (or too little stands before it).
QString Family2FirmwareRev(const QString& identity);

// The clock command: 0x94, month, day, year in the century (from "mm/dd/yy"), hour,
// minute (from "hh:mm[:ss]"), 0, 0, and the sum of bytes 1 to 7 mod 256.
QByteArray BuildFamily2ClockCommand(const QString& dcClockDate, const QString& dcClockTime);

// The serial number (image bytes 11 to 13, each two decimal digits as a binary number)
// and the log index pointers of page 4: 12-bit byte addresses, low byte first, so
// page = address / 16 and offset = address mod 16 (0 or 8 in a sound block).
struct Family2Pointers {
    qint32 DeviceSerialNo = 0;
    int LogStartPage = 0;
    int LogStartOffset = 0;
    int LogEndPage = 0;
    int LogEndOffset = 0;
};
Family2Pointers Sorn_Decoding(const MemoryImage& image);
// True when the device holds no dives: both pointers on one page, both offsets 0.
bool Sorn_IsNewPDC(const MemoryImage& image);

enum class Family2Wake {
    Accepted,    // the expected model answered: status 338
    NoAnswer,    // no identity within seven sends: status 579
    Unknown,     // identity not known: message 362 (title 280, style 16)
    OtherModel,  // another known model: message 573 (title 605, style 16)
    Cancelled,
};

enum class Family2LogRead {
    Read,            // pages 0 to 5 read: status 502 (download) or 500
    Empty,           // download only: the device holds no dives (message 430, title 663, style 64)
    NoAnswer,        // a page unanswered after four resends: message 579, then status 504 / 501
    ChecksumGaveUp,  // a page's sum wrong four times in a row: message 504 (download) / 501
    Cancelled,
};

class Family2Link : public Family12Link {
public:
    // Resend intervals of the page read: log and index pages, profile pages.
    static constexpr int kLogPageResendMs = 2000;
    static constexpr int kProfilePageResendMs = 1000;

    Family2Link(Line& line, LinkFlags& flags, LinkReporter* reporter = nullptr);

    // The receive handler: frames one block by LastCommand; blocks of no command drop.
    void ShowSornData(const QByteArray& block);

    // The page reply's data are all 0x00 or all 0xFF.
    bool IsValidData() const;

    // The presence byte 0x55 sent by the interface test; nothing is awaited.
    void SendPresenceByte();

    // Wake-up 0x90 (0x95 in write-settings mode) and identity check against the
    // expected model name (upper-cased on both sides). Status 539 first. Resent after
    // 1 second without the 17-byte answer, at most six times. An unknown identity or
    // another model puts the device to sleep with the family-1 sleep command.
    Family2Wake Sorn_WakeUpRead(const QString& expectedModelName, int transferMode);

    // One page read 0x20 (page low byte first, twice), resent after resendAfterMs
    // without a complete reply, at most four times. On Complete the 18-byte reply is in
    // the reply buffer; checking its sum is the caller's.
    WaitEnd ReadPage(int page, int resendAfterMs);

    // Reads device pages 0 to 5 into the image (status 503 in a download, else 499;
    // progress of 5). In a download, an empty device found at page 4 ends the read.
    // A page whose sum is wrong is asked for again; the fourth failure in a row puts
    // the device to sleep and gives up. Clears Cancelled first.
    Family2LogRead Sorn_ReadLog(MemoryImage& image, int transferMode);

    // Keep-awake 0x91 with CmdBuffer 1 and 2 as they stand; its two-byte answer is
    // given up to 0.1 s to arrive. Does nothing and returns false while Busy is set.
    bool Sorn_KeepAwake();

    // Sleep 0x98, sent twice 0.5 s apart; nothing awaited.
    void Sorn_Sleep();
    // The family-1 sleep command 0x6A 0x05 0xA5, sent twice 0.5 s apart.
    void FamilyOneSleep();

    // Writes the settings page 5 (16 data bytes) with the 20-byte page write; resent
    // after 2 s without the acknowledge 0x5A, at most four times (status 615 first).
    // True when acknowledged.
    bool Sorn_WritePage5(const QByteArray& page16);

    // Sends the clock command; the device does not answer it.
    void Sorn_SetDateTime(const QString& dcClockDate, const QString& dcClockTime);

protected:
    void Frame(const QByteArray& block) override { ShowSornData(block); }

private:
    Family2LogRead ReadLogOnce(MemoryImage& image, int transferMode);
    // Arms the command and puts its byte first in the command buffer.
    void Arm(int command, int expected);
    void SendCmd(int n);
    void SendTwice(const QByteArray& bytes, int command);

    std::array<int, 32> cmdBuffer_{};
};

}  // namespace devicelink
