// Whole dives of a family-3 memory image converted into a log: the rows written, the
// profile walk with its switches and gaps, the summary, and what a refused or failing
// dive leaves (nothing).
#include "decoding/family3_converter.h"

#include "common/globals.h"
#include "common/model_tables.h"
#include "logstore/schema.h"
#include "navigation/lifetime_numbering.h"
#include "platform/db.h"
#include "support/dc_image_builder.h"
#include "support/dive_index_entry.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

namespace {

using decoding::ConvertContext;
using decoding::ConvertOutcome;
using decoding::ConvertResult;
using decoding::U_ConvertData;
using devicelink::DiveIndexEntry;
using devicelink::MemoryImage;
using testsupport::DcDiveExpect;
using testsupport::DcDiveMode;
using testsupport::DcDiveSpec;
using testsupport::DcExpectedRow;
using testsupport::DcFreeSample;
using testsupport::DcGap;
using testsupport::DcImageBuilder;
using testsupport::DcRecord;
using testsupport::DcSample;
using testsupport::DcSwitch;

// Pressure falls by 5 a sample without a lower bound, so Flat(40, 30, 3000) ends at 3000 - 5 * 39
// = 2805. The depth is constant, which lets a test work out the average depth by hand.
std::vector<DcRecord> Flat(int count, int depth, int pressure, int tank = 1) {
    std::vector<DcRecord> r;
    for (int i = 0; i < count; ++i) r.push_back(DcSample{.depth = depth, .pressure = pressure - 5 * i, .tank = tank});
    return r;
}

// A normal dive at the given time with 15-s samples.
DcDiveSpec Spec(std::vector<DcRecord> records, QTime time = {10, 30}) {
    DcDiveSpec d;
    d.time = time;
    d.records = std::move(records);
    return d;
}

// The logbook entry as the dive list decodes it.
DiveIndexEntry EntryOf(const DcDiveExpect& x) { return testsupport::IndexEntryOf(x); }

// Each conversion gets an image built afresh from the builder's bytes, so a SetByte or SetPointers
// made after AddDive is part of what is converted. The link image is cut into pieces of 17 bytes,
// one for each page, while the tests address only bytes 0 to 15 of a page.
MemoryImage ImageOf(const DcImageBuilder& b) {
    MemoryImage image(b.ModelId());
    const QByteArray bytes = b.LinkImage();
    for (int p = 0; p < image.Pages(); ++p) EXPECT_TRUE(image.StorePage(p, bytes.mid(p * 17, 17)));
    // Without this mark U_ConvertData refuses the dive with message 5401 before it stores
    // anything, as the test of refused dives checks at its end.
    image.SetReadComplete(true);
    return image;
}

// Each test gets its own empty log in its own temporary directory, so counts over a whole table
// and lifetime numbers start from nothing. The dives of one test share the builder: each AddDive
// adds to the same image, and Context and ImageOf read the builder as it is when they are called.
class Family3Converter : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        log = db::Database::Create(dir.filePath("log.db"), ";PWD=convert-test");
        DBUpdate::CreateCurrentSchema(*log);
        // Globals keeps a raw pointer; the fixture's unique_ptr stays the owner and must outlive
        // it.
        Globals::LogDB = log.get();
        // Zero means that no default cylinder is written with a dive. Some tests set another
        // number, and since Globals outlives a test it has to be put back here.
        Globals::OwnerDefaultCylID = 0;
        Globals::DivesAdded = false;
    }
    // Runs before the fixture's members are destroyed, so the global pointer is cleared while the
    // database it points to still exists.
    void TearDown() override { Globals::LogDB = nullptr; }

    // The model number comes from the builder, so a test that replaces the builder gets a matching
    // context. AddDiveMode keeps its default here; the tests of the insert modes set it on their
    // own copy.
    ConvertContext Context(int lifetimeNo = 1) const {
        ConvertContext c;
        c.ModelId = builder.ModelId();
        c.DeviceSerialNo = 123456;
        c.FirmwareRev = "1A";
        c.NextLifetimeNo = lifetimeNo;
        return c;
    }
    ConvertResult Convert(const DcDiveExpect& x, int lifetimeNo = 1) {
        return U_ConvertData(*log, ImageOf(builder), EntryOf(x), Context(lifetimeNo));
    }
    // Converts and checks that the dive is stored.
    qint64 Stored(const DcDiveExpect& x, int lifetimeNo = 1) {
        // The checks here are EXPECT and not ASSERT because a function that returns a value cannot
        // use ASSERT in GoogleTest. After a failed conversion the caller therefore goes on with
        // whatever DiveId came back, and the first failure reported is the one to read.
        const ConvertResult r = Convert(x, lifetimeNo);
        EXPECT_EQ(r.Outcome, ConvertOutcome::Stored);
        EXPECT_EQ(r.StatusText, 542);
        EXPECT_EQ(r.MessageText, 0);
        return r.DiveId;
    }

    std::unique_ptr<db::Recordset> Row(const QString& table, qint64 diveId) {
        // A table name cannot be a bound parameter, so it is joined into the text; callers pass
        // literals. The dive's id is bound. The recordset comes back standing on its first row,
        // ready for Field.
        auto rs = log->OpenRecordset("SELECT * FROM " + table + " WHERE DIVEID = ?", db::RecordsetType::Snapshot,
                                     {diveId});
        EXPECT_FALSE(rs->IsEOF()) << table.toStdString();
        return rs;
    }
    std::unique_ptr<db::Recordset> Details(qint64 diveId) {
        // Ordering by rowid gives the rows in the order they were written, not sorted by ORDNO or
        // BTIME, so a walk that wrote the right rows in the wrong order would fail the comparison.
        return log->OpenRecordset("SELECT * FROM DIVEDETAILS WHERE DIVEID = ? ORDER BY rowid",
                                  db::RecordsetType::Snapshot, {diveId});
    }
    // Counts the rows of every dive in the log, which is what the tests of refused and failing
    // dives need: a leftover row shows even if it belongs to no dive they know.
    int Count(const QString& table) { return log->Scalar("SELECT COUNT(*) FROM " + table).toInt(); }

    void ExpectRows(qint64 diveId, const std::vector<DcExpectedRow>& rows) {
        auto rs = Details(diveId);
        // The count is asserted first so that the loop below cannot read past the last row. A
        // failed ASSERT leaves only this helper; the calling test continues.
        ASSERT_EQ(rs->RecordCount(), int(rows.size()));
        for (const DcExpectedRow& r : rows) {
            SCOPED_TRACE("row ORDNO " + std::to_string(r.ordNo) + " BTIME " + std::to_string(r.bTime));
            // A null column reads as 0 through toInt, so for the columns compared only through f
            // this helper cannot tell null from zero. Where the difference matters a test asks
            // isNull itself, as the gas switch test does for ATRM and VSTATUS.
            const auto f = [&](const char* c) { return rs->Field(c).toInt(); };
            EXPECT_EQ(f("ORDNO"), r.ordNo);
            EXPECT_EQ(f("BTIME"), r.bTime);
            EXPECT_EQ(f("DEPTH"), r.depth);
            EXPECT_EQ(f("FO2"), r.fo2);
            EXPECT_EQ(f("NTIME"), r.nTime);
            EXPECT_EQ(f("SDEPTH"), r.sDepth);
            EXPECT_EQ(f("ATRM"), r.atrm);
            EXPECT_EQ(f("TLBG"), r.tlbg);
            EXPECT_EQ(f("O2BG"), r.o2bg);
            EXPECT_EQ(f("VSTATUS"), r.vStatus);
            EXPECT_EQ(f("NEWSPSI"), r.newSpsi);
            // Null and 0 are different results for OLDEPSI, so nullness is compared first; the
            // value check after it would accept a null where 0 was expected.
            EXPECT_EQ(rs->Field("OLDEPSI").isNull(), !r.oldEpsi.has_value());
            EXPECT_EQ(f("OLDEPSI"), r.oldEpsi.value_or(0));
            EXPECT_EQ(f("TANKNO"), r.tankNo);
            // Flags are stored as -1 for true and 0 for false, here and in GAUGEDIVE and TANK1ON
            // to TANK3ON, so a comparison with 1 would fail.
            EXPECT_EQ(f("SWITCHED"), r.switched ? -1 : 0);
            EXPECT_EQ(f("LOSTLINK"), r.lostLink ? -1 : 0);
            EXPECT_EQ(f("VARI"), r.vari);
            EXPECT_EQ(f("TEMP"), r.temp);
            rs->MoveNext();
        }
    }

    // Every column of the dive's DIVEDATA and DIVE_DC_SETTINGS rows against what the
    // image holds, and its profile rows.
    void ExpectDive(qint64 diveId, const DcDiveExpect& x, int lifetimeNo = 1) {
        // Mode 2 is the free dive. It shares the DIVEDATA checks and the first settings with the
        // other modes, then takes its own branch further down.
        const bool free = x.mode == 2;
        auto d = Row("DIVEDATA", diveId);
        const auto i = [&](const char* c) { return d->Field(c).toInt(); };
        EXPECT_EQ(i("LIFETIMEDIVENO"), lifetimeNo);
        EXPECT_EQ(d->Field("DIVEDATE").toString(), x.diveDate);
        EXPECT_EQ(d->Field("DIVETIME").toString(), x.diveTime);
        EXPECT_EQ(i("DIVENO"), x.diveNo);
        EXPECT_EQ(i("MODELID"), builder.ModelId());
        EXPECT_EQ(i("MODELSERNO"), 123456);
        EXPECT_EQ(d->Field("FIRMWAREREV").toString(), "1A");
        EXPECT_EQ(i("DATATYPE"), x.dataType);
        EXPECT_EQ(i("NEWDAY"), x.newDay);
        EXPECT_EQ(i("CUSTDATA5"), 10);
        EXPECT_EQ(i("GAUGEDIVE"), x.gaugeDive ? -1 : 0);
        EXPECT_EQ(i("SNAPSHOT"), x.snapshot);
        EXPECT_EQ(i("MDEPTH"), x.mDepth);
        EXPECT_EQ(i("TDEPTH"), x.tDepth);
        // One temperature of the image goes to four columns; the name is printed so that a failure
        // tells which of them is wrong.
        for (const char* c : {"TEMP", "MINIMUM", "AIR", "SURFACE"}) EXPECT_EQ(i(c), x.temp) << c;
        // Bottom time: the closing page's, unless the samples last longer.
        const int recorded = 60 * x.bTime + x.custData3;
        // Both times are brought to seconds before the larger is taken. Taking the larger minutes
        // and the larger seconds separately would mix the two: 45:50 against 46:15 would give
        // 46:50.
        const int seconds = std::max(recorded, x.elapsedSeconds);
        EXPECT_EQ(i("BTIME"), seconds / 60);
        EXPECT_EQ(i("CUSTDATA3"), seconds % 60);
        for (int k = 0; k < 10; ++k) EXPECT_DOUBLE_EQ(d->Field(QString("N%1").arg(k + 1)).toDouble(), x.n[k]) << k;
        EXPECT_EQ(i("OTUD"), x.otud);
        EXPECT_EQ(i("OTUS"), x.otus);
        EXPECT_EQ(d->Field("STIME").toString(), x.sTime);
        EXPECT_EQ(i("FO2"), x.fo2[0]);
        EXPECT_EQ(i("FO2GAS2"), x.fo2[1]);
        EXPECT_EQ(i("FO2GAS3"), x.fo2[2]);
        EXPECT_EQ(i("SPSI"), x.startPsi[0]);
        EXPECT_EQ(i("SPSI2"), x.startPsi[1]);
        EXPECT_EQ(i("SPSI3"), x.startPsi[2]);
        EXPECT_EQ(i("EPSI"), x.endPsi[0]);
        EXPECT_EQ(i("EPSI2"), x.endPsi[1]);
        EXPECT_EQ(i("EPSI3"), x.endPsi[2]);
        // Either source can set the violation: the value recorded for the dive or one derived from
        // its samples. The larger wins, so a dive recorded with 0 still shows 1 if a sample calls
        // for it.
        EXPECT_EQ(i("VIOLATION"), std::max(x.violation, x.sampleViolation));
        // With no sample kept there is nothing to divide by, and the column has to stay null
        // instead of showing an average of 0. The same rule holds for each tank below.
        if (x.keptSamples > 0) {
            EXPECT_NEAR(d->Field("AVGDEPTH").toDouble(), double(x.depthSum) / x.keptSamples, 1e-9);
        } else {
            EXPECT_TRUE(d->Field("AVGDEPTH").isNull());
        }
        for (int t = 0; t < 3; ++t) {
            const QString n = QString::number(t + 1);
            // The time of each tank comes from walking the samples, so it is compared only if the
            // walk counted any time.
            if (x.elapsedSeconds > 0) {
                EXPECT_EQ(d->Field("BTIME" + n).toInt(), x.tankSeconds[t]) << t;
            }
            if (x.tankSamples[t] > 0) {
                EXPECT_NEAR(d->Field("AVGDEPTH" + n).toDouble(), double(x.tankDepthSum[t]) / x.tankSamples[t], 1e-9);
            } else {
                EXPECT_TRUE(d->Field("AVGDEPTH" + n).isNull()) << t;
            }
        }

        const auto& s = x.settings;
        auto st = Row("DIVE_DC_SETTINGS", diveId);
        const auto v = [&](const char* c) { return st->Field(c).toInt(); };
        EXPECT_EQ(v("HOUR"), s.hour);
        EXPECT_EQ(v("AUDIBLEALARM"), s.audibleAlarm);
        EXPECT_EQ(v("UNITS"), s.units);
        EXPECT_EQ(v("FO2"), s.fo2);
        EXPECT_EQ(v("CONSERVE"), s.conserve);
        EXPECT_EQ(v("WATER"), s.water);
        // The setting is stored no higher than the model's own limit from GetMaxTLBG, so the
        // expected value depends on the builder's model as well as on the image.
        EXPECT_EQ(v("MAXNIBG"), std::min<int>(s.maxNibg, Global_Functions::GetMaxTLBG(builder.ModelId())));
        EXPECT_EQ(v("BACKLIGHT"), s.backlight);
        EXPECT_EQ(v("DEPTH1ALARM"), s.depth1Alarm);
        EXPECT_EQ(v("EDTALARM"), s.edtAlarm);
        if (free) {
            EXPECT_EQ(v("GAUGE"), s.deepStop);   // the bit a normal dive keeps as DEEPSTOP
            EXPECT_EQ(v("MAXDEPTH1"), s.maxDepth1);
            EXPECT_EQ(v("MAXDEPTH2"), s.maxDepth2);
            EXPECT_EQ(v("MAXDEPTH3"), s.maxDepth3);
            // Holds only if the conversion created the settings row itself. A free dive leaves
            // DIVESAMPLE alone, so a row that was there before keeps its old value, which
            // SettingsRowOfTheDiveIsEditedInPlace relies on.
            EXPECT_TRUE(st->Field("DIVESAMPLE").isNull());
            EXPECT_EQ(i("CUSTDATA1"), 0);
            EXPECT_TRUE(d->Field("TANK1ON").isNull());
            ExpectRows(diveId, x.rows);
            // The columns after this belong to the other modes. The profile rows have to be
            // compared before leaving, because the call at the end is not reached for a free dive.
            return;
        }
        EXPECT_EQ(v("DEEPSTOP"), s.deepStop);
        EXPECT_EQ(v("MAXDEPTH"), s.maxDepth);
        EXPECT_TRUE(st->Field("MAXDEPTH_M").isNull());
        EXPECT_EQ(v("EDT"), s.edt);
        EXPECT_EQ(v("PO2"), s.po2);
        EXPECT_EQ(v("PO2GAS2"), s.po2Gas2);
        EXPECT_EQ(v("PO2GAS3"), s.po2Gas3);
        EXPECT_EQ(v("DTR"), s.dtr);
        EXPECT_EQ(v("RESERVED3"), s.reserved3);
        EXPECT_EQ(v("SAFETYTIME"), s.safetyTime);
        EXPECT_EQ(v("SAFETYDEPTH"), s.safetyDepth);
        EXPECT_EQ(v("NDL"), 0);
        // The sample code is kept twice, here and as SNAPSHOT in DIVEDATA, and both must agree.
        EXPECT_EQ(v("DIVESAMPLE"), x.snapshot);
        EXPECT_EQ(v("TURNPSI"), s.turnPsi);
        EXPECT_EQ(v("ENDPSI"), s.endPsi);
        EXPECT_EQ(v("TMT23USE"), 0);
        EXPECT_EQ(v("BUDTID1"), 0);
        EXPECT_EQ(i("TID1"), s.tid1);
        EXPECT_EQ(i("TID2"), s.tid2);
        EXPECT_EQ(i("TID3"), s.tid3);
        EXPECT_EQ(i("TANK1ON"), s.tank1On ? -1 : 0);
        EXPECT_EQ(i("TANK2ON"), s.tank2On ? -1 : 0);
        EXPECT_EQ(i("TANK3ON"), s.tank3On ? -1 : 0);
        EXPECT_EQ(i("MAXPO2"), 12);
        ExpectRows(diveId, x.rows);
    }

    // Members are destroyed in reverse order, so the database is closed before the directory that
    // holds its file is removed. Keep dir declared ahead of log.
    QTemporaryDir dir;
    std::unique_ptr<db::Database> log;
    DcImageBuilder builder{6877};
};

