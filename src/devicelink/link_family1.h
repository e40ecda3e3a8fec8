#pragma once
// Link family 1: the exchange of the oldest dive computers (model IDs 6585, 6590 and
// 6669) at 9600 baud. Commands of three bytes that start with 0x6A write RAM nibbles,
// store RAM into the EEPROM, latch the clock and put the device to sleep; the 16-byte
// read sends its address high byte first, twice; RAM addresses travel with their
// nibbles swapped.
//
// Replies of every command go into the reply buffer; the memory image is written only
// by the log read. Used by one thread, the transfer thread that owns the line.
#include "devicelink/link_family12.h"
#include "devicelink/link_family3.h"
#include "devicelink/memory_image.h"
#include "devicelink/serial_line.h"

#include <QByteArray>
#include <QString>
#include <array>

namespace devicelink {

struct Family1Model {
    QString Name;
    int ModelId = 0;
};

// The identity (upper-cased) looked up in the order MALVO, FENDRIX, GAROPRO; model
// ID 0 when none is found.
Family1Model Family1ModelOf(const QString& identity);
// The revision: the two characters that begin three characters before the first "256"
// (four for model 6669); "1A" when there is none or too little stands before it.
QString Family1FirmwareRev(const QString& identity, int modelId);
// An address byte with its nibbles swapped.
inline quint8 SwappedNibbles(int a) { return quint8(((a & 0x0F) << 4) | ((a >> 4) & 0x0F)); }
// The 16 clock digits written to RAM indexes 0 to 15, from "mm/dd/yy" and "hh:mm:ss":
// year, day, month, two zeros, minutes (units first), the hour in 12-hour form with 8
// added to its tens digit after noon (9 at noon), four zeros.
std::array<quint8, 16> Family1ClockDigits(const QString& dcClockDate, const QString& dcClockTime);

enum class Family1Wake { Accepted, NoAnswer, Unknown, OtherModel, Cancelled };

enum class Family1LogRead {
    Read,            // pages 0 to 6 read: status 502 (download) or 500
    ReadWithGaps,    // every page asked for, but one or more had a wrong sum and were not
                     // stored: status 502 / 500; the pages are not fit to save settings from
    Empty,           // download only: the device holds no dives (message 430, title 663,
                     // style 64); status 502
    Stopped,         // a page went unanswered: status 504 (download) or 501
    Cancelled,
};

enum class Family1Clock { Set, Failed, Cancelled };

class Family1Link : public Family12Link {
public:
    static constexpr int kLogPages = 7;   // pages 0 to 6

    Family1Link(Line& line, LinkFlags& flags, LinkReporter* reporter = nullptr);

    bool ReplyRefused() const { return replyRefused_; }

    // The receive handler: frames one block by LastCommand.
    void ShowData(const QByteArray& block);

    // The presence byte 0xAA of the interface test (12 characters awaited by it).
    void SendPresenceByte();

    // Wake 0x88 (resent after 1 s, at most six times), then the identity from the RAM
    // reads of addresses 0 and 1 (3 s each). dcModelId chooses the revision rule.
    Family1Wake WakeUpRead(const QString& expectedModelName, int dcModelId);
    // The 16-byte read of one page, resent after 1 s at most four times.
    WaitEnd ReadPage(int page);
    // Reads pages 0 to 6 into the image; a page with a wrong sum is not stored.
    Family1LogRead ReadLog(MemoryImage& image, int transferMode);
    // Reads one 16-byte page (17 bytes: data and sum), asked again up to three times
    // while its sum is wrong; empty when it could not be read.
    QByteArray ReadYear(int address);

    // Presence 0x6A 0x08 0x00: true when acknowledged (1 s, three resends).
    bool RUThere();
    // Calibrate 0x18: waits up to 60 s for its answer; true when it came.
    bool AutoCalibrate();
    void Sleep();
    // The keep-awake tick: the presence command 0x6A 0x08 0x00 sent once, nothing
    // awaited. Does nothing and returns false while Busy is set.
    bool KeepAwake();

    // Single sends; their callers wait.
    void ReadRam(int address);
    void Write256Ram(int index, int value);
    void WriteEEP256(int address);
    void WriteClock();

    // Writes the 16 clock digits (each repeated after 1 s without its acknowledge, at
    // most four times) and latches the clock (resent after 0.5 s, at most four times).
    // Status 528 first, 527 when the latch was acknowledged.
    Family1Clock SetDateTime(const QString& dcClockDate, const QString& dcClockTime);

    // Writes the 32 nibbles of settings page 5 into RAM (nibbles 0 to 15 at RAM addresses
    // 0 to 15, nibbles 16 to 31 with the address field 1), each answered within 3 s,
    // then stores page 5 into the EEPROM (0x6A 0x0A 0x50, answered within 3.5 s).
    // Status 615 first, 613 when the store was answered. NotStored: a nibble went
    // unanswered and no store was sent, the page in the EEPROM is as it was;
    // StoreUnanswered: the store went out unanswered, the device may hold the page.
    enum class SettingsWrite { Stored, NotStored, StoreUnanswered, Cancelled };
    SettingsWrite WriteSettingsNibbles(const std::array<quint8, 32>& nibbles);

protected:
    void Frame(const QByteArray& block) override { ShowData(block); }

private:
    Family1LogRead ReadLogOnce(MemoryImage& image, int transferMode);
    // Arms the command; a refusal of the last one is forgotten.
    void Arm(int command, int expected);
    void Send3(int b0, int b1, int b2);
    // Waits until done() or Cancelled, a failed line or timeoutMs from now.
    template <class Done>
    bool WaitFor(Done done, int timeoutMs);

    bool replyRefused_ = false;
};

}  // namespace devicelink
