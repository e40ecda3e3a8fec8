/*
 * Replays the sample pages of a dive in order and turns them into detail rows and running totals,
 * from which Summarize makes columns for the dive's own row. WalkProfile feeds each page to a
 * Walk, which tells samples, tank switches and pauses apart and carries clock, tank, temperature
 * and stop from one record to the next. Because rows build on those before them, pages must come
 * in dive order, and Finish must come last, as it moves the result out.
 */
#include "decoding/family3_profile.h"

#include <algorithm>
#include <utility>

namespace decoding {

namespace {

// A sample more than this many feet deeper than the last sample kept is a misreading.
constexpr double kMaxDepthJump = 100;

// State of one pass over one dive. It keeps a reference to the DiveRecord, which must outlive it,
// and starts from zeroed totals, so each dive needs its own Walk.
class Walk {
public:
    // The interval must be known before the first record, as each sample adds it to the clock and
    // Gap divides by it. Tank 1 begins with the record's start pressure; tanks 2 and 3 get theirs
    // from the first usable reading.
    Walk(const DiveRecord& record, int modelId) : r_(record), model_(modelId) {
        out_.sampleInterval = SampleIntervalOf(record.sampleCode);
        spsi_[1] = record.startPressure;
        out_.lastNewPressure = record.startPressure;
        runningTemp_ = record.startTemp;
    }

    // A page holds two 8-byte records, and the first byte tells their kind: 0xBB a pause, 0xAA a
    // switch, anything else a sample. Eight zero bytes are skipped without moving the clock.
    void NormalPage(const PageBytes& page) {
        for (int half = 0; half < 2; ++half) {
            const quint8* rec = page.data() + 8 * half;
            if (rec[0] == 0xBB) {
                Gap(rec);
                return;   // a gap record ends its page
            }
            if (rec[0] == 0xAA)
                Switch(rec);
            else if (std::any_of(rec, rec + 8, [](quint8 b) { return b != 0; }))
                Sample(rec);
        }
    }

    // Free dives pack four samples of 4 bytes into a page and have no switch or pause records.
    void FreePage(const PageBytes& page) {
        for (int k = 0; k < 4; ++k) {
            const quint8* rec = page.data() + 4 * k;
            if (std::any_of(rec, rec + 4, [](quint8 b) { return b != 0; })) FreeSample(rec);
        }
    }

    // Shifts the totals from tank numbers 1 to 3 down to indexes 0 to 2.
    ProfileResult Finish() {
        for (int t = 0; t < 3; ++t) {
            out_.tankTime[t] = tankTime_[t + 1];
            out_.tankDepthSum[t] = tankDepth_[t + 1];
            out_.tankSamples[t] = tankCount_[t + 1];
            out_.startPsi[t] = spsi_[t + 1];
            out_.endPsi[t] = epsi_[t + 1];
        }
        out_.currentTank = cur_;
        // The explicit move is needed because a returned member would otherwise be copied, rows
        // and all.
        return std::move(out_);
    }

private:
    int Interval() const { return out_.sampleInterval; }

    void Store(const DetailRow& row) {
        // lastPlain_ is an index, not a pointer, because a growing vector moves its rows. Tank
        // switches are passed over so that a pause never copies one.
        out_.rows.push_back(row);
        if (!row.switched) lastPlain_ = out_.rows.size() - 1;
    }