// A dive of every kind: descent, bottom with a decompression stop, ascent, with
// temperatures and pressures changing.
std::vector<DcRecord> NormalProfile(int deepest) {
    std::vector<DcRecord> r;
    int pressure = 3000;
    for (int i = 0; i < 60; ++i) {
        // Ten steps down, thirty samples within 2 ft of the bottom, then 3 ft up a sample. With 95
        // the descent runs from 10 to 86, the bottom is first reached at i = 12, and the last
        // sample lies at 95 - 60 = 35. With 380 the descent takes 37 ft a step, which the walk
        // must still accept as real depths.
        const int depth = i < 10 ? 10 + i * (deepest - 10) / 10 : i < 40 ? deepest - (i % 3) : deepest - (i - 39) * 3;
        // The floor of 5 keeps a shallow profile from reaching 0, where the walk would drop the
        // sample; it takes effect for a deepest depth below 65. The other values are chosen to
        // stay within what the walk keeps: tlbg, for one, ends at 59 / 8 = 7, while a 9 would drop
        // the sample.
        r.push_back(DcSample{.depth = std::max(depth, 5), .fraction = i % 16, .pressure = pressure,
                             .vari = i % 8, .ntime = i < 40 ? 5 + i : 0, .stopDepth = i >= 45 && i < 48 ? 10 : 0,
                             .vstatus = i == 30 ? 65 : 0, .tempChange = i % 5 == 0 ? -1 : 0, .atrm = 200 - i,
                             .tlbg = i / 8});
        pressure -= 25;
    }
    return r;
}

