// Dives of the models without transmitters (6789, 6790, 6870 and 6768) written by the
// image builders with known values, converted and compared row by row, column by
// column, with what the builder says a correct download stores: every kind of dive,
// gas switches and pauses, the ring wrap, corrupted and out-of-ring records, and a
// database that fails at each write of one dive.
#include "decoding/rundo_converter.h"
#include "decoding/sedwatch_converter.h"

#include "no_transmitter_fixture.h"
#include "support/dc_image_builder_rundo.h"
#include "support/dc_image_builder_sedwatch.h"
#include "support/dive_index_entry.h"

namespace {

using decoding::ConvertOutcome;
using decoding::ConvertResult;
using testsupport::DcDiveMode;
using namespace testsupport;

class BuilderDives : public ringtest::RingLog {
protected:
    explicit BuilderDives(int model) : RingLog(model) {}

    // The builders lay out dive records only and leave the profile pointers of page 4 at
    // the ring start, where a device's read would stop; the pointers of a ring that has
    // wrapped make the read take every page, as the dives here need.
    template <class Builder>
    void LoadWrapped(Builder& b) {
        DcPointers p = b.Base().Pointers();
        p.profileStartPage = 1000;
        p.profileEndPage = 999;
        b.Base().SetPointers(p);
        LoadImage(b.LinkImage());
    }