    // The clock moves first and drop takes the step back, so a rejected sample leaves no time
    // behind.
    void Sample(const quint8* b) {
        out_.elapsedSeconds += Interval();
        const auto drop = [&] { out_.elapsedSeconds -= Interval(); };
        DetailRow row;
        row.ordNo = out_.rowCount + 1;
        row.tankNo = cur_;
        row.bTime = out_.elapsedSeconds;
        row.lostLink = (b[0] & 0x80) != 0;
        // Set before the tests below, so even a dropped sample renews the link state that Switch
        // compares with.
        lastLost_ = row.lostLink;
        // The sample names its tank in two bits. Only a switch record changes cur_, so a sample
        // naming another tank is dropped.
        if (((b[0] >> 2) & 3) != cur_) return drop();
        row.tlbg = b[7] >> 4;
        if (row.tlbg > 8) return drop();
        row.o2bg = (b[0] >> 4) & 7;
        if (row.o2bg > 5) return drop();
        // Ten bits in steps of 5: 2 in the low bits of b[0] and 88 in b[1] give (512 + 88) * 5 =
        // 3000.
        const int pressure = ((b[0] & 3) * 256 + b[1]) * 5;
        row.newSpsi = lastLost_ ? 0 : pressure;
        // The first reading above 0 becomes the start pressure of a tank that has none yet.
        if (pressure > 0 && spsi_[cur_] == 0) spsi_[cur_] = pressure;

        // Whole feet in nine bits, then sixteenths: 6 in the low bits of b[3] and 0x48 in b[2]
        // give 100 and 8/16, so fine is 100.5. The caps apply to the whole feet only.
        int depth = (b[3] & 0x1F) * 16 + (b[2] >> 4);
        if (depth > 330 && !r_.gaugeDive) depth = 330;
        depth = std::min(depth, r_.mDepth);
        row.depth = depth;
        const int fraction = b[2] & 0x0F;
        const double fine = depth + fraction / 16.0;
        const double maxFine = std::max(maxFine_, fine);
        // In sample rows fo2 carries the sixteenths of the depth. Once the deepest fine depth
        // passes mDepth, as 100.5 does for 100, this and later samples get 0.
        row.fo2 = maxFine > r_.mDepth ? 0 : fraction;
        // The jump test looks at the last sample kept, so that one misreading (or a
        // first sample below 100 ft) costs only its own row.
        if (depth == 0 || (haveKept_ && fine - keptFine_ > kMaxDepthJump)) return drop();

        row.vari = std::min(b[3] >> 5, 5);
        row.nTime = (b[5] & 3) * 256 + b[4];
        row.sDepth = ((b[5] >> 4) & 7) * 10;
        // At tlbg 8 a stop of at least 10 is shown even if the sample names none, except on a
        // gauge dive.
        if (row.tlbg == 8 && row.sDepth == 0 && !r_.gaugeDive) row.sDepth = 10;
        // Bridges samples that lose their stop for a moment. After a stop at 10 with nTime 5, a
        // sample without a stop but with nTime 4 keeps the 10, and 4 becomes the new measure. If
        // nTime then jumps to 30, the stop is over.
        if (row.sDepth > 0) {
            inStop_ = true;
            stopDepth_ = row.sDepth;
            stopNTime_ = row.nTime;
        } else if (inStop_ && stopNTime_ > 1 && row.nTime > 0 && row.nTime - stopNTime_ <= 1) {
            row.sDepth = stopDepth_;
            stopNTime_ = row.nTime;
        } else {
            inStop_ = false;
            stopDepth_ = 0;
            stopNTime_ = 0;
        }
        // Two separate flags in one number: 1 from bit 7 and 64 from bit 3, so 65 means both.
        row.vStatus = (b[5] >> 7) + 64 * ((b[5] >> 3) & 1);
        row.atrm = (b[7] & 3) * 256 + b[6];
        if (*row.atrm > 511) return drop();
        // Kept: only now does the sample become the maximum and the depth the next
        // sample's jump is measured from; a sample dropped for any test moves neither.
        maxFine_ = maxFine;
        keptFine_ = fine;
        haveKept_ = true;

        // The record holds only a change of 0 to 3, with its sign in another byte, so the
        // temperature is a running sum: 70 with a change of 2 and the sign bit clear gives 68. It
        // is held between the record's temp and 255, and dropped samples add nothing.
        const int change = (b[7] >> 2) & 3;
        runningTemp_ += (b[5] & 0x04) ? change : -change;
        runningTemp_ = std::min(std::max(runningTemp_, r_.temp), 255);
        row.temp = runningTemp_;

        // Time from earlier use plus time since the last switch: 600 already gathered and a switch
        // at 900 give 700 at second 1000. Pauses count too, as they move the same clock.
        tankTime_[cur_] = tankBase_[cur_] + out_.elapsedSeconds - lastSwitch_;
        out_.depthSum += depth;
        ++out_.keptSamples;
        tankDepth_[cur_] += depth;
        ++tankCount_[cur_];
        // Switch copies its bar, time and stop values from this row.
        last_ = row;
        ++out_.rowCount;
        Store(row);
    }