// Three kinds of dive lie one after another in one image, so each conversion also has to keep to
// its own pages. They are stored under lifetime numbers 1 to 3 in the order they were added.
TEST_F(Family3Converter, NormalGaugeAndFreeDivesStoreWhatTheImageHolds) {
    DcDiveSpec normal;
    normal.date = {2024, 3, 9};
    normal.time = {14, 5};
    normal.diveNo = 2;
    normal.sampleCode = 1;
    normal.records = NormalProfile(95);
    normal.endPressure = 1400;
    normal.violation = 1;
    const auto xNormal = builder.AddDive(normal);

    DcDiveSpec gauge;
    gauge.mode = DcDiveMode::Gauge;
    gauge.sampleCode = 0;
    gauge.records = NormalProfile(380);   // deeper than a normal dive may record
    // Sixty samples at two seconds last only 120 s, so here the closing page decides the bottom
    // time: 10825 s, which is 180 minutes and 25 seconds.
    gauge.durationSeconds = 3 * 3600 + 25;
    const auto xGauge = builder.AddDive(gauge);
    // Checks the expectation itself. If the builder had cut the depth to a normal dive's range,
    // the comparison after the conversion could pass without testing a deep gauge dive.
    ASSERT_EQ(xGauge.mDepth, 380);

    DcDiveSpec free;
    free.mode = DcDiveMode::Free;
    free.time = {16, 40};
    free.startTemp = 82;
    // The depth rises from 1 to 58, peaks at 60 for i = 20 and falls to 12 at i = 44, so no free
    // sample lies at the surface. One sample each gets an ntime and a tlbg far outside the run of
    // the others.
    for (int i = 0; i < 45; ++i)
        free.freeSamples.push_back(DcFreeSample{.depth = i < 20 ? 3 * i + 1 : 100 - 2 * i, .fraction = i % 16,
                                                .ntime = i == 30 ? 1200 : i, .tlbg = i == 25 ? 12 : i % 9});
    free.custData1 = 0;
    const auto xFree = builder.AddDive(free);
    // Makes sure that the violation expected for this dive is one its samples raise, so that the
    // larger-of-two rule in ExpectDive is put to use.
    ASSERT_EQ(xFree.sampleViolation, 1);

    int lifetime = 1;
    for (const auto* x : {&xNormal, &xGauge, &xFree}) {
        SCOPED_TRACE(x->dataType);
        const qint64 id = Stored(*x, lifetime);
        ExpectDive(id, *x, lifetime);
        ++lifetime;
    }
    EXPECT_TRUE(Globals::DivesAdded);
    EXPECT_EQ(Count("DIVEDATA"), 3);
    EXPECT_EQ(Count("DIVE_DC_SETTINGS"), 3);
}

TEST_F(Family3Converter, DiveOfModel6868TakesItsEndPressureFromTheLastSwitch) {
    // Has to come before any AddDive, because it discards the image built so far. From here on the
    // image, the context and the limit for MAXNIBG follow model 6868.
    builder = DcImageBuilder(6868);
    DcDiveSpec d;
    d.mode = DcDiveMode::Other;   // this logbook's mode 3 is converted like a normal dive
    d.sampleCode = 2;
    d.records = Flat(10, 40, 3000);
    d.records.push_back(DcSwitch{.tank = 2, .oldPressure = 2200, .newPressure = 3000, .depth = 40});
    const auto more = Flat(10, 45, 3000, 2);
    d.records.insert(d.records.end(), more.begin(), more.end());
    // Starts from the builder's own settings so that only maxNibg differs; ExpectDive then
    // compares it with the limit of this model.
    d.settings = builder.Settings();
    d.settings->maxNibg = 12;
    const auto x = builder.AddDive(d);
    ASSERT_EQ(x.dataType, 49);
    const qint64 id = Stored(x);
    ExpectDive(id, x);
    auto row = Row("DIVEDATA", id);
    // The samples on tank 2 fall to 3000 - 5 * 9 = 2955, so the 3000 expected here can come from
    // neither the last sample nor the closing page: it is the new pressure of the switch to tank
    // 2.
    EXPECT_EQ(row->Field("EPSI2").toInt(), 3000);   // not the closing page's 1000
}

