// Dives of the four-tank model written by the image builder with known values,
// converted and compared row by row, column by column, with what the builder says a
// correct download stores: every kind of dive and record, both wraps of the ring,
// corrupted and out-of-ring records, and a database that fails at each write of one dive.
#include "decoding/four_tank_converter.h"

#include "mask_four_tank_fixture.h"
#include "support/dc_image_builder_four_tank.h"
#include "support/dive_index_entry.h"

namespace {

using decoding::ConvertOutcome;
using decoding::ConvertResult;
using testsupport::DcDiveMode;
using testsupport::FourTankImageBuilder;
using testsupport::FtDiveExpect;
using testsupport::FtDiveSpec;
using testsupport::FtEmptySlot;
using testsupport::FtFreeSample;
using testsupport::FtRecord;
using testsupport::FtSample;
using testsupport::FtSurface;
using testsupport::FtTankRecord;

class FourTankBuilderDives : public ringtest::RingLog {
protected:
    FourTankBuilderDives() : RingLog(6871) {}

    devicelink::DiveIndexEntry EntryOf(const FourTankImageBuilder& b, int i) const { return testsupport::IndexEntryOf(b.Entry(i)); }

    // The memory as a read of a device whose profile ring has wrapped leaves it: every
    // page of the ring was read.
    void Load(FourTankImageBuilder& b) {
        testsupport::DcPointers p = b.Base().Pointers();
        p.profileStartPage = 2047;
        p.profileEndPage = 164;
        b.Base().SetPointers(p);
        LoadImage(b.LinkImage());
    }

