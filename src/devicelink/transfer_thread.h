#pragma once
// The transfer thread: the one thread that talks to the dive computer. It owns the
// serial line (created, used and closed on it) and the links over that line,
// and runs the jobs the transfer window hands it one after the other, so that the
// window stays free while the exchanges block on the line. The thread runs at a raised
// priority for its lifetime (TransferThreadPriority).
#include "devicelink/link_family1.h"
#include "devicelink/link_family2.h"
#include "devicelink/link_family3.h"
#include "devicelink/link_family_driver.h"
#include "devicelink/serial_line.h"

#include <QThread>
#include <atomic>
#include <functional>
#include <memory>

namespace devicelink {

// The name the transfer thread carries in the system's thread list.
inline constexpr char kTransferThreadName[] = "TydraTransfer";

// What a job works with; it exists only on the transfer thread. The links of the three
// families share the one line, the flags and the reporter; a window uses the one of its
// model's family (LinkFamilyDriver).
struct TransferLink {
    TransferLink(LinkFlags& flags, LinkReporter* reporter)
        : Link(Line, flags, reporter), Sorn(Line, flags, reporter), One(Line, flags, reporter) {}
    SerialLine Line;
    Family3Link Link;   // family 3
    Family2Link Sorn;   // family 2
    Family1Link One;    // family 1
    FamilyLinks Links{Line, Link, Sorn, One};
};

class TransferThread : public QThread {
public:
    // flags and reporter must outlive the thread; the reporter is called on it.
    TransferThread(LinkFlags& flags, LinkReporter* reporter);
    // Sets Cancelled, lets the running job end at its next test, and joins the thread.
    ~TransferThread() override;

    // Queues job for the transfer thread; when it has run, done runs on the thread of
    // context (which must outlive this thread). Jobs run in the order given.
    void Run(std::function<void(TransferLink&)> job, QObject* context, std::function<void()> done = {});
    // A job is queued or running, or its done has not finished yet.
    bool Running() const { return pending_ > 0; }

protected:
    void run() override;

private:
    LinkFlags& flags_;
    LinkReporter* reporter_;
    std::unique_ptr<QObject> worker_;   // lives on the transfer thread: the jobs' receiver
    TransferLink* link_ = nullptr;      // set while the thread runs
    std::atomic<int> pending_{0};
};

}  // namespace devicelink