TEST_F(Family3Converter, DiveWrappingTheProfileRing) {
    // Starts the dive a few pages before the end of the ring. Forty samples at two a page and five
    // fixed pages make 25 pages, so the record has to continue at the ring's start.
    builder.SetNextProfilePage(builder.Geometry().ringEndPage - 6);
    DcDiveSpec d;
    d.sampleCode = 0;
    // The depth changes from sample to sample, so pages read in the wrong order after the wrap
    // show up in the rows.
    for (int i = 0; i < 40; ++i) d.records.push_back(DcSample{.depth = 20 + i % 7, .pressure = 3000 - 5 * i});
    const auto x = builder.AddDive(d);
    // Proves that the dive does wrap. Without it, a change to the ring's geometry or the page
    // layout could turn this into an ordinary dive and the test would still pass.
    ASSERT_LT(x.lastPage, x.firstPage);
    ASSERT_EQ(x.rows.size(), 40u);
    ExpectDive(Stored(x), x);
}

TEST_F(Family3Converter, GasSwitchToTankTwoAndBack) {
    DcDiveSpec d;
    d.sampleCode = 1;
    d.records = Flat(40, 30, 3000);   // 600 s on tank 1
    d.records.push_back(DcSwitch{.tank = 2, .oldPressure = 1800, .newPressure = 3100, .depth = 30});
    // A sample that names a tank other than the current one is left out and takes no time. If it
    // counted, the times of the two tanks and the average depth below would be off.
    d.records.push_back(DcSample{.depth = 30, .pressure = 1800, .tank = 1});   // wrong tank: dropped
    const auto two = Flat(20, 40, 3100, 2);                                    // 300 s on tank 2
    d.records.insert(d.records.end(), two.begin(), two.end());
    d.records.push_back(DcSwitch{.tank = 1, .oldPressure = 3000, .newPressure = 1780, .depth = 40});
    const auto back = Flat(4, 20, 1780);
    d.records.insert(d.records.end(), back.begin(), back.end());
    // With the lost link flag and tank 0 this is not a change of tank: the row is marked LOSTLINK,
    // not SWITCHED, and its NEWSPSI is 0 although the record carries 1700.
    d.records.push_back(DcSwitch{.tank = 0, .lostLink = true, .oldPressure = 1700, .newPressure = 1700});
    d.endPressure = 1700;
    const auto x = builder.AddDive(d);
    const qint64 id = Stored(x);
    ExpectDive(id, x);

    auto rs = Details(id);
    // Positions count from 0, so 40 is the row after the forty samples on tank 1. The switch row
    // takes no time of its own and carries the time of the last sample, 40 * 15 = 600.
    rs->SetAbsolutePosition(40);
    EXPECT_EQ(rs->Field("TANKNO").toInt(), 2);
    EXPECT_EQ(rs->Field("SWITCHED").toInt(), -1);
    EXPECT_EQ(rs->Field("BTIME").toInt(), 600);
    EXPECT_TRUE(rs->Field("ATRM").isNull());   // a switch row carries no sample columns
    EXPECT_TRUE(rs->Field("VSTATUS").isNull());
    rs->MoveLast();
    EXPECT_EQ(rs->Field("SWITCHED").toInt(), 0);   // a lost link on the same tank
    EXPECT_EQ(rs->Field("LOSTLINK").toInt(), -1);
    EXPECT_EQ(rs->Field("NEWSPSI").toInt(), 0);
    auto row = Row("DIVEDATA", id);
    // Tank 1 is used twice and its times add up: 600 s before the switch and 4 * 15 = 60 s after
    // the return.
    EXPECT_EQ(row->Field("BTIME1").toInt(), 660);
    EXPECT_EQ(row->Field("BTIME2").toInt(), 300);
    // Tank 2 starts with the new pressure of the switch to it and ends with the old pressure of
    // the switch away from it, not with its last sample of 3100 - 5 * 19 = 3005.
    EXPECT_EQ(row->Field("SPSI2").toInt(), 3100);
    EXPECT_EQ(row->Field("EPSI2").toInt(), 3000);
    EXPECT_EQ(row->Field("EPSI").toInt(), 1700);
    // Switch rows carry no depth of their own to average: 40 x 30, 20 x 40, 4 x 20 ft.
    EXPECT_NEAR(row->Field("AVGDEPTH").toDouble(), (40 * 30 + 20 * 40 + 4 * 20) / 64.0, 1e-9);
}

// A pause of 1:30 at 15 s a row gives 90 / 15 = 6 fillers, while one of 10 s gives 10 / 15 = 0.
// The record itself uses up an ORDNO in both cases, so the numbers of the rows have holes though
// their times do not.
TEST_F(Family3Converter, GapRecordFillsThePauseWithRowsAtTheSurface) {
    DcDiveSpec d;
    d.sampleCode = 1;
    d.records = {DcSample{.depth = 20, .pressure = 3000, .ntime = 40}, DcSample{.depth = 22, .pressure = 2990, .atrm = 77},
                 DcGap{1, 30}, DcSample{.depth = 21, .pressure = 2980}, DcGap{0, 10},
                 DcSample{.depth = 21, .pressure = 2975}};
    const auto x = builder.AddDive(d);
    const qint64 id = Stored(x);
    ExpectDive(id, x);
    // Two samples to 30 s, ORDNO 3 left out, six fillers 4 to 9 at 45 to 120 s, the next
    // sample ORDNO 10 at 135 s; the 10-s gap makes no filler but leaves out ORDNO 11.
    std::vector<std::array<int, 5>> got;   // ORDNO, BTIME, DEPTH, NTIME, ATRM
    for (auto rs = Details(id); !rs->IsEOF(); rs->MoveNext())
        got.push_back({rs->Field("ORDNO").toInt(), rs->Field("BTIME").toInt(), rs->Field("DEPTH").toInt(),
                       rs->Field("NTIME").toInt(), rs->Field("ATRM").toInt()});
    std::vector<std::array<int, 5>> want = {{1, 15, 20, 40, 0}, {2, 30, 22, 0, 77}};
    // A filler is a copy of the last sample, hence the ATRM of 77, with the depth set to 0 and
    // NTIME to 599.
    for (int k = 0; k < 6; ++k) want.push_back({4 + k, 45 + 15 * k, 0, 599, 77});
    want.push_back({10, 135, 21, 0, 0});
    want.push_back({12, 150, 21, 0, 0});
    EXPECT_EQ(got, want);
    // Fillers count for the time but not for the average depth.
    auto row = Row("DIVEDATA", id);
    EXPECT_NEAR(row->Field("AVGDEPTH").toDouble(), (20 + 22 + 21 + 21) / 4.0, 1e-9);
    // The six fillers take part in the bottom time: 30 s, 90 s of pause and two samples of 15 s
    // make 150 s, stored as 2 minutes and 30 seconds.
    EXPECT_EQ(row->Field("BTIME").toInt() * 60 + row->Field("CUSTDATA3").toInt(), 150);
}

