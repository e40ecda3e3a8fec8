#pragma once
// The byte line to the dive computer: the interface cable's serial port, opened at the
// speed of the link family (8 data bits, no parity, one stop bit, no flow control).
// Everything here blocks the calling thread for at most the time it is given and never
// spins; a line is used only by the thread that created it (the transfer thread).
#include <QByteArray>
#include <QString>
#include <QtGlobal>
#include <atomic>
#include <memory>

class QSerialPort;

namespace devicelink {

// What the link protocols need of a line. SerialLine is the real one; tests put a
// scripted device behind the same interface.
class Line {
public:
    virtual ~Line() = default;

    virtual bool IsOpen() const = 0;
    // Queues the bytes for sending; false when the line is closed or refuses them.
    virtual bool Send(const QByteArray& bytes) = 0;
    // Blocks until at least one byte has arrived or timeoutMs has passed, then returns
    // the bytes that are there (at most maxBytes); empty on time-out or a closed line.
    // A timeout of 0 only collects what has already arrived.
    virtual QByteArray Receive(int maxBytes, int timeoutMs) = 0;
    // Blocks until the bytes sent so far have left (at most a second).
    virtual void Flush() = 0;
    // Discards bytes received and not yet read, and bytes not yet sent.
    virtual void Purge() = 0;
    // The one modem-control line (DTR). Best effort: a pseudo-terminal has none.
    virtual void SetModemLine(bool on) = 0;
    // The line is in error (a pulled cable, a port that went away): nothing more will
    // arrive, and every wait on it ends at once. A closed line has not failed.
    virtual bool Failed() const { return false; }

    // Collects exactly n bytes, waiting at most timeoutMs in all (monotonic clock);
    // stops early when *cancel becomes true. Returns what arrived (fewer than n on
    // time-out or cancel).
    QByteArray ReceiveExactly(int n, int timeoutMs, const std::atomic<bool>* cancel = nullptr);
};

class SerialLine : public Line {
public:
    SerialLine();
    ~SerialLine() override;
    SerialLine(const SerialLine&) = delete;
    SerialLine& operator=(const SerialLine&) = delete;

    // Opens the port (a name as the system lists it, "ttyUSB0", or a device path such
    // as "/dev/pts/3") at baud (9600 or 38400), 8N1. Closes a port already open first.
    // False on failure, with ErrorText() telling why.
    bool Open(const QString& portName, qint32 baud);
    void Close();
    QString PortName() const;
    QString ErrorText() const;

    bool IsOpen() const override;
    bool Send(const QByteArray& bytes) override;
    QByteArray Receive(int maxBytes, int timeoutMs) override;
    void Flush() override;
    void Purge() override;
    void SetModemLine(bool on) override;
    bool Failed() const override { return failed_; }

private:
    // Notes a port error other than a time-out: the line has failed until it is opened again.
    void CheckError();
    // A receive on a closed or failed line sleeps out its time-out on the clock, so that
    // no caller's loop can spin on it.
    QByteArray Idle(int timeoutMs);

    std::unique_ptr<QSerialPort> port_;
    QString error_;
    bool failed_ = false;
};

// Line speed of a link family: 9600 baud for families 1 and 2, 38400 for any other.
qint32 FamilyBaudRate(int linkFamily);

// Name of the setting (under the program's key, HKEY_LOCAL_MACHINE) that names the
// interface's port when the cable is not found by its USB identity.
inline constexpr const char* kComPortSetting = "ComPort";

// The interface cable's port: the serial port whose USB identity is vendor 0x0403,
// product 0xF460; else the port named by the ComPort setting when it exists (a port
// the system lists, or a device path, a pseudo-terminal included); else "".
QString VerifyUSBPort();

// A device that answers later than the resend interval answers the first request and
// every resend. The surplus answers carry nothing that tells them from the next
// command's reply (a page reply has no page number), so after a command that needed
// timed resends the link takes them in and drops them before it goes on: until as
// many bytes as the resends can bring have come, or the line has been quiet for one
// and a half resend intervals. Returns the bytes dropped; nothing waits when no timed
// resend was made.
qint64 DropLateAnswers(Line& line, const std::atomic<bool>& cancelled, int timedResends, int intervalMs,
                       int replyLength);

}  // namespace devicelink