    void Switch(const quint8* b) {
        // A tank number of 0 keeps the current tank.
        if (b[1] & 3) cur_ = b[1] & 3;
        DetailRow row;
        row.tankNo = cur_;
        row.lostLink = (b[1] & 0x08) != 0;
        row.switched = cur_ != prev_;
        row.bTime = out_.elapsedSeconds;
        // Closes the account of the tank being left. tankTime_ must be computed before tankBase_
        // and lastSwitch_ move, or the time since the last switch would be lost or counted twice.
        tankTime_[prev_] = tankBase_[prev_] + out_.elapsedSeconds - lastSwitch_;
        tankBase_[prev_] = tankTime_[prev_];
        lastSwitch_ = out_.elapsedSeconds;
        // Twelve bits in steps of 2: 5 in the high half of b[4] and 220 in b[3] give 3000, the end
        // pressure of the tank being left.
        row.oldEpsi = ((b[4] >> 4) * 256 + b[3]) * 2;
        row.newSpsi = row.lostLink ? 0 : ((b[4] & 0x0F) * 256 + b[5]) * 2;
        epsi_[prev_] = *row.oldEpsi;
        row.fo2 = (model_ == 6876 ? b[6] : b[5]) & 0x7F;
        // Sets a start pressure only once, so returning to a tank does not overwrite it. A tank
        // whose tankOn is false starts at 0.
        if (spsi_[cur_] == 0 && !row.lostLink) {
            if (r_.tankOn[cur_ - 1] == false) row.newSpsi = 0;
            spsi_[cur_] = row.newSpsi;
        }
        // Stored before the return below, so a switch record that makes no row still counts for
        // Summarize.
        out_.lastNewPressure = row.newSpsi;
        // With the same tank and the same link state there is nothing to show; the times and
        // pressures above are already booked.
        if (cur_ == prev_ && row.lostLink == lastLost_) return;

        // A switch before the first counted row gets number 0, so the first sample is still 1.
        // After row 5 it gets 6.
        if (out_.rowCount > 0) ++out_.rowCount;
        row.ordNo = out_.rowCount;
        int depth = (b[6] >> 7) * 256 + b[7];
        if (depth > 330) depth = 331;
        depth = std::min(depth, r_.mDepth);
        if (depth > maxFine_) maxFine_ = depth;
        row.depth = depth;
        row.tlbg = last_.tlbg;
        row.o2bg = last_.o2bg;
        row.vari = last_.vari;
        row.nTime = last_.nTime;
        row.sDepth = last_.sDepth;
        row.temp = runningTemp_;
        // Moved only now, because everything above needs the tank being left.
        prev_ = cur_;
        Store(row);
    }

    // A pause of minutes and seconds, two decimal digits each. Digits above 9 or
    // seconds above 59 are no time and refuse the dive. The filler rows never run past
    // the dive's recorded duration, so a corrupt record can never make more rows than
    // the dive's own duration allows at its sample interval.
    void Gap(const quint8* b) {
        if ((b[1] >> 4) > 9 || (b[1] & 0x0F) > 9 || (b[2] >> 4) > 5 || (b[2] & 0x0F) > 9)
            throw CorruptDive("a pause record holds no time", kImpossibleValuesText);
        // Comes after the digit check, so a malformed pause refuses the dive even when there is no
        // row to copy.
        if (!lastPlain_) return;
        // 0x02 and 0x30 mean 2 minutes 30 seconds, so 150. With 100 seconds left and an interval
        // of 30, the count below is 100 / 30, so 3 rows.
        const int length = 60 * (10 * (b[1] >> 4) + (b[1] & 0x0F)) + 10 * (b[2] >> 4) + (b[2] & 0x0F);
        const int left = std::max(0, r_.RecordedSeconds() - out_.elapsedSeconds);
        const int count = std::min(length, left) / Interval();
        // A copy, not a reference, since reserve and Store can move the rows.
        const DetailRow source = out_.rows[*lastPlain_];
        // Passes over one order number: after row 10 the first filler row is 12. So rowCount
        // follows order numbers and can exceed rows.size().
        if (out_.rowCount > 0) ++out_.rowCount;
        out_.fillerSeconds += count * Interval();
        out_.fillerRows += count;
        out_.rows.reserve(out_.rows.size() + count);
        for (int i = 0; i < count; ++i) {
            DetailRow row = source;
            out_.elapsedSeconds += Interval();
            row.ordNo = out_.rowCount + 1;
            row.bTime = out_.elapsedSeconds;
            row.depth = 0;
            if (source.sDepth == 0) row.nTime = 599;
            row.fo2 = 0;
            ++out_.rowCount;
            Store(row);
        }
    }

    // Has its own 4-byte layout and leaves the per-tank totals alone. The temperature stays at its
    // starting value, as these samples hold no change.
    void FreeSample(const quint8* b) {
        out_.elapsedSeconds += Interval();
        DetailRow row;
        row.ordNo = out_.rowCount + 1;
        row.bTime = out_.elapsedSeconds;
        row.tlbg = std::min(b[3] >> 4, 8);
        // Level 8 marks the sample and, through violation, the whole dive.
        if (row.tlbg == 8) {
            row.vStatus = 1;
            row.o2bg = 5;
            out_.violation = true;
        } else {
            row.vStatus = 0;
        }
        // Twelve bits of whole feet, then sixteenths: 3 in b[1] and 0x48 in b[0] give 52 and 8/16.
        // Anything over 400 becomes 401 before the cap at mDepth.
        int depth = b[1] * 16 + (b[0] >> 4);
        if (depth > 400) depth = 401;
        depth = std::min(depth, r_.mDepth);
        row.depth = depth;
        const int fraction = b[0] & 0x0F;
        maxFine_ = std::max(maxFine_, depth + fraction / 16.0);
        row.fo2 = maxFine_ > r_.mDepth ? 0 : fraction;
        row.nTime = (b[3] & 7) * 256 + b[2];
        // Eleven bits reach 2047; above 1023 the sample is dropped and its time taken back.
        if (row.nTime > 1023) {
            out_.elapsedSeconds -= Interval();
            return;
        }
        out_.depthSum += depth;
        ++out_.keptSamples;
        row.atrm = 0;
        row.temp = runningTemp_;
        lastLost_ = false;
        ++out_.rowCount;
        Store(row);
    }