TEST_F(Family3Converter, GapAfterASwitchCopiesTheNewestSampleRow) {
    DcDiveSpec d;
    d.sampleCode = 1;
    // The newest row before the pause is the switch row, which has no sample columns to copy. The
    // fillers have to reach back past it to the sample on tank 1.
    d.records = {DcSample{.depth = 20, .pressure = 3000, .stopDepth = 10}, DcSwitch{.tank = 2, .newPressure = 2000},
                 DcGap{0, 30}};
    const auto x = builder.AddDive(d);
    const qint64 id = Stored(x);
    ExpectDive(id, x);
    auto rs = Details(id);
    // One sample, one switch and 30 / 15 = 2 fillers.
    ASSERT_EQ(rs->RecordCount(), 4);
    rs->MoveLast();
    EXPECT_EQ(rs->Field("TANKNO").toInt(), 1);    // the sample's, not the switch row's
    EXPECT_EQ(rs->Field("SDEPTH").toInt(), 10);
    EXPECT_EQ(rs->Field("NTIME").toInt(), 0);     // a stop was shown: no 599
}

TEST_F(Family3Converter, BottomTimeIsComparedAsOneDuration) {
    struct Case {
        const char* name;
        int closingSeconds, samples;   // samples of 15 s
        int bTime, custData3;
    };
    // The cases cover each way the two times can differ. In the first, 185 * 15 = 2775 s beats
    // 2750 s though its seconds part is smaller; in the second the minutes are equal and 45:30
    // beats 45:10; in the last, 44 * 15 = 660 s beats 600 s with no seconds on either side.
    const Case cases[] = {
        {"samples longer, fewer seconds", 45 * 60 + 50, 185, 46, 15},   // 46:15, not 46:50
        {"samples longer by seconds", 45 * 60 + 10, 182, 45, 30},
        {"closing page longer", 46 * 60 + 5, 184, 46, 5},               // samples 46:00
        {"whole minutes", 10 * 60, 44, 11, 0},
    };
    int lifetime = 1;
    // The dives pile up in one image and one log and share the same date and time, which does not
    // keep the later ones from being stored. Each gets its own lifetime number.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DcDiveSpec d;
        d.sampleCode = 1;
        d.records = Flat(c.samples, 30, 3000);
        d.durationSeconds = c.closingSeconds;
        const auto x = builder.AddDive(d);
        auto row = Row("DIVEDATA", Stored(x, lifetime++));
        EXPECT_EQ(row->Field("BTIME").toInt(), c.bTime);
        EXPECT_EQ(row->Field("CUSTDATA3").toInt(), c.custData3);
    }
}

// The first sample has no earlier one to be measured against, so a depth of 120 must be accepted
// as it stands. If it were dropped, each sample after it would be judged against a depth that was
// never recorded.
TEST_F(Family3Converter, DeepFirstSampleKeepsTheProfile) {
    DcDiveSpec d;
    d.sampleCode = 1;
    d.records = {DcSample{.depth = 120, .pressure = 3000}, DcSample{.depth = 125, .pressure = 2990},
                 DcSample{.depth = 260, .pressure = 2980},   // a misreading: 135 ft below the last sample
                 DcSample{.depth = 124, .pressure = 2970}, DcSample{.depth = 118, .pressure = 2960}};
    const auto x = builder.AddDive(d);
    const qint64 id = Stored(x);
    std::vector<std::pair<int, int>> got;   // BTIME, DEPTH
    for (auto rs = Details(id); !rs->IsEOF(); rs->MoveNext())
        got.emplace_back(rs->Field("BTIME").toInt(), rs->Field("DEPTH").toInt());
    // The sample at 260 leaves no row and takes no time: the next one follows at 45 s, not at 60
    // s.
    EXPECT_EQ(got, (std::vector<std::pair<int, int>>{{15, 120}, {30, 125}, {45, 124}, {60, 118}}));
    auto row = Row("DIVEDATA", id);
    EXPECT_NEAR(row->Field("AVGDEPTH").toDouble(), (120 + 125 + 124 + 118) / 4.0, 1e-9);

    // A shallow misreading dropped for another test (its ATRM) is not kept either: the
    // bottom that follows is measured from the last sample kept, not from it.
    DcDiveSpec e;
    e.sampleCode = 1;
    e.time = QTime(16, 0);
    // The sample at 127 is 17 ft below the last one kept, at 110, but 115 ft below the dropped
    // reading of 12. Were the dropped depth remembered, the real bottom would look like a jump and
    // be lost.
    e.records = {DcSample{.depth = 60, .pressure = 2100}, DcSample{.depth = 110, .pressure = 2100},
                 DcSample{.depth = 12, .atrm = 700}, DcSample{.depth = 127, .pressure = 2000},
                 DcSample{.depth = 128, .pressure = 2000}};
    const auto y = builder.AddDive(e);
    const qint64 id2 = Stored(y, 2);
    got.clear();
    for (auto rs = Details(id2); !rs->IsEOF(); rs->MoveNext())
        got.emplace_back(rs->Field("BTIME").toInt(), rs->Field("DEPTH").toInt());
    EXPECT_EQ(got, (std::vector<std::pair<int, int>>{{15, 60}, {30, 110}, {45, 127}, {60, 128}}));
}

TEST_F(Family3Converter, SampleCodeWithoutAnIntervalCountsSixtySeconds) {
    DcDiveSpec d;
    d.sampleCode = 1;
    d.records = {DcSample{.depth = 30, .pressure = 3000}, DcSample{.depth = 31, .pressure = 2990},
                 DcGap{2, 0}, DcSample{.depth = 30, .pressure = 2980}};
    d.durationSeconds = 240;   // the closing page: 4 minutes; the samples show 5
    const auto x = builder.AddDive(d);
    // Done after AddDive, so x still describes the dive with 15-s samples. That is why the rows
    // and the bottom time are spelled out here instead of calling ExpectDive.
    builder.SetByte(x.firstPage, 15, 7);   // a code the device gives no interval for
    const qint64 id = Stored(x);
    std::vector<std::pair<int, int>> got;   // ORDNO, BTIME
    for (auto rs = Details(id); !rs->IsEOF(); rs->MoveNext())
        got.emplace_back(rs->Field("ORDNO").toInt(), rs->Field("BTIME").toInt());
    // At 60 s a row the pause of 2:00 makes two fillers, ORDNO 4 and 5, and its record uses up
    // ORDNO 3. The second filler ends at exactly the 240 s of the closing page, so the limit on
    // pauses cuts neither. The last sample then brings the dive to 300 s.
    EXPECT_EQ(got, (std::vector<std::pair<int, int>>{{1, 60}, {2, 120}, {4, 180}, {5, 240}, {6, 300}}));
    auto row = Row("DIVEDATA", id);
    // The code is stored as read; the 60 s are used only for the walk.
    EXPECT_EQ(row->Field("SNAPSHOT").toInt(), 7);
    EXPECT_EQ(row->Field("BTIME").toInt(), 5);
}

