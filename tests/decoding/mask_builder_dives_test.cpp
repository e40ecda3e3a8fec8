// Dives of the mask-mounted model written by the image builder with known values,
// converted and compared row by row, column by column, with what the builder says a
// correct download stores: every kind of dive, both wraps of the ring, corrupted and
// out-of-ring records, and a database that fails at each write of one dive.
#include "decoding/mask_converter.h"

#include "mask_four_tank_fixture.h"
#include "support/dc_image_builder_mask.h"
#include "support/dive_index_entry.h"

namespace {

using decoding::ConvertOutcome;
using decoding::ConvertResult;
using testsupport::DcDiveMode;
using testsupport::MaskDiveExpect;
using testsupport::MaskDiveSpec;
using testsupport::MaskEmptySlot;
using testsupport::MaskFreeSample;
using testsupport::MaskImageBuilder;
using testsupport::MaskSample;
using testsupport::MaskSlot;
using testsupport::MaskTankRecord;

class MaskBuilderDives : public ringtest::RingLog {
protected:
    MaskBuilderDives() : RingLog(6771) {}

    devicelink::DiveIndexEntry EntryOf(const MaskImageBuilder& b, int i) const { return testsupport::IndexEntryOf(b.Entry(i)); }

    // Converts dive i of the builder and checks it against the builder's expectation.
    ConvertResult ConvertAndCompare(const MaskImageBuilder& b, int i, int lifetimeNo) {
        SCOPED_TRACE(i);
        const MaskDiveExpect x = b.Expect(i);
        const int before = Count("DIVEDATA") + Count("DIVEDETAILS") + Count("DIVE_DC_SETTINGS");
        const ConvertResult r = decoding::Tarnel_ConvertData(*log, image, EntryOf(b, i), Context(lifetimeNo));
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

std::vector<MaskSlot> Samples(std::initializer_list<int> depths) {
    std::vector<MaskSlot> s;
    for (int d : depths) s.push_back(MaskSample{.depth = d, .drop = 7, .tempStep = -1, .ntime = 40});
    return s;
}

TEST_F(MaskBuilderDives, EveryKindOfDive) {
    MaskImageBuilder b;
    MaskDiveSpec normal;
    normal.records = {MaskTankRecord{.pressure = 3000},
                      MaskTankRecord{.temp = 68, .pressure = 3100},
                      MaskSample{.depth = 30, .fraction = 5, .drop = 10, .tlbg = 7, .o2bg = 6, .tempStep = -2,
                                 .ascent = 3, .ntime = 300, .stopCode = 2, .atrm = 700, .vstatus = 9},
                      MaskEmptySlot{},
                      MaskSample{.depth = 40, .drop = 30, .tempStep = 3, .lostLink = true},
                      MaskTankRecord{.lostLink = true, .temp = 66, .depth = 40, .pressure = 2900},
                      MaskSample{.depth = 350, .drop = 255},
                      MaskSample{.depth = 45, .drop = 20, .tempStep = -3}};
    normal.settings.units = 1;
    normal.settings.receiverBit = 0;
    b.AddDive(normal);

    MaskDiveSpec gauge;
    gauge.mode = DcDiveMode::Gauge;
    gauge.mDepth = 420;
    gauge.records = Samples({450, 380, 200});
    gauge.settings.receiverBit = 1;   // receiver off: the tank is not in use
    b.AddDive(gauge);

    MaskDiveSpec free;
    free.mode = DcDiveMode::Free;
    free.modeByte = 0x20;
    free.settings.depth1Alarm = 1, free.settings.edtAlarm = 1, free.settings.units = 1;
    free.freeRecords = {{.depth = 12, .fraction = 3, .ntime = 5}, {.empty = true}, {.depth = 60, .tlbg = 9},
                        {.depth = 4095, .ntime = 2047}, {.depth = 20}};
    free.custData1 = 7, free.custData2 = 8, free.seconds = 0x45;
    b.AddDive(free);

    MaskDiveSpec lost;   // the link lost at the last sample: no end pressure is taken
    lost.records = {MaskTankRecord{.pressure = 2500}, MaskSample{.depth = 20, .drop = 5},
                    MaskSample{.depth = 22, .drop = 5, .lostLink = true}};
    b.AddDive(lost);

    MaskDiveSpec odd;   // an interval code without a time of its own, and a long end-page time
    odd.modeByte = 0x09;
    odd.records = Samples({10, 12, 14});
    odd.bTimeHours = 1, odd.bTimeMinutes = 5, odd.seconds = 0x30, odd.endPressure = 1800;
    b.AddDive(odd);

    LoadImage(b.LinkImage());
    for (int i = 0; i < b.DiveCount(); ++i) ConvertAndCompare(b, i, i + 1);
    EXPECT_EQ(Count("DIVEDATA"), b.DiveCount());
}

TEST_F(MaskBuilderDives, BothWrapsOfTheRing) {
    // The profile runs over the ring end (first page 2043), or already the header does
    // (first page 2046, a normal and a free dive).
    struct Case {
        int firstPage;
        DcDiveMode mode;
    };
    for (const Case c : {Case{2043, DcDiveMode::Normal}, Case{2046, DcDiveMode::Normal}, Case{2046, DcDiveMode::Free},
                         Case{2047, DcDiveMode::Normal}}) {
        SCOPED_TRACE(c.firstPage);
        MaskImageBuilder b;
        MaskDiveSpec d;
        d.firstPage = c.firstPage;
        d.mode = c.mode;
        if (c.mode == DcDiveMode::Free) {
            for (int i = 0; i < 10; ++i) d.freeRecords.push_back({.depth = 10 + i});
        } else {
            d.records = Samples({10, 11, 12, 13, 14, 15});
            d.records.insert(d.records.begin() + 3, MaskTankRecord{.depth = 12, .pressure = 2800});
        }
        b.AddDive(d);
        LoadImage(b.LinkImage());
        const ConvertResult r = ConvertAndCompare(b, 0, 1);
        EXPECT_GT(r.DetailRows, 5);
        log->Execute("DELETE FROM DIVEDATA");
        log->Execute("DELETE FROM DIVEDETAILS");
        log->Execute("DELETE FROM DIVE_DC_SETTINGS");
    }
}

TEST_F(MaskBuilderDives, CorruptedAndOutOfRingDivesAndAFailingLog) {
    MaskImageBuilder b;
    for (int i = 0; i < 5; ++i) {
        MaskDiveSpec d;
        d.time = QTime(9 + i, 0);
        d.records = Samples({20, 25, 30, 25});
        if (i == 1) d.modeByte = 0x12;   // marked as a free dive
        b.AddDive(d);
    }
    b.SetEntryPages(2, 100, 170);                                   // below the ring
    b.SetEntryPages(3, b.Entry(3).firstPage, b.Entry(3).firstPage + 1);   // end page among the header
    LoadImage(b.LinkImage());
    EXPECT_EQ(ConvertAndCompare(b, 0, 1).Outcome, ConvertOutcome::Stored);
    EXPECT_EQ(ConvertAndCompare(b, 1, 2).MessageText, 436);
    EXPECT_EQ(ConvertAndCompare(b, 2, 3).MessageText, 5402);
    EXPECT_EQ(ConvertAndCompare(b, 3, 4).DetailRows, 0);

    // The database refuses the Nth write of the last dive: nothing of it stays, the
    // dives before it are untouched, and once the log works again it is stored whole.
    const int rows = int(b.Expect(4).details.size());
    const int dives = Count("DIVEDATA"), details = Count("DIVEDETAILS"), settings = Count("DIVE_DC_SETTINGS");
    log->Execute("CREATE TABLE WRITES (N INTEGER, FAILAT INTEGER)");
    log->Execute("INSERT INTO WRITES VALUES (0, 0)");
    for (const char* table : {"DIVEDATA", "DIVE_DC_SETTINGS", "DIVEDETAILS"})
        log->Execute(QStringLiteral("CREATE TRIGGER count_%1 BEFORE INSERT ON %1 BEGIN UPDATE WRITES SET N = N + 1; "
                                    "SELECT RAISE(ABORT, 'full') WHERE (SELECT N = FAILAT FROM WRITES); END")
                         .arg(table));
    for (int n = 1; n <= 2 + rows; ++n) {
        SCOPED_TRACE(n);
        log->Execute("UPDATE WRITES SET N = 0, FAILAT = ?", {n});
        const ConvertResult r = decoding::Tarnel_ConvertData(*log, image, EntryOf(b, 4), Context(5));
        EXPECT_EQ(r.Outcome, ConvertOutcome::Failed);
        EXPECT_EQ(r.StatusText, 543);
        EXPECT_EQ(Count("DIVEDATA"), dives);
        EXPECT_EQ(Count("DIVEDETAILS"), details);
        EXPECT_EQ(Count("DIVE_DC_SETTINGS"), settings);
    }
    log->Execute("UPDATE WRITES SET N = 0, FAILAT = 0");
    ConvertAndCompare(b, 4, 5);
    EXPECT_EQ(Count("DIVEDATA"), dives + 1);
}

TEST_F(MaskBuilderDives, ConvertedThroughTheConverterTableByModelId) {
    // The transfer window's way: the converter registered for the model, given the
    // dive's index in the window's dive table.
    MaskImageBuilder b;
    MaskDiveSpec d;
    d.records = Samples({20, 30, 40});
    b.AddDive(d);
    b.AddDive(d);
    LoadImage(b.LinkImage());
    auto entries = std::make_unique<devicelink::DiveEntryTable>();
    for (int i = 0; i < b.DiveCount(); ++i) (*entries)[i] = EntryOf(b, i);
    devicelink::ConverterTable table;
    decoding::RegisterMaskConverter(table);
    ASSERT_EQ(table.Find(6871), nullptr);
    devicelink::DiveConverter* converter = table.Find(6771);
    ASSERT_NE(converter, nullptr);
    devicelink::ConvertRequest request{&image, entries.get(), 1, 6771, 123456, "2B", 7};
    const devicelink::ConvertResult r = converter->Convert(request);
    ASSERT_TRUE(r.Stored) << r.MessageText;
    ExpectStoredAs(r.DiveId, b.Expect(1).StoredDiveData(7, 123456, "2B"), b.Expect(1).diveSettings, b.Expect(1).details);
    request.EntryIndex = devicelink::kDiveEntryCount;   // no such entry: nothing is stored
    EXPECT_FALSE(converter->Convert(request).Stored);
    EXPECT_EQ(Count("DIVEDATA"), 1);
}

}  // namespace