    const DiveRecord& r_;
    const int model_;
    ProfileResult out_;
    // The two differ only while a switch is being handled: cur_ is the new tank and prev_ the one
    // being left.
    int cur_ = 1, prev_ = 1;
    bool lastLost_ = false;
    DetailRow last_;                       // the last sample row kept
    std::optional<std::size_t> lastPlain_; // the newest row that marks no tank switch
    int runningTemp_ = 0;
    double maxFine_ = 0;
    double keptFine_ = 0;
    bool haveKept_ = false;
    bool inStop_ = false;
    int stopDepth_ = 0, stopNTime_ = 0;
    int lastSwitch_ = 0;
    // Indexed by tank 1 to 3.
    std::array<int, 4> tankTime_{}, tankBase_{}, tankDepth_{}, tankCount_{}, spsi_{}, epsi_{};
};

}  // namespace

// freeDive picks the record layout for the whole dive. CorruptDive from a malformed pause passes
// through to the caller, and the rows made so far are lost with the Walk.
ProfileResult WalkProfile(const devicelink::MemoryImage& image, const RecordPages& pages, const DiveRecord& record,
                          int modelId) {
    Walk walk(record, modelId);
    for (int page : pages.samples) {
        const PageBytes bytes = ReadRingPage(image, page);
        if (record.freeDive)
            walk.FreePage(bytes);
        else
            walk.NormalPage(bytes);
    }
    return walk.Finish();
}

// Sets only columns the walk can vouch for: a tank without kept samples gets no average, and a
// dive without time or rows gets no averages or tank times.
ColumnValues Summarize(const DiveRecord& record, const ProfileResult& p, int modelId) {
    ColumnValues c;
    if (p.elapsedSeconds > 0 && p.rowCount > 0) {
        // Only sample rows carry a depth to average: switch, gap and filler rows do not count.
        if (p.keptSamples > 0) c.Set("AVGDEPTH", p.depthSum / p.keptSamples);
        for (int t = 0; t < 3; ++t) c.Set(QStringLiteral("BTIME%1").arg(t + 1), p.tankTime[t]);
        for (int t = 0; t < 3; ++t)
            if (p.tankSamples[t] > 0)
                c.Set(QStringLiteral("AVGDEPTH%1").arg(t + 1), double(p.tankDepthSum[t]) / p.tankSamples[t]);
    }
    std::array<int, 3> spsi = p.startPsi, epsi = p.endPsi;
    spsi[0] = std::max(spsi[0], record.startPressure);
    // The tank in use at the end has no later switch to give its end pressure. Model 6868 takes
    // the last new pressure seen, others the record's end pressure; for tank 2 that fills index 1.
    epsi[p.currentTank - 1] = modelId == 6868 ? p.lastNewPressure : record.endPressure;
    // Comes last, so a tank that is off shows 0 whatever was read for it.
    for (int t = 0; t < 3; ++t)
        if (record.tankOn[t] == false) spsi[t] = epsi[t] = 0;
    c.Set("SPSI", spsi[0]);
    c.Set("SPSI2", spsi[1]);
    c.Set("SPSI3", spsi[2]);
    c.Set("EPSI", epsi[0]);
    c.Set("EPSI2", epsi[1]);
    c.Set("EPSI3", epsi[2]);

    // The bottom time is one duration: the samples replace it only when they last longer.
    if (p.elapsedSeconds > 60 * record.bTime + record.custData3) {
        // A record of 45 minutes 0 seconds against 2730 seconds of samples becomes 45 and 30; with
        // 2700 or fewer the record's values stay.
        c.Set("BTIME", p.elapsedSeconds / 60);
        c.Set("CUSTDATA3", p.elapsedSeconds % 60);
    }
    // Set only when a sample showed it, so a violation from the record itself is not cleared.
    if (p.violation) c.Set("VIOLATION", 1);
    return c;
}

}  // namespace decoding