    // Converts dive i of the builder and checks it against the builder's expectation.
    template <class Builder>
    ConvertResult ConvertAndCompare(const Builder& b, int i, int lifetimeNo, decoding::ConvertFunction convert) {
        SCOPED_TRACE(i);
        const auto x = b.Expect(i);
        const int before = Count("DIVEDATA") + Count("DIVEDETAILS") + Count("DIVE_DC_SETTINGS");
        const ConvertResult r = convert(*log, image, IndexEntryOf(b.Entry(i)), Context(lifetimeNo));
        if (x.refused) {
            EXPECT_EQ(r.Outcome, ConvertOutcome::Refused);
            EXPECT_EQ(r.StatusText, 543);
            EXPECT_NE(r.MessageText, 0);
            EXPECT_EQ(Count("DIVEDATA") + Count("DIVEDETAILS") + Count("DIVE_DC_SETTINGS"), before);
            return r;
        }
        EXPECT_EQ(r.Outcome, ConvertOutcome::Stored) << r.MessageText;
        if (r.Outcome == ConvertOutcome::Stored)
            ExpectStoredAs(r.DiveId, x.StoredDiveData(lifetimeNo, 123456, "2B"), x.diveSettings, x.details);
        return r;
    }
};

class RundoBuilderDives : public BuilderDives, public ::testing::WithParamInterface<int> {
protected:
    RundoBuilderDives() : BuilderDives(GetParam()) {}
};

RdDiveSpec NormalWithGases(DcDiveMode mode = DcDiveMode::Normal) {
    RdDiveSpec d;
    d.mode = mode;
    d.records = {RdGasSwitch{.tank = 3, .o2 = 50, .depth = 0},   // before the first sample
                 RdSample{.depth = 30, .fraction = 5, .tlbg = 7, .status1 = true, .o2bg = 77, .temp = 66,
                          .vari = 6, .ntime = 300, .stopCode = 2},
                 RdEmptySlot{},
                 RdSample{.depth = 45, .status2 = true, .ntime = 99},
                 RdGasSwitch{.tank = 3, .o2 = 50, .depth = 45},   // the gas in use: nothing
                 RdGasSwitch{.tank = 1, .o2 = 32, .depth = 450},
                 RdSample{.depth = 450},
                 RdPause{.minutes = 1, .seconds = 20},
                 RdSample{.depth = 99},                           // after the pause on its page: not read
                 RdSample{.depth = 20, .stopCode = 1},
                 RdGasSwitch{.tank = 0, .o2 = 21},                // keeps the gas
                 RdSample{.depth = 10}};
    d.seconds = 45;
    d.violation2 = 1;
    d.vari = 9;
    d.custData4 = 17;
    d.decomDive = 1;
    return d;
}

TEST_P(RundoBuilderDives, EveryKindOfDive) {
    RundoImageBuilder b(GetParam());
    b.AddDive(NormalWithGases());
    b.AddDive(NormalWithGases(DcDiveMode::Gauge));
    RdDiveSpec free;
    free.mode = DcDiveMode::Free;
    free.settings.units = 1;
    free.freeRecords = {RdFreeSample{.depth = 12, .fraction = 3, .ntime = 900, .tlbg = 6, .status = true},
                        RdFreeSample{.empty = true}, RdFreeSample{.depth = 60, .fraction = 9},
                        RdFreeSample{.depth = 4000, .fraction = 1}, RdFreeSample{.depth = 30}};
    free.mDepth = 60;
    free.custData1 = 5;
    free.custData2 = 6;
    b.AddDive(free);
    RdDiveSpec longer = NormalWithGases();
    longer.bTimeMinutes = 0;   // the samples outlast the recorded time
    longer.seconds = 10;
    b.AddDive(longer);
    LoadWrapped(b);
    for (int i = 0; i < b.DiveCount(); ++i) ConvertAndCompare(b, i, i + 1, &decoding::Rundo_ConvertData);
    EXPECT_EQ(Count("DIVEDATA"), 4);
}

TEST_P(RundoBuilderDives, RingWrapsAndRefusedRecords) {
    RundoImageBuilder b(GetParam());
    RdDiveSpec wrapped = NormalWithGases();
    wrapped.firstPage = 2044;   // header pages 2044-2046, samples over the ring end
    b.AddDive(wrapped);
    RdDiveSpec headerWrap;
    headerWrap.mode = DcDiveMode::Free;
    headerWrap.firstPage = 2047;   // header pages 2047, 164, 165
    headerWrap.freeRecords = {RdFreeSample{.depth = 15}, RdFreeSample{.depth = 25}};
    b.AddDive(headerWrap);
    b.AddDive(NormalWithGases());
    b.AddDive(NormalWithGases());
    b.SetEntryPages(2, 120, b.Entry(2).lastPage);   // below the ring
    b.SetEntryPages(3, b.Entry(3).firstPage, b.Entry(3).firstPage + 1);   // end page among the header
    LoadWrapped(b);
    for (int i = 0; i < b.DiveCount(); ++i) ConvertAndCompare(b, i, i + 1, &decoding::Rundo_ConvertData);
}

TEST_P(RundoBuilderDives, FailureAtEachWriteLeavesNothingOfTheDive) {
    RundoImageBuilder b(GetParam());
    b.AddDive(NormalWithGases());
    b.AddDive(NormalWithGases());
    LoadWrapped(b);
    ConvertAndCompare(b, 0, 1, &decoding::Rundo_ConvertData);
    const int rows = Count("DIVEDATA") + Count("DIVEDETAILS") + Count("DIVE_DC_SETTINGS");
    const int writes = 2 + int(b.Expect(1).details.size());
    ringtest::WriteCounter counter(*log);
    for (int n = 1; n <= writes; ++n) {
        SCOPED_TRACE(n);
        counter.FailAt(n);
        const ConvertResult r = decoding::Rundo_ConvertData(*log, image, IndexEntryOf(b.Entry(1)), Context(2));
        EXPECT_EQ(r.Outcome, ConvertOutcome::Failed);
        EXPECT_EQ(r.StatusText, 543);
        EXPECT_EQ(Count("DIVEDATA") + Count("DIVEDETAILS") + Count("DIVE_DC_SETTINGS"), rows);
    }
    counter.FailAt(0);
    ConvertAndCompare(b, 1, 2, &decoding::Rundo_ConvertData);
}

INSTANTIATE_TEST_SUITE_P(Models, RundoBuilderDives, ::testing::Values(6789, 6790, 6870));

class SedwatchBuilderDives : public BuilderDives {
protected:
    SedwatchBuilderDives() : BuilderDives(6768) {}
};

SwDiveSpec SedwatchNormal(DcDiveMode mode = DcDiveMode::Normal) {
    SwDiveSpec d;
    d.mode = mode;
    d.settings.turnPsi = 40000;   // beyond a 16-bit column: kept as read
    d.samples = {SwSample{.depth = 30, .fraction = 4, .tlbg = 9, .o2bg = 7, .vari = 9, .ntime = 700, .stopCode = 3,
                          .temp = 65, .vstatus = 3},
                 SwSample{.empty = true},
                 SwSample{.depth = 48, .fraction = 12},
                 SwSample{.depth = 400, .fraction = 2},
                 SwSample{.depth = 20, .fraction = 6}};
    d.mDepthWord = 48 * 16;
    d.seconds = 30;
    d.violation = 1;
    d.vari = 7;
    d.decomDive = 1;
    return d;
}

TEST_F(SedwatchBuilderDives, EveryKindOfDive) {
    SedwatchImageBuilder b;
    b.AddDive(SedwatchNormal());
    b.AddDive(SedwatchNormal(DcDiveMode::Gauge));
    SwDiveSpec free;
    free.mode = DcDiveMode::Free;
    free.settings.units = 1;
    free.settings.maxDepth1 = 50000;   // a metric alarm word beyond 32767: kept as read
    free.freeSamples = {SwFreeSample{.depth = 10, .fraction = 2, .ntime = 1000, .tlbg = 9},
                        SwFreeSample{.empty = true}, SwFreeSample{.depth = 500}, SwFreeSample{.depth = 22}};
    free.custData1 = 3;
    free.custData2 = 4;
    b.AddDive(free);
    SwDiveSpec interval4 = SedwatchNormal();
    interval4.byte15 = 4;   // accepted, sampled every minute
    interval4.bTimeMinutes = 1;
    b.AddDive(interval4);
    SwDiveSpec refused = SedwatchNormal();
    refused.byte15 = 0x12;
    b.AddDive(refused);
    SwDiveSpec wrapped = SedwatchNormal();
    wrapped.firstPage = 2045;
    b.AddDive(wrapped);
    LoadWrapped(b);
    for (int i = 0; i < b.DiveCount(); ++i) {
        const ConvertResult r = ConvertAndCompare(b, i, i + 1, &decoding::Sedwatch_ConvertData);
        if (i == 4) EXPECT_EQ(r.MessageText, 436);
    }
    EXPECT_EQ(Count("DIVEDATA"), 5);
}

TEST_F(SedwatchBuilderDives, FailureAtEachWriteLeavesNothingOfTheDive) {
    SedwatchImageBuilder b;
    b.AddDive(SedwatchNormal());
    b.AddDive(SedwatchNormal());
    LoadWrapped(b);
    ConvertAndCompare(b, 0, 1, &decoding::Sedwatch_ConvertData);
    const int rows = Count("DIVEDATA") + Count("DIVEDETAILS") + Count("DIVE_DC_SETTINGS");
    const int writes = 2 + int(b.Expect(1).details.size());
    ringtest::WriteCounter counter(*log);
    for (int n = 1; n <= writes; ++n) {
        SCOPED_TRACE(n);
        counter.FailAt(n);
        const ConvertResult r = decoding::Sedwatch_ConvertData(*log, image, IndexEntryOf(b.Entry(1)), Context(2));
        EXPECT_EQ(r.Outcome, ConvertOutcome::Failed);
        EXPECT_EQ(Count("DIVEDATA") + Count("DIVEDETAILS") + Count("DIVE_DC_SETTINGS"), rows);
    }
    counter.FailAt(0);
    ConvertAndCompare(b, 1, 2, &decoding::Sedwatch_ConvertData);
}

}  // namespace
