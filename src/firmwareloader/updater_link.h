#pragma once
// The updater's link to the dive computer at 38400 baud: wake and identification, the
// firmware loader's block upload commands, block read, page write, clock, build query
// and end of link. Every exchange sends its command bytes and one 0x00 behind them,
// then waits for the reply on the monotonic clock with the command's time-out, resends
// a fixed number of times and honours the two abort flags. The link runs on the
// transfer thread; the flags may be set from any thread.
#include "devicelink/serial_line.h"

#include <QByteArray>
#include <QString>
#include <atomic>
#include <functional>

namespace firmwareloader {

class UpdaterLink {
public:
    explicit UpdaterLink(devicelink::Line& line) : line_(line) {}

    std::atomic<bool> AbortWait{false};       // UpdAbortWait
    std::atomic<bool> AbortTransfer{false};   // UpdAbortTransfer
    bool LinkFailed = false;                  // UpdLinkFailed
    QString DeviceIdentity;                   // UpdDeviceIdentity: 16 characters of the last wake reply
    QByteArray Block;                         // the 128 bytes of the last block read

    bool WakeAndIdentify();
    bool SendBlockCommand(int address, quint8 code);
    // Block command, then the 129-byte packet. Sends nothing while LinkFailed is set.
    void UploadBlock(int address, quint8 code, const QByteArray& packet);
    void EndCodeUpload(quint8 code, int value);
    void EndSecondUpload(int value);
    // Reads the 128-byte block whose first page is page; its sum is checked and a
    // block with a wrong sum is asked for again.
    void ReadBlock(int page);
    bool SendWriteCommand(int page);
    // Page write command, then the 17 bytes (16 data bytes and their sum). A refused
    // or unanswered command or page fails the write.
    void WritePage(int page, const QByteArray& page17);
    bool SendClockCommand();
    // dateText "mm/dd/yy", timeText "hh:mm:ss". A refused packet fails.
    void SetDeviceClock(const QString& dateText, const QString& timeText, quint8 extraByte);
    quint8 ReadLCDRev();
    void EndLink();
    // The restart poll: wakes every 5 s until the device answers, at most 61 resends;
    // onResend(n) is called after resend n.
    bool AwaitRestart(const std::function<void(int)>& onResend);

    // The 9-byte clock packet.
    static QByteArray ClockPacket(const QString& dateText, const QString& timeText, quint8 extraByte);
    // Waits more than the given seconds on the clock.
    static void WaitSeconds(double seconds);

    // Every send, as it went on the line (for tests and the benchmark).
    qint64 BytesSent() const { return bytesSent_; }

private:
    enum class Kind { Ack, Wake, Block, Build };
    enum class Got { Complete, Refused, TimedOut, Aborted };
    enum class OnRefusal { Resend, EndsWait };
    struct Exchange {
        QByteArray bytes;
        Kind kind = Kind::Ack;
        int timeoutMs = 1000;
        int resends = 4;
        OnRefusal refusal = OnRefusal::Resend;
        bool testWait = false, testTransfer = false, flush = false;
        std::function<void(int)> onResend;
    };

    Got Run(const Exchange& x, QByteArray* reply = nullptr);
    Got Await(const Exchange& x, QByteArray& buffer);
    void Send(const QByteArray& bytes, bool flush);
    bool Aborted(const Exchange& x) const;

    devicelink::Line& line_;
    qint64 bytesSent_ = 0;
};

}  // namespace firmwareloader
