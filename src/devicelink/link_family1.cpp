/*
 * Talks to a family-1 device over the line: wakes and identifies it, reads its pages, and writes
 * settings and clock digit by digit. A command takes in pending bytes, arms the expected reply and
 * sends; ShowData then sorts arriving bytes by lastCommand_ and sets replyComplete_ or
 * writeAcked_, which the waiting loops poll between calls of Pass. Settings and clock digits go to
 * the device's RAM first and take effect with a second command, WriteEEP256 or WriteClock. The
 * busy flag, held during log, year and settings transfers, makes KeepAwake stand back.
 */
#include "devicelink/link_family1.h"

#include "common/registry_files_shell.h"
#include "devicelink/link_helpers.h"
#include "common/vb_runtime.h"
#include "platform/clock.h"

namespace devicelink {

namespace {

constexpr quint8 kAccepted = 0x5A;
constexpr quint8 kRefused = 0xA5;
constexpr int kDigitRepeats = 4;
constexpr int kSettingsPage = 5;
constexpr int kYearReadRetries = 3;   // a year page with a wrong sum is asked again this often

using namespace link_detail;

}  // namespace

Family1Model Family1ModelOf(const QString& identity) {
    // Matched by substring in upper case, so text around the name does not matter; no match leaves
    // ModelId 0, which WakeUpRead takes as unknown.
    const QString upper = identity.toUpper();
    if (upper.contains(QLatin1String("MALVO"))) return {QStringLiteral("MALVO PRO"), 6585};
    if (upper.contains(QLatin1String("FENDRIX"))) return {QStringLiteral("FENDRIX 2"), 6590};
    if (upper.contains(QLatin1String("GAROPRO"))) return {QStringLiteral("GARO PRO"), 6669};
    return {};
}

QString Family1FirmwareRev(const QString& identity, int modelId) {
    const qsizetype at = identity.indexOf(QLatin1String("256"));
    // The revision is two characters that end one character before "256", or two before it on
    // model 6669. "XX2B 256" gives "2B"; with no "256", or one too near the start, the answer is
    // "1A".
    const int back = modelId == 6669 ? 4 : 3;
    if (at < back) return QStringLiteral("1A");
    return identity.mid(at - back, 2);
}

std::array<quint8, 16> Family1ClockDigits(const QString& date, const QString& time) {
    std::array<quint8, 16> d{};
    // Expects a month-first date and an hh:mm time by fixed character positions. Units go before
    // tens, and slots 6, 7 and 12 to 15 stay 0.
    const int year = NumberOf(QStringView(date).right(2));
    const int day = NumberOf(QStringView(date).mid(3, 2));
    const int month = NumberOf(QStringView(date).left(2));
    const int minute = NumberOf(QStringView(time).mid(3, 2));
    const int h = NumberOf(QStringView(time).left(2));
    d[0] = quint8(year % 10), d[1] = quint8(year / 10);
    d[2] = quint8(day % 10), d[3] = quint8(day / 10);
    d[4] = quint8(month % 10), d[5] = quint8(month / 10);
    d[8] = quint8(minute % 10), d[9] = quint8(minute / 10);
    const int h12 = h > 12 ? h - 12 : h;
    d[10] = quint8(h12 % 10);
    // The tens digit also carries the PM flag as 8: 15:00 gives units 3 and tens 8, noon gives 2
    // and 9, 22:00 gives 0 and 9. Midnight goes out as hour 0.
    d[11] = quint8(h > 12 ? 8 + (h - 12) / 10 : (h == 12 ? 9 : h / 10));
    return d;
}

Family1Link::Family1Link(Line& line, LinkFlags& flags, LinkReporter* reporter)
    : Family12Link(line, flags, reporter) {}

// --- Framing -------------------------------------------------------------------------

void Family1Link::ShowData(const QByteArray& block) {
    if (block.isEmpty()) return;
    auto append = [&] {
        for (char b : block) {
            if (bytesReceived_ < replyBuffer_.size()) replyBuffer_[bytesReceived_] = b;
            ++bytesReceived_;
        }
    };
    auto completeIdle = [&] {
        replyComplete_ = true;
        lastCommand_ = kIdle;
    };
    switch (lastCommand_) {
    case 0x08:
        append();
        if (bytesReceived_ >= 1) {
            // A single byte ends the wait whatever it is, but only 0x5A counts as the acknowledge.
            if (quint8(block[0]) == kAccepted) writeAcked_ = true;
            completeIdle();
        }
        break;
    case 0x18:
        append();
        if (bytesReceived_ >= 2) completeIdle();
        break;
    case 0xAA:
        for (char b : block) {
            presence_ += QChar(quint8(b));
            ++bytesReceived_;
        }
        if (bytesReceived_ >= 10) replyComplete_ = true;
        break;
    case 0x34:
        if (awaitLeadByte_) {
            // A page reply begins with its acknowledge: bytes before it answer nothing asked.
            if (bytesReceived_ == 0 && quint8(block[0]) != kAccepted) return line_.Timing().Surplus(block.size());
            awaitLeadByte_ = false;
        }
        for (char b : block) {
            if (bytesReceived_ >= kPageReplyLength) break;
            replyBuffer_[bytesReceived_++] = b;
        }
        if (bytesReceived_ >= kPageReplyLength) completeIdle();
        break;
    case 0x6A:
        append();
        // Any first byte acknowledges a write, and the command stays armed afterwards.
        writeAcked_ = true;
        replyComplete_ = true;
        break;
    case 0x72:
        append();
        // A refusal is only noted; the wait still runs until the full reply length has come or the
        // time is up.
        if (quint8(replyBuffer_[0]) == kRefused) replyRefused_ = true;
        if (bytesReceived_ >= expectedReplyLength_) {
            completeIdle();
            writeAcked_ = true;
        }
        break;
    case 0x88:
        append();
        if (bytesReceived_ >= expectedReplyLength_) completeIdle();
        break;
    default:
        break;
    }
}

void Family1Link::Arm(int command, int expected) {
    Family12Link::Arm(command, expected);
    replyRefused_ = false;
}

void Family1Link::Send3(int b0, int b1, int b2) {
    QByteArray bytes(3, '\0');
    bytes[0] = char(b0), bytes[1] = char(b1), bytes[2] = char(b2);
    line_.Send(bytes);
}

template <class Done>
bool Family1Link::WaitFor(Done done, int timeoutMs) {
    const qint64 until = Now() + timeoutMs;
    // The condition is tested first, so an answer already in counts even when a cancel arrives
    // with it; callers therefore look at the Cancelled flag themselves. False can mean a cancel, a
    // failed line or a timeout, and GiveUp runs only for the timeout.
    while (!done()) {
        if (flags_.Cancelled || line_.Failed()) return false;
        if (Now() > until) {
            GiveUp();
            return false;
        }
        Pass();
    }
    return true;
}

// --- Commands ------------------------------------------------------------------------

void Family1Link::SendPresenceByte() {
    // Bytes still waiting must be delivered under the old command: taken in after Arm, they would
    // count as the start of the new reply.
    DeliverPending();
    Arm(0xAA, 12);
    presence_.clear();
    line_.Timing().Unsolicited();
    line_.Send(QByteArray(1, char(0xAA)));
}

void Family1Link::ReadRam(int address) {
    DeliverPending();
    Arm(0x72, 10);
    Send3(0x72, 0x03, SwappedNibbles(address));
    Expect(10, 3000, false);
}

Family1Wake Family1Link::WakeUpRead(const QString& expectedModelName, int dcModelId) {
    DeliverPending();
    reporter().ShowStatus(539);
    auto arm = [this](bool resend) {
        Arm(0x88, 10);
        line_.Send(QByteArray(1, char(0x88)));
        Expect(10, 1000, resend);
    };
    arm(false);
    const int resendAfter = WaitMs(1000, 10);
    int resends = 0;
    for (;;) {
        Pass();
        if (!flags_.Cancelled && !replyComplete_ && resends < 6 && Elapsed() > resendAfter) {
            arm(true);
            ++resends;
        }
        if (replyComplete_ || flags_.Cancelled || resends > 5 || line_.Failed()) break;
    }
    if (flags_.Cancelled) return Family1Wake::Cancelled;
    if (!replyComplete_ || line_.Failed()) {
        GiveUp();
        reporter().ShowStatus(579);
        return Family1Wake::NoAnswer;
    }
    // A resent wake byte can be answered more than once; late copies must not run into the RAM
    // reply that follows.
    DropStaleAnswers();

    QString identity;
    for (int address = 0; address <= 1; ++address) {
        writeAcked_ = false;
        ReadRam(address);
        const bool answered = WaitFor([this] { return replyComplete_ || writeAcked_; }, WaitMs(3000, 10));
        if (flags_.Cancelled) return Family1Wake::Cancelled;
        if (!answered) {
            reporter().ShowStatus(579);
            return Family1Wake::NoAnswer;
        }
        // Byte 0 of each reply is skipped and the next eight are text, so the two addresses give
        // 16 characters.
        for (int i = 1; i <= 8; ++i) identity += QChar(Reply(i));
    }
    identity_ = identity.toUpper();
    const Family1Model model = Family1ModelOf(identity_);
    if (model.ModelId == 0) {
        Sleep();
        reporter().ShowStatus(0);
        return Family1Wake::Unknown;
    }
    modelName_ = model.Name;
    modelId_ = model.ModelId;
    if (modelName_ != expectedModelName) {
        Sleep();
        reporter().ShowStatus(0);
        return Family1Wake::OtherModel;
    }
    reporter().ShowStatus(338);
    // Taken by the caller's model id, not the one found, and padded or cut to exactly two
    // characters.
    firmwareRev_ = Family1FirmwareRev(identity_, dcModelId).leftJustified(2, QLatin1Char(' '), true);
    return Family1Wake::Accepted;
}

WaitEnd Family1Link::ReadPage(int page) {
    return AwaitPage(
        [this, page] {
            // Arming belongs to the sending, so that every sending starts a fresh reply. The page
            // number goes out twice, high byte first: page 300 is sent as 0x34 0x01 0x2C 0x01
            // 0x2C.
            Arm(0x34, kPageReplyLength);
            QByteArray c(5, '\0');
            c[0] = char(0x34);
            c[1] = c[3] = char((page >> 8) & 0xFF);
            c[2] = c[4] = char(page & 0xFF);
            line_.Send(c);
        },
        1000);
}

Family1LogRead Family1Link::ReadLog(MemoryImage& image, int transferMode) {
    // An empty device keeps nothing that could be stored.
    auto whole = [](Family1LogRead r) { return r == Family1LogRead::Read || r == Family1LogRead::ReadWithGaps; };
    const Family1LogRead read = ReadProvenInto(
        line_, flags_.Cancelled, image,
        [&] {
            SettingsPagesScope settings(line_.Timing());
            Family1LogRead once = ReadLogOnce(image, transferMode);
            if ((once == Family1LogRead::Read || once == Family1LogRead::ReadWithGaps) && settings.MustReadAgain()) {
                // Pages read once before the line needed a resend: all again, each until two reads agree.
                settings.ConfirmAll();
                once = ReadLogOnce(image, transferMode);
            }
            return once;
        },
        whole, Family1LogRead::Stopped, &droppedBytes_);
    // Whatever the passes left in the image, a stopped or cancelled read must not count as
    // complete. Empty keeps the flag that ReadLogOnce set.
    if (!whole(read) && read != Family1LogRead::Empty) image.SetReadComplete(false);
    return read;
}

Family1LogRead Family1Link::ReadLogOnce(MemoryImage& image, int transferMode) {
    BusyScope busy(flags_);
    const bool download = transferMode == 3;
    // Cleared up front, so an early return on a cancel or a missing answer leaves the image
    // incomplete.
    image.SetReadComplete(false);
    reporter().ShowStatus(download ? 503 : 499);
    reporter().SetProgressVisible(true);
    reporter().ShowProgress(0, kLogPages - 1);
    bool gaps = false;
    for (int page = 0; page < kLogPages; ++page) {
        const WaitEnd end = ReadPage(page);
        if (end == WaitEnd::Cancelled) return Family1LogRead::Cancelled;
        if (end == WaitEnd::GaveUp) {
            reporter().SetProgressVisible(false);
            reporter().ShowStatus(download ? 504 : 501);
            return Family1LogRead::Stopped;
        }
        if (IsCheckSumError()) {
            gaps = true;   // skipped: its slot keeps what it held
        } else {
            image.StorePage(page, replyBuffer_.mid(1, 17));
            // IsNewPDC is asked only once the pointer page is stored in the image. For a new
            // device the pages after it are not read, yet the image counts as complete.
            if (page == kPointerPage && download && image.IsNewPDC()) {
                reporter().SetProgressVisible(false);
                reporter().ShowStatus(502);
                image.SetReadComplete(true);
                return Family1LogRead::Empty;
            }
        }
        if (page + 1 < kLogPages) reporter().ShowProgress(page + 1, kLogPages - 1);
    }
    reporter().SetProgressVisible(false);
    reporter().ShowStatus(download ? 502 : 500);
    image.SetReadComplete(!gaps);
    return gaps ? Family1LogRead::ReadWithGaps : Family1LogRead::Read;
}

QByteArray Family1Link::ReadYear(int address) {
    BusyScope busy(flags_);
    // Asked again on a wrong sum, as a profile page is: the year of a dive is never
    // guessed from a page that did not come whole.
    return ReadProven(
        line_, flags_.Cancelled,
        [&]() -> QByteArray {
            // Up to four reads, and only a wrong sum leads to another: no answer or a cancel ends
            // the loop with an empty array.
            for (int failures = 0; failures <= kYearReadRetries; ++failures) {
                if (ReadPage(address) != WaitEnd::Complete || flags_.Cancelled) break;
                if (!IsCheckSumError()) return replyBuffer_.mid(1, 17);
            }
            return {};
        },
        [](const QByteArray& page) { return !page.isEmpty(); }, QByteArray(), &droppedBytes_);
}

bool Family1Link::KeepAwake() {
    bool idle = false;
    // Gives way to a running transfer: when Busy is already set nothing is sent, because arming
    // another command would upset the reply being awaited.
    if (!flags_.Busy.compare_exchange_strong(idle, true)) return false;
    DeliverPending();
    Arm(0x08, 0);
    writeAcked_ = false;
    Send3(0x6A, 0x08, 0x00);
    Expect(1, 1000, false);   // not awaited: the next command takes it in first
    flags_.Busy = false;
    return true;
}

bool Family1Link::RUThere() {
    BusyScope busy(flags_);
    DeliverPending();
    auto arm = [this](bool resend) {
        // Armed as 0x08 although the bytes sent begin with 0x6A: ShowData then insists on 0x5A as
        // the answer, where its 0x6A branch takes any byte.
        Arm(0x08, 0);
        writeAcked_ = false;
        Send3(0x6A, 0x08, 0x00);
        Expect(1, 1000, resend);
    };
    arm(false);
    const int resendAfter = WaitMs(1000, 1);
    for (int resends = 0;;) {
        Pass();
        if (resends < 3 && Elapsed() > resendAfter && !writeAcked_) {
            arm(true);
            ++resends;
        }
        if (writeAcked_ || resends > 2 || flags_.Cancelled || line_.Failed()) break;
    }
    // After resends more than one acknowledge may still be on its way; those are dropped before
    // the next command. A cancel is no missing answer, so GiveUp is left out for it.
    if (writeAcked_) DropStaleAnswers();
    else if (!flags_.Cancelled) GiveUp();
    return writeAcked_;
}

bool Family1Link::AutoCalibrate() {
    DeliverPending();
    Arm(0x18, 3);
    line_.Send(QByteArray(1, char(0x18)));
    return WaitFor([this] { return replyComplete_; }, 60000);
}

void Family1Link::Sleep() {
    // Sent twice, half a second apart, without waiting for an answer; the second round takes in
    // whatever answered the first.
    for (int i = 0; i < 2; ++i) {
        DeliverPending();
        Arm(0x6A, 0);
        writeAcked_ = false;
        Send3(0x6A, 0x05, 0xA5);
        if (i == 0) Global_Functions::WaitSeconds(0.5);
    }
}

void Family1Link::Write256Ram(int index, int value) {
    DeliverPending();
    Arm(0x6A, 0);
    writeAcked_ = false;
    // Index in the high nibble, value in the low one: index 11 with value 9 is 0xB9. A value above
    // 15 would spill into the index, so callers mask it. The acknowledge is the caller's to wait
    // for.
    Send3(0x6A, 0x02, (index * 16 + value) & 0xFF);
    Expect(1, 1000, false);
}

void Family1Link::WriteEEP256(int address) {
    DeliverPending();
    Arm(0x6A, 0);
    writeAcked_ = false;
    Send3(0x6A, 0x0A, SwappedNibbles(address));
    Expect(1, 3000, false);
}

void Family1Link::WriteClock() {
    DeliverPending();
    Arm(0x6A, 0);
    writeAcked_ = false;
    Send3(0x6A, 0x0D, 0x00);
    Expect(1, 500, false);
}

Family1Link::SettingsWrite Family1Link::WriteSettingsNibbles(const std::array<quint8, 32>& nibbles) {
    BusyScope busy(flags_);
    reporter().ShowStatus(615);
    for (int index = 0; index < 32; ++index) {
        Write256Ram(index < 16 ? index : 1, nibbles[size_t(index)] & 0x0F);
        Global_Functions::WaitSeconds(0.1);
        const bool answered = WaitFor([this] { return writeAcked_; }, WaitMs(3000, 1));
        if (flags_.Cancelled) return SettingsWrite::Cancelled;
        if (!answered) return SettingsWrite::NotStored;   // nothing is stored from a partial page
    }
    WriteEEP256(kSettingsPage);
    Global_Functions::WaitSeconds(0.5);
    const bool stored = WaitFor([this] { return writeAcked_; }, WaitMs(3000, 1));
    if (flags_.Cancelled) return SettingsWrite::Cancelled;
    // Kept apart from NotStored: the store command has gone out, so the page may have changed
    // without an acknowledge.
    if (!stored) return SettingsWrite::StoreUnanswered;
    reporter().ShowStatus(613);
    return SettingsWrite::Stored;
}

Family1Clock Family1Link::SetDateTime(const QString& dcClockDate, const QString& dcClockTime) {
    reporter().ShowStatus(528);
    const std::array<quint8, 16> digits = Family1ClockDigits(dcClockDate, dcClockTime);
    for (int index = 0; index < 16; ++index) {
        bool acked = false;
        // One send and up to four repeats for a digit; only the first is followed by the extra
        // pause.
        for (int attempt = 0; attempt <= kDigitRepeats && !acked; ++attempt) {
            Write256Ram(index, digits[size_t(index)] & 0x0F);
            if (attempt == 0) Global_Functions::WaitSeconds(0.1);
            if (index == 15) {
                acked = true;   // the last digit's acknowledge is not awaited
                break;
            }
            acked = WaitFor([this] { return writeAcked_; }, WaitMs(1000, 1));
            // WaitFor gives false for three reasons; a cancel or a failed line ends here, and only
            // a timeout goes on to the next attempt.
            if (flags_.Cancelled) return Family1Clock::Cancelled;
            if (line_.Failed()) return Family1Clock::Failed;
        }
        if (!acked) return Family1Clock::Failed;
    }
    // The latch: a clock whose latch is never acknowledged has not been set.
    for (int resends = 0; resends <= 4; ++resends) {
        WriteClock();
        if (WaitFor([this] { return writeAcked_; }, WaitMs(500, 1))) {
            reporter().ShowStatus(527);
            return Family1Clock::Set;
        }
        if (flags_.Cancelled) return Family1Clock::Cancelled;
        if (line_.Failed()) return Family1Clock::Failed;
    }
    return Family1Clock::Failed;
}

}  // namespace devicelink
