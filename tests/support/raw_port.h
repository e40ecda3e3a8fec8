#pragma once
// The link's end of a simulator's pseudo-terminal, opened raw, for tests that write the
// command bytes out by hand.
#include <QByteArray>
#include <QString>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <initializer_list>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

namespace testsupport {

inline QByteArray Bytes(std::initializer_list<int> values) {
    QByteArray b;
    for (int v : values)
        b += char(v);
    return b;
}

class RawPort {
public:
    explicit RawPort(const QString& path) {
        fd_ = ::open(path.toLocal8Bit().constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
        termios tio{};
        if (fd_ >= 0 && tcgetattr(fd_, &tio) == 0) {
            cfmakeraw(&tio);
            cfsetispeed(&tio, B38400);
            cfsetospeed(&tio, B38400);
            tcsetattr(fd_, TCSANOW, &tio);
        }
    }
    ~RawPort() {
        if (fd_ >= 0)
            ::close(fd_);
    }
    RawPort(const RawPort&) = delete;
    RawPort& operator=(const RawPort&) = delete;

    bool IsOpen() const { return fd_ >= 0; }
    bool Write(const QByteArray& b) { return ::write(fd_, b.constData(), size_t(b.size())) == b.size(); }
    // Reads until n bytes came or timeoutMs passed.
    QByteArray Read(int n, int timeoutMs = 1000) {
        QByteArray out;
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (out.size() < n) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                end - std::chrono::steady_clock::now()).count();
            if (left <= 0)
                break;
            pollfd p{fd_, POLLIN, 0};
            if (poll(&p, 1, int(left)) <= 0)
                continue;
            if (p.revents & (POLLHUP | POLLERR))
                break;
            char buf[512];
            const ssize_t got = ::read(fd_, buf, size_t(std::min<qsizetype>(sizeof buf, n - out.size())));
            if (got > 0)
                out.append(buf, got);
            else if (got < 0 && errno != EAGAIN)
                break;
        }
        return out;
    }
    QByteArray Ask(const QByteArray& request, int n, int timeoutMs = 1000) {
        if (!Write(request))
            return {};
        return Read(n, timeoutMs);
    }
    // What arrives within a short while when nothing, or nothing more, is expected.
    QByteArray Silence(int ms = 250) { return Read(1 << 16, ms); }
    // True when the line reports a hang-up or a read error within timeoutMs.
    bool LineFails(int timeoutMs = 1000) {
        pollfd p{fd_, POLLIN, 0};
        if (poll(&p, 1, timeoutMs) <= 0)
            return false;
        if (p.revents & (POLLHUP | POLLERR))
            return true;
        char c;
        return ::read(fd_, &c, 1) < 0 && errno == EIO;
    }

private:
    int fd_ = -1;
};

}  // namespace testsupport