TEST_F(Family3Converter, SampleRulesOfTheWalk) {
    // Code 0: two seconds a sample; a dropped sample takes no time.
    DcDiveSpec d;
    d.sampleCode = 0;
    d.startTemp = 70;
    d.temp = 68;
    // The three samples kept differ in what they must lead to, and the four between them each
    // break one rule: a depth of 0, a tlbg of 9, an atrm of 512 and an o2bg of 6. A dropped sample
    // uses up neither time nor an ORDNO.
    d.records = {DcSample{.depth = 20, .ntime = 5, .stopDepth = 20, .tempChange = -2},
                 DcSample{.depth = 0},                 // at the surface: dropped
                 DcSample{.depth = 21, .ntime = 6, .tempChange = -2},
                 DcSample{.depth = 22, .tlbg = 9},     // dropped
                 DcSample{.depth = 22, .atrm = 512},   // dropped
                 DcSample{.depth = 22, .o2bg = 6},     // dropped
                 DcSample{.depth = 23, .vari = 7, .ntime = 8, .tempChange = -2}};
    const auto x = builder.AddDive(d);
    const qint64 id = Stored(x);
    ExpectDive(id, x);
    std::vector<std::array<int, 5>> got;   // ORDNO, BTIME, SDEPTH, TEMP, VARI
    for (auto rs = Details(id); !rs->IsEOF(); rs->MoveNext())
        got.push_back({rs->Field("ORDNO").toInt(), rs->Field("BTIME").toInt(), rs->Field("SDEPTH").toInt(),
                       rs->Field("TEMP").toInt(), rs->Field("VARI").toInt()});
    // The temperature starts at 70 and drops by 2 to 68; the next two changes would lead to 66 and
    // 64 but it stays at the dive's 68. The stop depth of 20 lasts into the second sample, with an
    // ntime of 6, and is gone in the third, with 8. A vari of 7 is stored as 5.
    EXPECT_EQ(got, (std::vector<std::array<int, 5>>{{1, 2, 20, 68, 0}, {2, 4, 20, 68, 0}, {3, 6, 0, 68, 5}}));
}

TEST_F(Family3Converter, RefusedAndCorruptedDivesLeaveNothingWhileTheOthersAreSaved) {
    const auto first = builder.AddDive(Spec(Flat(20, 30, 3000)));
    DcDiveSpec wrongKind;
    wrongKind.records = Flat(20, 40, 3000);
    wrongKind.sampleCode = 0x13;   // marked as a free dive
    const auto refused = builder.AddDive(wrongKind);
    const auto broken = builder.AddDive(Spec(Flat(20, 35, 3000), {12, 0}));
    const auto last = builder.AddDive(Spec(Flat(20, 25, 3000), {15, 0}));
    const MemoryImage image = ImageOf(builder);

    struct Case {
        const char* name;
        DiveIndexEntry entry;
        int message;
    };
    // These entries describe a sound record with wrong page numbers, so the refusal has to come
    // from checking the entry, not from the contents of the pages.
    auto outOfRing = EntryOf(broken);
    outOfRing.LastPage = 5000;
    auto inLogbook = EntryOf(broken);
    inLogbook.FirstPage = 100;
    auto tooShort = EntryOf(broken);
    // Three pages are fewer than the five that a record has besides its samples: four at its start
    // and one at its end.
    tooShort.LastPage = std::int16_t(broken.firstPage + 2);
    const Case cases[] = {
        {"opening page of a free dive", EntryOf(refused), 436},
        {"last page beyond the ring", outOfRing, 5402},
        {"first page in the logbook", inLogbook, 5402},
        {"record shorter than its fixed pages", tooShort, 5402},
    };
    EXPECT_EQ(U_ConvertData(*log, image, EntryOf(first), Context(1)).Outcome, ConvertOutcome::Stored);
    // The stored dive has set the flag. It is cleared so that the check after the loop shows that
    // the refused dives leave it alone.
    Globals::DivesAdded = false;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ConvertResult r = U_ConvertData(*log, image, c.entry, Context(2));
        EXPECT_EQ(r.Outcome, ConvertOutcome::Refused);
        EXPECT_EQ(r.StatusText, 543);
        EXPECT_EQ(r.MessageText, c.message);
        // The counts are those of the one stored dive with its twenty samples, so a partly written
        // dive would show in one of the three tables.
        EXPECT_EQ(Count("DIVEDATA"), 1);
        EXPECT_EQ(Count("DIVEDETAILS"), 20);
        EXPECT_EQ(Count("DIVE_DC_SETTINGS"), 1);
    }
    EXPECT_FALSE(Globals::DivesAdded);
    // Lifetime number 2 is still free, since none of the refused dives used it, and the same image
    // serves for a good dive after the bad ones.
    EXPECT_EQ(U_ConvertData(*log, image, EntryOf(last), Context(2)).Outcome, ConvertOutcome::Stored);
    EXPECT_EQ(Count("DIVEDATA"), 2);

    MemoryImage unread = ImageOf(builder);
    unread.SetReadComplete(false);
    const ConvertResult r = U_ConvertData(*log, unread, EntryOf(last), Context(3));
    EXPECT_EQ(r.Outcome, ConvertOutcome::Refused);
    EXPECT_EQ(r.MessageText, 5401);
    EXPECT_EQ(Count("DIVEDATA"), 2);
}

TEST_F(Family3Converter, ImpossibleValuesInTheRecordRefuseTheDive) {
    DcDiveSpec d;
    d.sampleCode = 1;
    // The pause record lies in the second half of the first sample page.
    d.records = {DcSample{.depth = 20, .pressure = 3000}, DcGap{1, 30}, DcSample{.depth = 22, .pressure = 2990},
                 DcSample{.depth = 21, .pressure = 2980}};
    const auto x = builder.AddDive(d);
    // The first four pages of a dive come before its samples: pages[3] holds the surface interval
    // and pages[4] the first two samples or records.
    const int gapPage = x.pages[4], gasPage = x.pages[3];
    // Makes sure that the pause record is where the damage below is aimed. If the layout moved,
    // the cases would change other bytes and prove nothing about pauses.
    ASSERT_EQ(builder.Byte(gapPage, 8), 0xBB);

    struct Case {
        const char* name;
        std::function<void(DcImageBuilder&)> damage;
        int message;
    };
    // The times are stored as two decimal digits in one byte, so 0x59 is 59 while 0x1A has a units
    // digit of 10. Checking digits alone is not enough: 0x60 has good digits but is no valid
    // number of seconds or minutes. Each case breaks one byte, except the last, which clears the
    // whole record.
    const Case cases[] = {
        {"pause minutes with a units digit of 10", [&](DcImageBuilder& b) { b.SetByte(gapPage, 9, 0x1A); }, 5403},
        {"pause minutes with a tens digit of 10", [&](DcImageBuilder& b) { b.SetByte(gapPage, 9, 0xA0); }, 5403},
        {"pause of 60 seconds", [&](DcImageBuilder& b) { b.SetByte(gapPage, 10, 0x60); }, 5403},
        {"pause seconds with a units digit of 12", [&](DcImageBuilder& b) { b.SetByte(gapPage, 10, 0x0C); }, 5403},
        {"surface interval of 60 minutes", [&](DcImageBuilder& b) { b.SetByte(gasPage, 8, 0x60); }, 5403},
        {"surface interval hours digit of 11", [&](DcImageBuilder& b) { b.SetByte(gasPage, 9, 0x1B); }, 5403},
        {"record erased",
         [&](DcImageBuilder& b) {
             for (int page : x.pages)
                 for (int k = 0; k < 16; ++k) b.SetByte(page, k, 0);
         },
         5401},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case damages its own copy, so no damage carries over to the next one and the
        // builder is still whole for the conversion at the end.
        DcImageBuilder damaged = builder;
        c.damage(damaged);
        const ConvertResult r = U_ConvertData(*log, ImageOf(damaged), EntryOf(x), Context());
        EXPECT_EQ(r.Outcome, ConvertOutcome::Refused);
        EXPECT_EQ(r.StatusText, 543);
        EXPECT_EQ(r.MessageText, c.message);
        EXPECT_EQ(Count("DIVEDATA"), 0);
        EXPECT_EQ(Count("DIVEDETAILS"), 0);
        EXPECT_EQ(Count("DIVE_DC_SETTINGS"), 0);
        EXPECT_FALSE(Globals::DivesAdded);
    }
    // Undamaged, the same dive is stored with its six filler rows.
    ExpectDive(Stored(x), x);
    // Three samples and 90 / 15 = 6 fillers. It also shows that the refusals above came from the
    // damage and not from the dive.
    EXPECT_EQ(Count("DIVEDETAILS"), 3 + 6);
}

