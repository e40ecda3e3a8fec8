#pragma once
// A small scripted dive computer behind the link's Line interface, for the unit tests
// of the updater: it answers each send at once from the protocol's byte rules, keeps a
// memory of pages, and can refuse or drop chosen commands. A receive with nothing
// queued moves the fake clock on by its time-out instead of waiting.
#include "devicelink/serial_line.h"
#include "support/fake_clock.h"

#include <QByteArray>
#include <QList>
#include <functional>
#include <map>

namespace kestrovatest {

class ScriptedDevice : public devicelink::Line {
public:
    explicit ScriptedDevice(testsupport::FakeClock& clock) : clock_(clock), memory(512 * 128, '\0') {}

    bool IsOpen() const override { return true; }
    bool Send(const QByteArray& bytes) override;
    QByteArray Receive(int maxBytes, int timeoutMs) override;
    void Flush() override {}
    void Purge() override { pending_.clear(); }
    void SetModemLine(bool) override {}

    QByteArray identity = "QVNXTQ03 X1A ZZZ";   // 16 characters
    QByteArray newRevisionIdentity;               // identity after a finished upload
    QByteArray memory;                             // 16 bytes a page
    quint8 build = 5;
    bool silent = false;
    // Per command code: how many of its sends are refused (0xA5) / not answered.
    std::map<int, int> refuse, drop;
    int corruptReads = 0;        // block reads answered with a wrong sum
    bool refuseAllPageData = false;

    QList<QByteArray> sent;      // every send as it came
    int Count(quint8 code) const;

private:
    void Reply(const QByteArray& b) { pending_ += b; }
    bool Takes(int code);

    testsupport::FakeClock& clock_;
    QByteArray pending_;
    int expect_ = 0;             // the packet length awaited after a command, 0 for none
    int expectFor_ = 0;
    int page_ = 0;
    int blocksUploaded_ = 0;
};

// Puts the six serial digits (BCD) and the profile pointers into block 0 of memory.
void SetSerialAndPointers(QByteArray& memory, int serial, int startPointer, int endPointer);

}  // namespace kestrovatest
