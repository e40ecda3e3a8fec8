#include "devicelink/serial_line.h"

#include "common/registry_files_shell.h"
#include "platform/clock.h"

#include <QFileInfo>
#include <QSerialPort>
#include <QSerialPortInfo>
#include <algorithm>

namespace devicelink {

namespace {
constexpr int kSliceMs = 50;        // how often a long receive looks at its cancel flag
constexpr quint16 kCableVendor = 0x0403;
constexpr quint16 kCableProduct = 0xF460;
}  // namespace

QByteArray Line::ReceiveExactly(int n, int timeoutMs, const std::atomic<bool>* cancel) {
    QByteArray got;
    platform::Clock& clock = platform::Clock::Current();
    const qint64 deadline = clock.MonotonicMs() + std::max(timeoutMs, 0);
    while (got.size() < n && !(cancel && *cancel)) {
        const qint64 left = deadline - clock.MonotonicMs();
        if (left <= 0) break;
        got += Receive(n - int(got.size()), int(std::min<qint64>(left, kSliceMs)));
    }
    return got;
}

SerialLine::SerialLine() : port_(std::make_unique<QSerialPort>()) {}

SerialLine::~SerialLine() { Close(); }

bool SerialLine::Open(const QString& portName, qint32 baud) {
    Close();
    error_.clear();
    failed_ = false;
    port_->setPortName(portName);
    if (!port_->open(QIODevice::ReadWrite)) {
        error_ = port_->errorString();
        return false;
    }
    const bool set = port_->setBaudRate(baud) && port_->setDataBits(QSerialPort::Data8) &&
                     port_->setParity(QSerialPort::NoParity) && port_->setStopBits(QSerialPort::OneStop) &&
                     port_->setFlowControl(QSerialPort::NoFlowControl);
    if (!set) {
        error_ = port_->errorString();
        port_->close();
        return false;
    }
    port_->clear();
    return true;
}

void SerialLine::Close() {
    if (port_->isOpen()) port_->close();
}

QString SerialLine::PortName() const { return port_->portName(); }
QString SerialLine::ErrorText() const { return error_; }
bool SerialLine::IsOpen() const { return port_->isOpen(); }

void SerialLine::CheckError() {
    const QSerialPort::SerialPortError e = port_->error();
    if (e == QSerialPort::NoError) return;
    if (e == QSerialPort::TimeoutError) {
        port_->clearError();
        return;
    }
    if (!failed_) error_ = port_->errorString();
    failed_ = true;
}

QByteArray SerialLine::Idle(int timeoutMs) {
    if (timeoutMs > 0) platform::Clock::Current().SleepMs(timeoutMs);
    return {};
}

bool SerialLine::Send(const QByteArray& bytes) {
    if (!port_->isOpen() || failed_) return false;
    const bool queued = port_->write(bytes) == bytes.size();
    // Without an event loop on this thread the bytes leave only while we wait for them.
    const int ms = 100 + int(bytes.size() * 10000LL / std::max<qint32>(port_->baudRate(), 1200));
    if (queued) port_->waitForBytesWritten(ms);
    CheckError();
    return queued && !failed_;
}

QByteArray SerialLine::Receive(int maxBytes, int timeoutMs) {
    if (!port_->isOpen() || failed_) return Idle(timeoutMs);
    if (maxBytes <= 0) return {};
    if (port_->bytesAvailable() == 0) port_->waitForReadyRead(std::max(timeoutMs, 0));
    QByteArray got = port_->read(maxBytes);
    CheckError();
    // A port in error returns from its waits at once: no bytes now means none will come.
    if (got.isEmpty() && failed_) return Idle(timeoutMs);
    return got;
}

void SerialLine::Flush() {
    if (port_->isOpen() && port_->bytesToWrite() > 0) port_->waitForBytesWritten(1000);
}

void SerialLine::Purge() {
    if (!port_->isOpen()) return;
    port_->waitForReadyRead(0);   // take in what the system holds, so that it goes too
    port_->clear(QSerialPort::AllDirections);
    port_->clearError();
}

void SerialLine::SetModemLine(bool on) {
    if (!port_->isOpen()) return;
    if (!port_->setDataTerminalReady(on)) port_->clearError();
}

qint32 FamilyBaudRate(int linkFamily) { return linkFamily == 1 || linkFamily == 2 ? 9600 : 38400; }

QString VerifyUSBPort() {
    const QList<QSerialPortInfo> ports = QSerialPortInfo::availablePorts();
    for (const QSerialPortInfo& p : ports) {
        if (p.hasVendorIdentifier() && p.hasProductIdentifier() && p.vendorIdentifier() == kCableVendor &&
            p.productIdentifier() == kCableProduct)
            return p.portName();
    }
    const QString named = Global_Functions::ReadRegistryString(platform::HKEY_LOCAL_MACHINE,
                                                               Global_Functions::ProgramKey(), kComPortSetting)
                              .trimmed();
    if (named.isEmpty() || named == Global_Functions::NotFound()) return {};
    if (named.startsWith('/')) return QFileInfo::exists(named) ? named : QString();
    for (const QSerialPortInfo& p : ports)
        if (p.portName() == named || p.systemLocation() == named) return named;
    return QFileInfo::exists(QStringLiteral("/dev/") + named) ? named : QString();
}

// A device that answers later than the resend interval answers the first request and
// every resend. The surplus answers carry nothing that tells them from the next
// command's reply (a page reply has no page number), so after a command that needed a
// timed resend the link takes them in and drops them before it goes on: until as many
// bytes as the resends can bring have come, or the line has been quiet for one and a
// half resend intervals (the surplus answers follow one another at the resend
// interval). A command answered without a resend pays nothing.
qint64 DropLateAnswers(Line& line, const std::atomic<bool>& cancelled, int timedResends, int intervalMs,
                       int replyLength) {
    if (timedResends <= 0) return 0;
    const qint64 quietMs = intervalMs + intervalMs / 2;
    const qint64 expected = qint64(timedResends) * std::max(replyLength, 1);
    const qint64 limit = platform::Clock::Current().MonotonicMs() + qint64(timedResends + 1) * intervalMs + quietMs;
    qint64 got = 0;
    qint64 lastByte = platform::Clock::Current().MonotonicMs();
    while (got < expected && !cancelled && !line.Failed()) {
        const qint64 now = platform::Clock::Current().MonotonicMs();
        if (now >= limit || now - lastByte >= quietMs) break;
        const QByteArray block =
            line.Receive(256, int(std::min<qint64>({limit - now, quietMs - (now - lastByte), qint64(50)})));
        if (block.isEmpty()) continue;
        got += block.size();
        lastByte = platform::Clock::Current().MonotonicMs();
    }
    return got;
}

}  // namespace devicelink