TEST_F(Family3Converter, PausesCannotOutgrowTheDive) {
    // A corrupt record: every sample page ends in a pause of 99:59 at 2 s a row. Read as
    // it stands it would make three thousand rows a page; the dive lasts two minutes, so
    // the pauses fill it up to its recorded end and no further.
    DcDiveSpec d;
    d.sampleCode = 0;
    for (int i = 0; i < 60; ++i) d.records.push_back(DcSample{.depth = 20 + i % 5, .pressure = 3000});
    d.durationSeconds = 120;
    const auto x = builder.AddDive(d);
    // Begins after the four opening pages and stops before the closing page. The pause replaces
    // the second sample of each page, so one sample a page is left.
    for (size_t k = 4; k + 1 < x.pages.size(); ++k) {
        builder.SetByte(x.pages[k], 8, 0xBB);
        builder.SetByte(x.pages[k], 9, 0x99);
        builder.SetByte(x.pages[k], 10, 0x59);
    }
    const qint64 id = Stored(x);
    // 30 sample pages: the first sample at 2 s, fillers to 120 s, then one sample a page.
    const int samples = int(x.pages.size()) - 5;
    // The first pause fills the time from 2 s to 120 s with 59 rows. From then on the dive is at
    // its recorded end and the later pauses add nothing, which gives 30 + 59 = 89 rows.
    EXPECT_EQ(Count("DIVEDETAILS"), samples + (120 - 2) / 2);
    EXPECT_EQ(log->Scalar("SELECT MAX(BTIME) FROM DIVEDETAILS WHERE DEPTH = 0 AND DIVEID = ?", {id}).toInt(), 120);
    // Samples are not cut off at the recorded end as fillers are: the 29 that follow still count
    // two seconds each, up to 120 + 58 = 178 s.
    EXPECT_EQ(log->Scalar("SELECT MAX(BTIME) FROM DIVEDETAILS WHERE DIVEID = ?", {id}).toInt(), 120 + 2 * (samples - 1));

    // One pause longer than the rest of the dive: its fillers end at the recorded end.
    DcDiveSpec one;
    one.sampleCode = 1;
    one.records = {DcSample{.depth = 20, .pressure = 3000}, DcSample{.depth = 21, .pressure = 2990},
                   DcSample{.depth = 22, .pressure = 2980}, DcSample{.depth = 22, .pressure = 2970}, DcGap{99, 0}};
    one.time = QTime(15, 0);
    one.durationSeconds = 120;
    const auto y = builder.AddDive(one);
    const qint64 id2 = Stored(y, 2);
    ExpectDive(id2, y, 2);
    // Four samples end at 60 s, so 60 / 15 = 4 fillers reach the recorded 120 s; uncut, 99 minutes
    // would make 396. Depth 0 picks out the fillers, because a sample at the surface is dropped.
    EXPECT_EQ(log->Scalar("SELECT COUNT(*) FROM DIVEDETAILS WHERE DEPTH = 0 AND DIVEID = ?", {id2}).toInt(), 4);
}

TEST_F(Family3Converter, ADiveWhosePagesWereNotReadIsRefusedAndStaysDownloadable) {
    const auto older = builder.AddDive(Spec(Flat(20, 30, 3000)));
    const auto newer = builder.AddDive(Spec(Flat(20, 40, 3000), {14, 0}));
    // The pointer block ends the profile data inside the newer dive: the memory read
    // stopped there and the newer dive's later pages were never read.
    testsupport::DcPointers p = builder.Pointers();
    // The loop below clears pages by counting upwards, which is right only while the profile data
    // does not wrap around the ring.
    ASSERT_LE(p.profileStartPage, p.profileEndPage);
    // The newer dive has ten sample pages and five others. Six pages stay readable, its four
    // opening pages and two with samples, so the dive can still be listed but not converted.
    p.profileEndPage = newer.firstPage + 5;
    DcImageBuilder shortRead = builder;
    shortRead.SetPointers(p);
    for (int page = p.profileEndPage + 1; page <= newer.lastPage; ++page)
        for (int k = 0; k < 16; ++k) shortRead.SetByte(page, k, 0);
    const MemoryImage image = ImageOf(shortRead);

    devicelink::DiveEntryTable entries;
    // Model and serial number are those that Context gives to the converter, so the list looks for
    // the same device that the stored dives carry.
    const devicelink::DiveListContext listContext{6877, 123456, 1, 1};
    auto list = devicelink::U_LoadDivesList(image, entries, listContext);
    ASSERT_EQ(list.Rows.size(), 2);
    // The entries come from the dive list itself and not from EntryOf, so this covers the path
    // from listing a dive to saving it.
    EXPECT_EQ(U_ConvertData(*log, image, entries[0], Context(1)).Outcome, ConvertOutcome::Stored);
    const ConvertResult r = U_ConvertData(*log, image, entries[1], Context(2));
    EXPECT_EQ(r.Outcome, ConvertOutcome::Refused);
    EXPECT_EQ(r.StatusText, 543);
    // Pages outside the data that was read are reported like an incomplete image, with 5401, not
    // as bad page numbers or impossible values.
    EXPECT_EQ(r.MessageText, 5401);
    EXPECT_EQ(Count("DIVEDATA"), 1);

    // The next download lists only the stored dive as in the log, and the newer dive,
    // read whole this time, is stored.
    const MemoryImage whole = ImageOf(builder);
    list = devicelink::U_LoadDivesList(whole, entries, listContext);
    ASSERT_EQ(list.Rows.size(), 2);
    EXPECT_TRUE(list.Rows[0].Disabled);
    EXPECT_FALSE(list.Rows[1].Disabled);
    // The refused attempt left nothing in the log, so the dive can take lifetime number 2 now.
    ExpectDive(Stored(newer, 2), newer, 2);
    list = devicelink::U_LoadDivesList(whole, entries, listContext);
    EXPECT_TRUE(list.Rows[1].Disabled);
    (void)older;
}

