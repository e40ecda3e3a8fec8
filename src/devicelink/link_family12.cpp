#include "devicelink/link_family12.h"

#include "common/registry_files_shell.h"
#include "devicelink/link_helpers.h"

#include <algorithm>

namespace devicelink {

namespace {

// Longest a wait pass blocks on the line before it looks at its clocks and flags again.
constexpr int kPassMs = 10;
constexpr int kMaxPendingReads = 64;
constexpr int kPageResends = 4;
// Most reads of one page while its answers are in doubt, before the read gives up.
constexpr int kMaxConfirmReads = 5;
constexpr int kBaud = 9600;

using namespace link_detail;

}  // namespace

Family12Link::Family12Link(Line& line, LinkFlags& flags, LinkReporter* reporter)
    : line_(line), flags_(flags), reporter_(reporter ? reporter : &NoReporter()),
      replyBuffer_(Family3Link::kReplyBufferSize, '\0') {}

quint8 Family12Link::Reply(int index) const {
    return index >= 0 && index < replyBuffer_.size() ? quint8(replyBuffer_[index]) : 0;
}

void Family12Link::DeliverPending() {
    // Answers still owed to earlier requests are not any later command's.
    droppedBytes_ += line_.Timing().DropOwed(line_, flags_.Cancelled);
    for (int i = 0; i < kMaxPendingReads; ++i) {
        const QByteArray block = line_.Receive(Family3Link::kReplyBufferSize, 0);
        if (block.isEmpty()) return;
        // Nothing is owed now: these bytes answer nothing that was asked.
        line_.Timing().Surplus(block.size());
        Frame(block);
    }
}

void Family12Link::Pass() {
    // A page reply takes no more than the bytes it still misses: bytes beyond it are no
    // part of it, and the next look at the line finds them as bytes nobody asked for.
    const bool page = expectedReplyLength_ == kPageReplyLength && lastCommand_ != kIdle;
    const int wanted = page ? std::max(kPageReplyLength - bytesReceived_, 1) : Family3Link::kReplyBufferSize;
    const QByteArray block = line_.Receive(wanted, kPassMs);
    if (block.isEmpty()) return;
    if (lastCommand_ == kIdle) line_.Timing().Surplus(block.size());
    // Some answers are framed without a count (an acknowledge sets its flag only).
    const qint32 before = bytesReceived_;
    const bool complete = replyComplete_, acked = writeAcked_;
    Frame(block);
    if (!answerStarted_ && (bytesReceived_ != before || replyComplete_ != complete || writeAcked_ != acked)) {
        answerStarted_ = true;
        partialStarted_ = true;
        line_.Timing().FirstByte();
    }
    if (replyComplete_ || writeAcked_) partialStarted_ = false;
}

void Family12Link::Expect(int replyLength, int intervalMs, bool resend) {
    // A reply begun and never finished before this send answered nothing: its request is
    // still owed an answer.
    if (partialStarted_) line_.Timing().Unmatch();
    partialStarted_ = false;
    line_.Timing().Sent(replyLength, intervalMs, WireMs(replyLength, kBaud), resend);
}

int Family12Link::WaitMs(int intervalMs, int replyLength) const {
    return line_.Timing().WaitMs(intervalMs, WireMs(replyLength, kBaud));
}

void Family12Link::DropStaleAnswers() { droppedBytes_ += line_.Timing().DropOwed(line_, flags_.Cancelled); }

void Family12Link::GiveUp() { droppedBytes_ += line_.Timing().GiveUp(line_, flags_.Cancelled); }

qint64 Family12Link::Elapsed() const { return Now() - sentAt_; }

void Family12Link::Arm(int command, int expected) {
    lastCommand_ = command;
    expectedReplyLength_ = expected;
    bytesReceived_ = 0;
    replyComplete_ = false;
    awaitLeadByte_ = true;
    answerStarted_ = false;
    sentAt_ = Now();
}

bool Family12Link::IsCheckSumError() {
    if (Sum(replyBuffer_, 1, 16) == Reply(17)) return false;
    Global_Functions::WaitSeconds(1);
    return true;
}

WaitEnd Family12Link::AwaitPage(const std::function<void()>& arm, int resendAfterMs) {
    WaitEnd end = AwaitPageOnce(arm, resendAfterMs);
    AnswerTiming& timing = line_.Timing();
    if (end != WaitEnd::Complete || !timing.MustConfirm()) return end;
    // The answer may not be this request's: the page is used once two reads agree.
    for (int reads = 1; reads < kMaxConfirmReads; ++reads) {
        const QByteArray previous = replyBuffer_.left(kPageReplyLength);
        const int resendsBefore = timing.Resends();
        end = AwaitPageOnce(arm, resendAfterMs);
        if (end != WaitEnd::Complete) return end;
        if (replyBuffer_.left(kPageReplyLength) == previous) {
            if (timing.Resends() == resendsBefore) droppedBytes_ += timing.InStep(line_, flags_.Cancelled);
            return WaitEnd::Complete;
        }
    }
    return WaitEnd::GaveUp;
}

WaitEnd Family12Link::AwaitPageOnce(const std::function<void()>& arm, int resendAfterMs) {
    DeliverPending();
    arm();
    Expect(kPageReplyLength, resendAfterMs, false);
    const int resendAfter = WaitMs(resendAfterMs, kPageReplyLength);
    for (int resends = 0;;) {
        Pass();
        if (Elapsed() > resendAfter && !replyComplete_ && !flags_.Cancelled && resends < kPageResends) {
            arm();
            Expect(kPageReplyLength, resendAfterMs, true);
            ++resends;
        }
        if (replyComplete_) {
            DropStaleAnswers();
            return line_.Failed() ? WaitEnd::GaveUp : WaitEnd::Complete;
        }
        if (flags_.Cancelled) return WaitEnd::Cancelled;
        if (line_.Failed()) return WaitEnd::GaveUp;
        if (resends >= kPageResends) {
            GiveUp();
            return WaitEnd::GaveUp;
        }
    }
}

}  // namespace devicelink
