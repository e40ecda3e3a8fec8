#include "devicelink/link_family12.h"

#include "common/registry_files_shell.h"
#include "devicelink/link_helpers.h"

namespace devicelink {

namespace {

// Longest a wait pass blocks on the line before it looks at its clocks and flags again.
constexpr int kPassMs = 10;
constexpr int kMaxPendingReads = 64;
constexpr int kPageResends = 4;

using namespace link_detail;

}  // namespace

Family12Link::Family12Link(Line& line, LinkFlags& flags, LinkReporter* reporter)
    : line_(line), flags_(flags), reporter_(reporter ? reporter : &NoReporter()),
      replyBuffer_(Family3Link::kReplyBufferSize, '\0') {}

quint8 Family12Link::Reply(int index) const {
    return index >= 0 && index < replyBuffer_.size() ? quint8(replyBuffer_[index]) : 0;
}

void Family12Link::DeliverPending() {
    for (int i = 0; i < kMaxPendingReads; ++i) {
        const QByteArray block = line_.Receive(Family3Link::kReplyBufferSize, 0);
        if (block.isEmpty()) return;
        Frame(block);
    }
}

void Family12Link::Pass() {
    const QByteArray block = line_.Receive(Family3Link::kReplyBufferSize, kPassMs);
    if (!block.isEmpty()) Frame(block);
}

qint64 Family12Link::Elapsed() const { return Now() - sentAt_; }

void Family12Link::Arm(int command, int expected) {
    lastCommand_ = command;
    expectedReplyLength_ = expected;
    bytesReceived_ = 0;
    replyComplete_ = false;
    awaitLeadByte_ = true;
    sentAt_ = Now();
}

bool Family12Link::IsCheckSumError() {
    if (Sum(replyBuffer_, 1, 16) == Reply(17)) return false;
    Global_Functions::WaitSeconds(1);
    return true;
}

WaitEnd Family12Link::AwaitPage(const std::function<void()>& arm, int resendAfterMs) {
    DeliverPending();
    arm();
    for (int resends = 0;;) {
        Pass();
        if (Elapsed() > resendAfterMs && !replyComplete_ && !flags_.Cancelled && resends < kPageResends) {
            arm();
            ++resends;
        }
        if (replyComplete_) {
            droppedBytes_ += DropLateAnswers(line_, flags_.Cancelled, resends, resendAfterMs, kPageReplyLength);
            return line_.Failed() ? WaitEnd::GaveUp : WaitEnd::Complete;
        }
        if (flags_.Cancelled) return WaitEnd::Cancelled;
        if (line_.Failed()) return WaitEnd::GaveUp;
        if (resends >= kPageResends) {
            droppedBytes_ += DropLateAnswers(line_, flags_.Cancelled, resends, resendAfterMs, kPageReplyLength);
            return WaitEnd::GaveUp;
        }
    }
}

}  // namespace devicelink