TEST_F(Family3Converter, AFailureLeavesNoPartOfTheDive) {
    const auto x = builder.AddDive(Spec(Flat(30, 30, 3000)));
    // This row has to be inserted before the trigger exists, which would refuse it too. Its number
    // 5 is the one asked for below, so an insert mode would have to move it to 6.
    log->Execute("INSERT INTO DIVEDATA (LIFETIMEDIVENO, DIVEDATE, DIVETIME) VALUES (5, '2020/01/01', '10:00')");

    // The dive's row cannot be written: message 281, or 302 when the dive was to be
    // inserted before later dives, whose numbers then stay as they were.
    log->Execute("CREATE TRIGGER refuse_dive BEFORE INSERT ON DIVEDATA BEGIN SELECT RAISE(ABORT, 'refused'); END");
    for (auto [mode, message] : {std::pair{0, 281}, std::pair{9, 302}, std::pair{11, 302}}) {
        ConvertContext c = Context(5);
        c.AddDiveMode = std::uint8_t(mode);
        const ConvertResult r = U_ConvertData(*log, ImageOf(builder), EntryOf(x), c);
        EXPECT_EQ(r.Outcome, ConvertOutcome::Failed);
        EXPECT_EQ(r.StatusText, 543);
        EXPECT_EQ(r.MessageText, message);
        // The later dive must still be 5. A 6 would mean that the renumbering was kept although
        // the insert it made room for had failed.
        EXPECT_EQ(log->Scalar("SELECT LIFETIMEDIVENO FROM DIVEDATA").toInt(), 5);
    }
    log->Execute("DROP TRIGGER refuse_dive");

    // A failure while the dive's settings or samples are written takes back the whole
    // dive, its DIVEDATA row included, and reports it as not stored.
    const char* failures[] = {
        "CREATE TRIGGER fail BEFORE INSERT ON DIVE_DC_SETTINGS BEGIN SELECT RAISE(ABORT, 'full'); END",
        "CREATE TRIGGER fail BEFORE INSERT ON DIVEDETAILS WHEN NEW.ORDNO = 17 BEGIN SELECT RAISE(ABORT, 'full'); END",
    };
    for (const char* trigger : failures) {
        SCOPED_TRACE(trigger);
        log->Execute(trigger);
        const ConvertResult r = U_ConvertData(*log, ImageOf(builder), EntryOf(x), Context(6));
        EXPECT_EQ(r.Outcome, ConvertOutcome::Failed);
        EXPECT_EQ(r.StatusText, 543);
        EXPECT_EQ(Count("DIVEDATA"), 1);
        EXPECT_EQ(Count("DIVEDETAILS"), 0);
        EXPECT_EQ(Count("DIVE_DC_SETTINGS"), 0);
        // Both triggers have the same name, so the first must go before the second can be created.
        log->Execute("DROP TRIGGER fail");
    }
    EXPECT_FALSE(Globals::DivesAdded);

    // A failure after the dive's rows are written (here: its default cylinder) takes
    // every row back and reports the dive as not stored, without a message.
    Globals::OwnerDefaultCylID = 3;
    log->Execute("DROP TABLE DIVE_CYLINDERS");
    const ConvertResult r = U_ConvertData(*log, ImageOf(builder), EntryOf(x), Context(6));
    EXPECT_EQ(r.Outcome, ConvertOutcome::Failed);
    EXPECT_EQ(r.StatusText, 543);
    EXPECT_EQ(r.MessageText, 0);
    EXPECT_FALSE(Globals::DivesAdded);
    EXPECT_EQ(Count("DIVEDATA"), 1);
    EXPECT_EQ(Count("DIVEDETAILS"), 0);
    EXPECT_EQ(Count("DIVE_DC_SETTINGS"), 0);
}

TEST_F(Family3Converter, InsertModeMovesLaterDivesUp) {
    const auto x = builder.AddDive(Spec(Flat(10, 30, 3000)));
    for (int n : {4, 5, 6})
        log->Execute("INSERT INTO DIVEDATA (LIFETIMEDIVENO, DIVEDATE, DIVETIME) VALUES (?, '2020/01/01', '10:00')", {n});
    // The second round starts from the result of the first. Mode 15 adds another 5 beside the
    // existing one and moves nothing: 4, 5, 5, 6. Mode 9 first moves each number from 5 up by one,
    // giving 4, 6, 6, 7, and then puts the dive in as 5.
    for (auto [mode, numbers] : {std::pair{15, std::vector<int>{4, 5, 5, 6}}, std::pair{9, std::vector<int>{4, 5, 6, 6, 7}}}) {
        ConvertContext c = Context(5);
        c.AddDiveMode = std::uint8_t(mode);
        EXPECT_EQ(U_ConvertData(*log, ImageOf(builder), EntryOf(x), c).Outcome, ConvertOutcome::Stored);
        std::vector<int> got;
        for (auto rs = log->OpenRecordset("SELECT LIFETIMEDIVENO FROM DIVEDATA ORDER BY LIFETIMEDIVENO",
                                          db::RecordsetType::Snapshot);
             !rs->IsEOF(); rs->MoveNext())
            got.push_back(rs->Field(0).toInt());
        EXPECT_EQ(got, numbers) << mode;
    }
}

TEST_F(Family3Converter, RepeatedLifetimeNumberWritesOnlyTheNewDive) {
    const auto a = builder.AddDive(Spec(Flat(10, 30, 3000)));
    const auto b = builder.AddDive(Spec(Flat(12, 40, 3000), {13, 0}));
    const qint64 older = Stored(a, 3);
    // Set between the two saves, so the cylinder shows which dive a write went to. If the
    // converter looked dives up by their lifetime number, which both share, the older dive could
    // get the 77 as well.
    Globals::OwnerDefaultCylID = 77;
    const qint64 newer = Stored(b, 3);   // a second save batch starts from the same number
    ASSERT_NE(older, newer);
    ExpectDive(older, a, 3);
    ExpectDive(newer, b, 3);
    EXPECT_TRUE(log->Scalar("SELECT CYL1 FROM DIVE_CYLINDERS WHERE DIVEID = ?", {older}).isNull());
    EXPECT_EQ(log->Scalar("SELECT CYL1 FROM DIVE_CYLINDERS WHERE DIVEID = ?", {newer}).toInt(), 77);
    EXPECT_EQ(log->Scalar("SELECT CYL3 FROM DIVE_CYLINDERS WHERE DIVEID = ?", {newer}).toInt(), 77);

    // Renumbering after the batch puts both in date and time order.
    MDI_Module::RenumberLifetimeDives(*log, 1);
    EXPECT_EQ(log->Scalar("SELECT LIFETIMEDIVENO FROM DIVEDATA WHERE DIVEID = ?", {older}).toInt(), 1);
    EXPECT_EQ(log->Scalar("SELECT LIFETIMEDIVENO FROM DIVEDATA WHERE DIVEID = ?", {newer}).toInt(), 2);
}

TEST_F(Family3Converter, SettingsRowOfTheDiveIsEditedInPlace) {
    DcDiveSpec d;
    d.mode = DcDiveMode::Free;
    d.freeSamples = {DcFreeSample{.depth = 20}, DcFreeSample{.depth = 30}};
    const auto x = builder.AddDive(d);
    // Foretells the id SQLite will give the next dive from its AUTOINCREMENT counter. Before the
    // first insert there is no entry for the table, MAX is null, and COALESCE turns that into 0,
    // so the id is 1.
    const qint64 next = log->Scalar("SELECT COALESCE(MAX(seq), 0) + 1 FROM sqlite_sequence WHERE name = 'DIVEDATA'")
                            .toLongLong();
    // A settings row waits under that id before the dive exists. The values are ones the
    // conversion would not produce, so afterwards it can be told which columns were written and
    // which were left.
    log->Execute("INSERT INTO DIVE_DC_SETTINGS (DIVEID, DEEPSTOP, DIVESAMPLE, GAUGE) VALUES (?, 1, 3, 9)", {next});
    const qint64 id = Stored(x);
    // If the id was foretold wrongly, the prepared row would belong to no dive and the checks
    // below would say nothing about editing it.
    ASSERT_EQ(id, next);
    EXPECT_EQ(Count("DIVE_DC_SETTINGS"), 1);
    auto st = Row("DIVE_DC_SETTINGS", id);
    EXPECT_EQ(st->Field("DEEPSTOP").toInt(), 1);   // a free dive does not write these
    EXPECT_EQ(st->Field("DIVESAMPLE").toInt(), 3);
    // A free dive does write this column, so the 9 has to be replaced.
    EXPECT_EQ(st->Field("GAUGE").toInt(), 0);
}

}  // namespace