    ConvertResult ConvertAndCompare(const FourTankImageBuilder& b, int i, int lifetimeNo) {
        SCOPED_TRACE(i);
        const FtDiveExpect x = b.Expect(i);
        const int before = Count("DIVEDATA") + Count("DIVEDETAILS") + Count("DIVE_DC_SETTINGS");
        const ConvertResult r = decoding::U_ConvertData_4T(*log, image, EntryOf(b, i), Context(lifetimeNo));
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
    void ClearLog() {
        for (const char* t : {"DIVEDATA", "DIVEDETAILS", "DIVE_DC_SETTINGS"}) log->Execute(QString("DELETE FROM ") + t);
    }
};

std::vector<FtRecord> Samples(std::initializer_list<int> depths) {
    std::vector<FtRecord> s;
    int psi = 3000;
    for (int d : depths) s.push_back(FtSample{.depth = d, .pressure = psi -= 25, .ntime = 30, .temp = 66});
    return s;
}

TEST_F(FourTankBuilderDives, EveryKindOfDiveAndRecord) {
    FourTankImageBuilder b;
    FtDiveSpec tanks;   // changes of tank and link, a surface time, an empty slot
    tanks.tankFlags = 0x20;
    tanks.records = {FtTankRecord{.tank = 2, .oldPressure = 3000, .newPressure = 2800, .o2 = 32, .depth = 10},
                     FtSample{.depth = 60, .fraction = 3, .pressure = 2790, .tlbg = 7, .ascent = 6, .ntime = 20,
                              .stopCode = 1, .status0 = true, .temp = 72, .atrm = 300},
                     FtSurface{.minutes = 0, .seconds = 45},
                     FtSample{.depth = 70, .pressure = 2700, .lostLink = true, .temp = 71},
                     FtTankRecord{.tank = 1, .oldPressure = 2500, .newPressure = 2950, .o2 = 21, .depth = 70},
                     FtSample{.depth = 80, .pressure = 2900, .status6 = true, .temp = 69},
                     FtTankRecord{.tank = 3, .lostLink = true, .oldPressure = 2850, .newPressure = 3100, .depth = 80},
                     FtSample{.depth = 75, .pressure = 3050, .temp = 68},
                     FtEmptySlot{},
                     FtSample{.depth = 40, .pressure = 3000, .temp = 68}};
    b.AddDive(tanks);

    FtDiveSpec gauge;
    gauge.mode = DcDiveMode::Gauge;
    gauge.mDepth = 520;
    gauge.records = Samples({511, 450, 100});
    b.AddDive(gauge);

    FtDiveSpec free;
    free.mode = DcDiveMode::Free;
    free.mDepth = 180;
    free.seconds = 75, free.custData1 = 3, free.custData2 = 4;
    free.freeRecords = {{.depth = 32}, {.empty = true}, {.depth = 48, .tlbg = 9}, {.depth = 180, .fraction = 8, .ntime = 1023},
                        {.depth = 98, .fraction = 4, .tlbg = 2}};
    b.AddDive(free);

    FtDiveSpec odd;   // an interval code without a time, events before the first sample, tank 6
    odd.byte15 = 0x05;
    odd.records = {FtTankRecord{.tank = 2}, FtTankRecord{.tank = 6, .oldPressure = 32, .newPressure = 2592},
                   FtSample{.depth = 90}, FtSurface{.minutes = 2, .seconds = 0}, FtSample{.depth = 91}};
    b.AddDive(odd);

    FtDiveSpec off;   // tank 3 is off; a surface time before anything to copy
    off.tankFlags = 0x08;
    off.records = {FtSurface{.minutes = 1}, FtSample{.depth = 30}, FtTankRecord{.tank = 3}, FtSample{.depth = 31},
                   FtTankRecord{.tank = 1, .oldPressure = 1500, .newPressure = 2000}, FtSample{.depth = 32}};
    b.AddDive(off);

    FtDiveSpec metric;   // metric settings, and a dive time the samples outlast
    metric.settings.units = 1, metric.settings.safetyDepthCode = 9, metric.settings.safetyMode = 3;
    metric.settings.safetyTimeFlag = 2, metric.settings.ndl = 1;
    metric.turnPsi = 200, metric.endPsi = 50;
    metric.bTimeMinutes = 0, metric.seconds = 20;
    metric.records = Samples({20, 22, 24, 26});
    b.AddDive(metric);

    Load(b);
    for (int i = 0; i < b.DiveCount(); ++i) ConvertAndCompare(b, i, i + 1);
    EXPECT_EQ(Count("DIVEDATA"), b.DiveCount());
}

TEST_F(FourTankBuilderDives, BothWrapsOfTheRing) {
    // The profile runs over the ring end (first page 2040), or already the header does
    // (first pages 2044 and 2046, scuba and free).
    struct Case {
        int firstPage;
        DcDiveMode mode;
    };
    for (const Case c : {Case{2040, DcDiveMode::Normal}, Case{2044, DcDiveMode::Normal}, Case{2046, DcDiveMode::Normal},
                         Case{2044, DcDiveMode::Free}, Case{2040, DcDiveMode::Free}}) {
        SCOPED_TRACE(c.firstPage);
        FourTankImageBuilder b;
        FtDiveSpec d;
        d.firstPage = c.firstPage;
        d.mode = c.mode;
        if (c.mode == DcDiveMode::Free) {
            for (int i = 0; i < 30; ++i) d.freeRecords.push_back({.depth = 10 + i});
        } else {
            d.records = Samples({10, 11, 12, 13, 14, 15, 16, 17, 18, 19});
            d.records.insert(d.records.begin() + 3, FtTankRecord{.tank = 2, .depth = 12});
        }
        b.AddDive(d);
        Load(b);
        EXPECT_GT(ConvertAndCompare(b, 0, 1).DetailRows, 9);
        ClearLog();
    }
}

TEST_F(FourTankBuilderDives, CorruptedAndOutOfRingDivesAndAFailingLog) {
    FourTankImageBuilder b;
    for (int i = 0; i < 5; ++i) {
        FtDiveSpec d;
        d.time = QTime(9 + i, 0);
        d.records = Samples({20, 25, 30, 25});
        d.records.push_back(FtTankRecord{.tank = 2});
        d.records.push_back(FtSample{.depth = 20});
        if (i == 1) d.byte15 = 0x10;   // marked as a free dive
        b.AddDive(d);
    }
    b.SetEntryPages(2, 2040, 2100);                                      // past the ring end
    b.SetEntryPages(3, b.Entry(3).firstPage, b.Entry(3).firstPage + 3);  // end page among the header
    Load(b);
    EXPECT_EQ(ConvertAndCompare(b, 0, 1).Outcome, ConvertOutcome::Stored);
    EXPECT_EQ(ConvertAndCompare(b, 1, 2).MessageText, 436);
    EXPECT_EQ(ConvertAndCompare(b, 2, 3).MessageText, 5402);
    EXPECT_EQ(ConvertAndCompare(b, 3, 4).DetailRows, 0);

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
        const ConvertResult r = decoding::U_ConvertData_4T(*log, image, EntryOf(b, 4), Context(5));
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

TEST_F(FourTankBuilderDives, ConvertedThroughTheConverterTableByModelId) {
    // The transfer window's way: the converter registered for the model, given the
    // dive's index in the window's dive table.
    FourTankImageBuilder b;
    FtDiveSpec d;
    d.records = Samples({20, 30, 40});
    b.AddDive(d);
    b.AddDive(d);
    Load(b);
    auto entries = std::make_unique<devicelink::DiveEntryTable>();
    for (int i = 0; i < b.DiveCount(); ++i) (*entries)[i] = EntryOf(b, i);
    devicelink::ConverterTable table;
    decoding::RegisterFourTankConverter(table);
    ASSERT_EQ(table.Find(6771), nullptr);
    devicelink::DiveConverter* converter = table.Find(6871);
    ASSERT_NE(converter, nullptr);
    devicelink::ConvertRequest request{&image, entries.get(), 1, 6871, 123456, "2B", 7};
    const devicelink::ConvertResult r = converter->Convert(request);
    ASSERT_TRUE(r.Stored) << r.MessageText;
    ExpectStoredAs(r.DiveId, b.Expect(1).StoredDiveData(7, 123456, "2B"), b.Expect(1).diveSettings, b.Expect(1).details);
    request.EntryIndex = devicelink::kDiveEntryCount;   // no such entry: nothing is stored
    EXPECT_FALSE(converter->Convert(request).Stored);
    EXPECT_EQ(Count("DIVEDATA"), 1);
}

}  // namespace
