// A whole download as a diver makes it: the transfer window reads the simulated dive
// computer over a pseudo-terminal, every listed dive is ticked and saved, and every column
// of every stored row (DIVEDATA, DIVE_DC_SETTINGS, DIVEDETAILS, DC_SETTINGS) is compared
// with what the image builder worked out from the bytes it wrote.
#include "decoding/family3_converter.h"

#include <QTimer>   // the fixture waits on the window's close timer

#include "devicelink/comm_fixture.h"
#include "devicelink/dive_converter.h"

#include <QElapsedTimer>
#include <QTreeView>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>
#include <set>
#include <utility>

namespace {

using devicelink::CommFrm;
using testsupport::DcColumns;
using testsupport::DcDiveExpect;
using testsupport::DcDiveMode;
using testsupport::DcDiveSpec;
using testsupport::DcFreeSample;
using testsupport::DcGap;
using testsupport::DcRecord;
using testsupport::DcSample;
using testsupport::DcSettings;
using testsupport::DcSwitch;

// Where the landed download is known to store something other than the builder expects:
// (dive, table, column). A difference listed here is printed, not failed; every other
// difference fails. "row" stands for the presence of the row itself, "rows" for the
// number of profile rows.
struct Known {
    const char* dive;
    const char* table;
    const char* column;
    const char* test = nullptr;   // the test that shows it; none: every test of the dive table
};
// Empty now: every difference the first runs showed (unchecked logbook times, gap digits
// above 9, unbounded pause rows, a sample dropped for its ATRM kept as the jump reference,
// entries without a row hiding older dives, a settings read of serial number 0 reported as
// a success, a late page reply taken for the next page) was mended where it arose.
const std::vector<Known> kKnownDifferences = {};

// Tests in which every difference is known, for a fault of the link rather than the
// converter.
const std::vector<const char*> kTestsKnownToDiffer = {};

// Descent, a bottom with a held decompression stop, an ascent; every sample column moves,
// and a few samples carry values a converter must drop.
std::vector<DcRecord> RichProfile(int deepest, int samples, int startPsi, bool shallowDrops = true) {
    std::vector<DcRecord> r;
    for (int i = 0; i < samples; ++i) {
        const int third = samples / 3;
        const int depth = i < third ? 8 + i * (deepest - 8) / third
                          : i < 2 * third ? deepest - (i % 4)
                                          : std::max(6, deepest - (i - 2 * third + 1) * (deepest - 6) / third);
        DcSample s;
        s.depth = depth;
        s.fraction = (i * 7) % 16;
        s.pressure = std::max(0, startPsi - 35 * i) / 5 * 5;
        s.vari = i % 8;
        s.ntime = i < 2 * third ? 60 - i : (i % 3 == 0 ? 0 : i);
        s.stopDepth = (i == 2 * third + 1) ? 20 : 0;   // a stop, then held while NTIME counts up by one
        s.vstatus = i % 11 == 5 ? 65 : i % 7 == 3 ? 1 : 0;
        s.tempChange = i < third ? -(i % 3) : (i % 4 == 0 ? 1 : 0);
        s.atrm = 300 - 5 * i;
        s.tlbg = std::min(8, i / 4);
        s.o2bg = i % 6;
        r.push_back(s);
    }
    // Samples a converter drops: wrong tank, O2 bar graph 6, TLBG 9, ATRM 600, at the surface.
    r.insert(r.begin() + 5, DcSample{.depth = 40, .pressure = 2000, .tank = 2});
    r.insert(r.begin() + 9, DcSample{.depth = 41, .o2bg = 6});
    r.insert(r.begin() + 12, DcSample{.depth = 42, .tlbg = 9});
    if (shallowDrops)
        r.insert(r.begin() + 14, DcSample{.depth = 43, .atrm = 600});
    r.insert(r.begin() + 15, DcSample{.depth = 0, .pressure = 2500});
    return r;
}

std::vector<DcRecord> Flat(int count, int depth, int pressure, int tank = 1) {
    std::vector<DcRecord> r;
    for (int i = 0; i < count; ++i)
        r.push_back(DcSample{.depth = depth + i % 3, .fraction = i % 5, .pressure = pressure - 10 * i, .tank = tank,
                             .ntime = 40 + i, .atrm = 100 + i, .tlbg = 2});
    return r;
}

struct DiveCase {
    explicit DiveCase(const char* n) : name(n) {}
    const char* name;
    DcDiveSpec spec;
    bool listed = true;     // the logbook entry makes a row in the dives list
};

std::vector<DiveCase> Dives() {
    std::vector<DiveCase> out;
    {
        DiveCase c("logbook time 75:99");
        auto& d = c.spec;
        d.date = {2024, 3, 14}, d.time = {10, 0}, d.diveNo = 1;
        d.records = Flat(6, 30, 3000);
        c.listed = false;
        out.push_back(c);
    }
    {
        DiveCase c("normal dive, 15 s, imperial");
        auto& d = c.spec;
        d.date = {2024, 3, 9}, d.time = {14, 5}, d.diveNo = 2;
        d.sampleCode = 1;
        d.records = RichProfile(95, 48, 3100);
        d.startTemp = 78;
        d.endPressure = 1400;
        d.violation = 1, d.decoDive = 1, d.maxPo2 = 14, d.vari = 3, d.lowBatteries = 0x05;
        d.surfaceMinutes = 2 * 60 + 47;
        d.otud = 37, d.otus = 300;
        d.maxDepthFraction = 9;
        d.durationSeconds = 11 * 60 + 58;   // shorter than the samples: they win
        DcSettings s;
        s.hour = 1, s.audibleAlarm = 0, s.fo2 = 1, s.deepStop = 1, s.conserve = 1, s.water = 1;
        s.maxNibg = 11, s.safetyTime = 17, s.safetyDepth = 2, s.reserved3 = 1;
        s.depth1Alarm = 1, s.depth2Alarm = 0, s.depth3Alarm = 1, s.edtAlarm = 1;
        s.tid1 = 123456, s.tid2 = 654321, s.tid3 = 10203, s.tank3On = 1;
        s.turnPsi = 1200, s.endPsi = 600, s.maxDepth = 150, s.edt = 245, s.dtr = 25;
        d.settings = s;
        out.push_back(c);
    }
    {
        DiveCase c("gauge dive, 2 s, metric, deeper than a normal dive may record");
        auto& d = c.spec;
        d.date = {2024, 3, 10}, d.time = {9, 0}, d.diveNo = 1;
        d.mode = DcDiveMode::Gauge;
        d.sampleCode = 0;
        d.records = RichProfile(380, 36, 2900, false);
        d.durationSeconds = 3 * 3600 + 25;   // longer than the samples: the closing page wins
        DcSettings s;
        s.units = 1, s.maxDepthM = 57, s.safetyDepthM = 3, s.turnPsiM = 90, s.endPsiM = 40;
        s.tank2On = 0, s.safetyTime = 32;
        d.settings = s;
        out.push_back(c);
    }
    {
        DiveCase c("free dive");
        auto& d = c.spec;
        d.date = {2024, 3, 16}, d.time = {16, 40}, d.diveNo = 3;
        d.mode = DcDiveMode::Free;
        d.startPressure = 0;
        d.startTemp = 82;
        d.custData1 = 17, d.custData2 = 201;
        for (int i = 0; i < 45; ++i)
            d.freeSamples.push_back(DcFreeSample{.depth = i < 20 ? 3 * i + 1 : 100 - 2 * i, .fraction = i % 16,
                                                 .ntime = i == 30 ? 1200 : i, .tlbg = i == 25 ? 12 : i % 9});
        DcSettings s;
        s.deepStop = 1;   // read as the gauge switch of a free dive
        s.maxDepth1 = 33, s.maxDepth2 = 66, s.maxDepth3 = 99;
        d.settings = s;
        out.push_back(c);
    }
    {
        DiveCase c("switch to tank 2 and back, with a lost link");
        auto& d = c.spec;
        d.date = {2024, 3, 11}, d.time = {11, 20}, d.diveNo = 1;
        d.sampleCode = 1;
        d.records = Flat(30, 60, 3000);
        d.records.push_back(DcSwitch{.tank = 2, .oldPressure = 2700, .newPressure = 3200, .depth = 62, .o2 = 5});
        d.records.push_back(DcSample{.depth = 61, .pressure = 2600, .tank = 1});   // old tank: dropped
        const auto two = Flat(20, 50, 3200, 2);
        d.records.insert(d.records.end(), two.begin(), two.end());
        d.records.push_back(DcSample{.depth = 49, .pressure = 3000, .tank = 2, .lostLink = true});
        d.records.push_back(DcSwitch{.tank = 1, .oldPressure = 3000, .newPressure = 2690, .depth = 40});
        const auto back = Flat(10, 30, 2690);
        d.records.insert(d.records.end(), back.begin(), back.end());
        d.records.push_back(DcSwitch{.tank = 0, .lostLink = true, .oldPressure = 2600, .newPressure = 2600});
        d.endPressure = 2550;
        DcSettings s;
        s.tank1On = 1, s.tank2On = 1, s.tank3On = 0;
        d.settings = s;
        out.push_back(c);
    }
    {
        DiveCase c("gaps at the surface");
        auto& d = c.spec;
        d.date = {2024, 3, 12}, d.time = {8, 15}, d.diveNo = 1;
        d.sampleCode = 2;
        d.records = Flat(8, 25, 3000);
        d.records.push_back(DcGap{1, 30});
        const auto after = Flat(6, 22, 2900);
        d.records.insert(d.records.end(), after.begin(), after.end());
        d.records.push_back(DcGap{0, 10});   // shorter than a sample: no filler, one number left out
        d.records.push_back(DcSample{.depth = 20, .pressure = 2800, .stopDepth = 10});
        d.records.push_back(DcGap{1, 0});    // after a stop is shown: NTIME is copied
        const auto last = Flat(3, 15, 2780);
        d.records.insert(d.records.end(), last.begin(), last.end());
        out.push_back(c);
    }
    {
        DiveCase c("gap record whose digits are no digits");
        auto& d = c.spec;
        d.date = {2024, 3, 13}, d.time = {10, 0}, d.diveNo = 1;
        d.sampleCode = 0;
        d.records = Flat(12, 30, 3000);
        d.records.push_back(DcGap::Raw(0xAF, 0xFF));
        const auto more = Flat(12, 30, 2800);
        d.records.insert(d.records.end(), more.begin(), more.end());
        out.push_back(c);
    }
    {
        DiveCase c("a pause longer than the whole dive");
        auto& d = c.spec;
        d.date = {2024, 3, 18}, d.time = {12, 0}, d.diveNo = 1;
        d.sampleCode = 1;
        d.records = Flat(4, 20, 3000);
        d.records.push_back(DcGap{99, 0});
        d.durationSeconds = 120;   // the closing page: 2 minutes, so four fillers at most
        out.push_back(c);
    }
    {
        DiveCase c("a shallow misreading dropped for its ATRM at the bottom");
        auto& d = c.spec;
        d.date = {2024, 3, 17}, d.time = {7, 30}, d.diveNo = 1;
        d.sampleCode = 1;
        for (int depth : {60, 110, 125})
            d.records.push_back(DcSample{.depth = depth, .pressure = 2100});
        d.records.push_back(DcSample{.depth = 12, .atrm = 700});   // dropped: ATRM above 511
        for (int depth : {127, 128, 126, 124, 100, 70, 40, 15})
            d.records.push_back(DcSample{.depth = depth, .pressure = 2000});
        out.push_back(c);
    }
    {
        DiveCase c("dive wrapping from the ring end to page 164");
        auto& d = c.spec;
        d.date = {2024, 3, 15}, d.time = {13, 45}, d.diveNo = 1;
        d.sampleCode = 0;
        d.records = Flat(40, 33, 3000);
        d.firstPage = 4063 - 6;
        out.push_back(c);
    }
    return out;
}

QString Show(const QVariant& v) { return v.isNull() ? QStringLiteral("NULL") : v.toString(); }

bool Same(const QVariant& want, const QVariant& got) {
    if (want.isNull() || got.isNull())
        return want.isNull() && got.isNull();
    if (want.typeId() == QMetaType::QString)
        return got.toString() == want.toString();
    bool ok = false;
    const double g = got.toDouble(&ok), w = want.toDouble();
    // Single columns keep about seven digits.
    return ok && std::fabs(g - w) <= 1e-5 * std::max(1.0, std::fabs(w));
}

class DownloadFullColumns : public commtest::CommFixture {
protected:
    void SetUp() override {
        CommFixture::SetUp();
        decoding::RegisterFamily3Converters(devicelink::Converters());
    }
    void TearDown() override {
        devicelink::Converters().Register(6877, nullptr);
        devicelink::Converters().Register(6868, nullptr);
        CommFixture::TearDown();
        for (const auto& known : knownHit)
            std::printf("[ known difference ] %s\n", qPrintable(known));
        const char* test = ::testing::UnitTest::GetInstance()->current_test_info()->name();
        for (const char* known : kTestsKnownToDiffer)
            if (std::strcmp(test, known) == 0 && !wholeTestSeen)
                std::printf("[ known difference no longer seen ] the whole test %s\n", test);
        for (const Known& k : kKnownDifferences)
            if (!seen.count(&k) && (k.test ? std::strcmp(test, k.test) == 0 : compared))
                std::printf("[ known difference no longer seen ] %s | %s.%s\n", k.dive, k.table, k.column);
    }

    // Every column of the row against the expected columns; a column the expectation does
    // not name must hold its default, NULL.
    // A difference: failed, or printed when it is a known one.
    void Differs(const QString& dive, const QString& table, const QString& column, const QString& what) {
        const QString line = QStringLiteral("%1 | %2.%3 | %4").arg(dive, table, column, what);
        for (const Known& k : kKnownDifferences) {
            if (dive == k.dive && table == k.table && column == k.column) {
                knownHit << line;
                seen.insert(&k);
                return;
            }
        }
        const char* test = ::testing::UnitTest::GetInstance()->current_test_info()->name();
        for (const char* known : kTestsKnownToDiffer) {
            if (std::strcmp(test, known) == 0) {
                knownHit << line;
                wholeTestSeen = true;
                return;
            }
        }
        ADD_FAILURE() << line.toStdString();
    }

    void CompareRow(const QString& table, const QString& dive, const QString& label, const db::Recordset& rs,
                    const DcColumns& want, const QStringList& skip = {}) {
        for (int k = 0; k < rs.FieldCount(); ++k) {
            const QString column = rs.FieldName(k).toUpper();
            if (skip.contains(column))
                continue;
            const QVariant expected = want.value(column);
            const QVariant got = rs.Field(k);
            if (Same(expected, got))
                continue;
            Differs(dive, table, column,
                    QStringLiteral("%1: expected %2, got %3").arg(label, Show(expected), Show(got)));
        }
        for (auto it = want.begin(); it != want.end(); ++it) {
            bool present = false;
            for (int k = 0; k < rs.FieldCount() && !present; ++k)
                present = rs.FieldName(k).compare(it.key(), Qt::CaseInsensitive) == 0;
            EXPECT_TRUE(present) << table.toStdString() << " has no column " << it.key().toStdString();
        }
    }

    // The image: the dives of Dives() after one another from page 2000, the last one
    // wrapping from the ring end to page 164; the device's settings and serial number.
    void BuildImage();
    // Opens the window on the simulator, downloads, ticks every listed dive, saves, closes,
    // and compares every stored row with the builder's.
    void DownloadAndCompare();

    std::vector<DiveCase> cases;
    std::vector<DcDiveExpect> expect;
    QStringList knownHit;
    std::set<const Known*> seen;
    bool wholeTestSeen = false;
    bool compared = false;        // the dive table was downloaded and compared
};

void DownloadFullColumns::BuildImage() {
    DcSettings device;
    device.maxNibg = 6, device.depth1Alarm = 1, device.depth2Alarm = 1, device.depth3Alarm = 1;
    device.safetyTime = 16, device.tid1 = 222333, device.tank3On = 1;
    builder.SetSettings(device);
    builder.SetSerialNumber(4711);
    builder.SetNextProfilePage(2000);
    cases = Dives();
    for (const DiveCase& c : cases) {
        expect.push_back(builder.AddDive(c.spec));
        if (!c.listed) {   // minute 99, hour 75
            builder.SetEntryByte(expect.back().entryIndex, 0, 0x99);
            builder.SetEntryByte(expect.back().entryIndex, 1, 0x75);
        }
    }
    ASSERT_LT(expect.back().lastPage, expect.back().firstPage) << "the last dive must wrap the ring";
}

void DownloadFullColumns::DownloadAndCompare() {
    compared = true;
    Open(CommFrm::kDownload);
    Start();
    for (size_t i = 0; i < cases.size(); ++i) {
        const QString dive = QString::fromUtf8(cases[i].name);
        const int n = expect[i].walkNo;
        const bool row = frm->HasDiveRow(n);
        if (!cases[i].listed && row)
            Differs(dive, "DIVEDATA", "row", "listed, although its logbook time is impossible");
        if (cases[i].listed && !row)
            Differs(dive, "DIVEDATA", "row", "not listed: " + Messages().join(" | "));
        if (row && !frm->IsDiveDisabled(n))
            frm->SetDiveCheckState(n, Qt::Checked);
    }
    frm->Cmd->Select("SaveDives");
    ASSERT_TRUE(commtest::WaitFor([&] { return !frm->TransferRunning(); }));
    for (size_t i = 0; i < cases.size(); ++i) {
        const int n = expect[i].walkNo;
        const bool status = frm->HasStatusRow(n);
        const int want = expect[i].refused ? 543 : 542;
        if (cases[i].listed && status && frm->StatusText(n) != Global_Functions::GetText(want))
            Differs(QString::fromUtf8(cases[i].name), "status row", "text",
                    QStringLiteral("expected text %1, got \"%2\"").arg(want).arg(frm->StatusText(n)));
    }
    Close();

    // The dives that must be stored, numbered in date, time and dive-number order.
    std::vector<size_t> order;
    for (size_t i = 0; i < cases.size(); ++i)
        if (cases[i].listed && !expect[i].refused)
            order.push_back(i);
    std::sort(order.begin(), order.end(), [&](size_t a, size_t b) {
        return std::tie(expect[a].diveDate, expect[a].diveTime, expect[a].diveNo) <
               std::tie(expect[b].diveDate, expect[b].diveTime, expect[b].diveNo);
    });

    int found = 0;
    for (size_t i = 0; i < cases.size(); ++i) {
        const DcDiveExpect& x = expect[i];
        const QString dive = QString::fromUtf8(cases[i].name);
        SCOPED_TRACE(cases[i].name);
        // Every dive has a date of its own, so a dive stored under a wrong time is found too.
        auto row = log->OpenRecordset("SELECT * FROM DIVEDATA WHERE DIVEDATE = ?", db::RecordsetType::Snapshot,
                                      {x.diveDate});
        const bool mustStore = cases[i].listed && !x.refused;
        const int rowsOfDive = row->IsEOF() ? 0 : row->RecordCount();
        found += rowsOfDive;
        if (!mustStore) {
            if (rowsOfDive > 0) {
                const QVariant id = row->Field("DIVEID");
                Differs(dive, "DIVEDATA", "row",
                        QStringLiteral("stored although it cannot be a dive (DIVETIME %1, %2 profile rows)")
                            .arg(row->Field("DIVETIME").toString())
                            .arg(Count("SELECT COUNT(*) FROM DIVEDETAILS WHERE DIVEID = ?", {id})));
            }
            continue;
        }
        if (rowsOfDive != 1) {
            Differs(dive, "DIVEDATA", "row", QStringLiteral("%1 rows stored").arg(rowsOfDive));
            continue;
        }
        const int lifetime = int(std::find(order.begin(), order.end(), i) - order.begin()) + 1;
        const QVariant diveId = row->Field("DIVEID");
        CompareRow("DIVEDATA", dive, "the dive", *row, x.StoredDiveData(lifetime, 4711, "B7"), {"DIVEID"});

        auto settings = log->OpenRecordset("SELECT * FROM DIVE_DC_SETTINGS WHERE DIVEID = ?",
                                           db::RecordsetType::Snapshot, {diveId});
        if (settings->IsEOF() || settings->RecordCount() != 1) {
            Differs(dive, "DIVE_DC_SETTINGS", "row", "not exactly one row for the dive");
        } else {
            DcColumns want = x.diveSettings;
            want["DIVEID"] = diveId;
            CompareRow("DIVE_DC_SETTINGS", dive, "recorded settings", *settings, want);
        }

        auto rows = log->OpenRecordset("SELECT * FROM DIVEDETAILS WHERE DIVEID = ? ORDER BY ORDNO, rowid",
                                       db::RecordsetType::Snapshot, {diveId});
        const int stored = rows->IsEOF() ? 0 : rows->RecordCount();
        if (stored != int(x.details.size()))
            Differs(dive, "DIVEDETAILS", "rows",
                    QStringLiteral("expected %1 profile rows, got %2").arg(x.details.size()).arg(stored));
        for (size_t k = 0; k < x.details.size() && !rows->IsEOF(); ++k, rows->MoveNext()) {
            DcColumns want = x.details[k];
            want["DIVEID"] = diveId;
            CompareRow("DIVEDETAILS", dive,
                       QStringLiteral("row %1 (ORDNO %2, BTIME %3)").arg(k + 1).arg(x.rows[k].ordNo).arg(x.rows[k].bTime),
                       *rows, want);
        }
    }
    EXPECT_EQ(Count("SELECT COUNT(*) FROM DIVEDATA"), found) << "dives stored that the device does not hold";
    EXPECT_EQ(Count("SELECT COUNT(*) FROM DIVE_DC_SETTINGS WHERE DIVEID NOT IN (SELECT DIVEID FROM DIVEDATA)"), 0);
    EXPECT_EQ(Count("SELECT COUNT(*) FROM DIVEDETAILS WHERE DIVEID NOT IN (SELECT DIVEID FROM DIVEDATA)"), 0);

    auto deviceRow = log->OpenRecordset("SELECT * FROM DC_SETTINGS WHERE DCID = 6877 AND DCSERIALNO > 0",
                                        db::RecordsetType::Snapshot);
    ASSERT_FALSE(deviceRow->IsEOF()) << "the device's settings were not stored";
    CompareRow("DC_SETTINGS", "device 4711", "the device's row", *deviceRow, builder.ExpectedDeviceSettings("B7"));
    deviceRow->MoveNext();
    EXPECT_TRUE(deviceRow->IsEOF()) << "a second settings row for the device";
}

TEST_F(DownloadFullColumns, EveryStoredColumnIsWhatTheDeviceHeld) {
    BuildImage();
    Connect();
    DownloadAndCompare();
}

// A slow device answers one page 0.7 s late, after the link has resent its request, and
// answers the resend as late: the second reply of that page comes while the link waits for
// the next page. Whatever the link makes of it, no stored value may change.
TEST_F(DownloadFullColumns, ALateReplyMidReadChangesNoStoredValue) {
    BuildImage();
    Connect();
    auto late = testsupport::DcFault::LateReply(testsupport::DcRequest::PageRead, 2006, 700);
    late.times = 2;   // page 2005, in the first dive, and its resend
    sim->AddFault(late);
    DownloadAndCompare();
    EXPECT_GE(sim->Count(testsupport::DcRequest::PageRead), 4097) << "the late page was not asked again";
}

// A pulled cable in the middle of the read: a clear failure, nothing of the device stored.
TEST_F(DownloadFullColumns, APortThatDiesMidReadSavesNothing) {
    BuildImage();
    Connect();
    sim->AddFault(testsupport::DcFault::PortDiesAfter(1500, testsupport::DcRequest::PageRead));
    Open(CommFrm::kDownload);
    QElapsedTimer took;
    took.start();
    Start();
    EXPECT_LT(took.elapsed(), 20000) << "the read did not end soon after the line failed";
    EXPECT_TRUE(sim->PortClosed());
    EXPECT_FALSE(frm->HasDiveRow(1)) << "dives listed from a partly read memory";
    EXPECT_FALSE(Messages().isEmpty() && frm->Cmd->Caption("Message") == Global_Functions::GetText(236))
        << "the failed read was reported as a complete one";
    Close();
    EXPECT_EQ(Count("SELECT COUNT(*) FROM DIVEDATA"), 0);
    EXPECT_EQ(Count("SELECT COUNT(*) FROM DIVEDETAILS"), 0);
    EXPECT_EQ(Count("SELECT COUNT(*) FROM DC_SETTINGS WHERE DCSERIALNO = 4711"), 0);
}

// One logbook entry that cannot be a dive, between an older dive and a newer one, with the
// newest dive wrapping the ring: the older dive is still listed and saved whole.
TEST_F(DownloadFullColumns, AnEntryWithoutARowHidesNoOlderDive) {
    builder.SetSerialNumber(4711);
    builder.SetNextProfilePage(2000);
    DcDiveSpec oldest, broken, newer, wrapping;
    oldest.date = {2024, 4, 1}, oldest.records = Flat(10, 40, 3000);
    broken.date = {2024, 4, 2}, broken.records = Flat(10, 40, 3000);
    newer.date = {2024, 4, 3}, newer.records = Flat(10, 40, 3000);
    wrapping.date = {2024, 4, 4}, wrapping.records = Flat(40, 40, 3000), wrapping.sampleCode = 0;
    wrapping.firstPage = 4063 - 6;
    const DcDiveExpect xOldest = builder.AddDive(oldest);
    const DcDiveExpect xBroken = builder.AddDive(broken);
    builder.AddDive(newer);
    builder.AddDive(wrapping);
    const auto [page, half] = builder.EntryAddress(xBroken.entryIndex);
    builder.SetEntryByte(xBroken.entryIndex, 4, uint8_t((builder.Byte(page, half + 4) & 0x0F) | 0xD0));   // month 13
    Connect();
    Open(CommFrm::kDownload);
    Start();
    EXPECT_FALSE(frm->HasDiveRow(xBroken.walkNo)) << "month 13 is listed";
    ASSERT_TRUE(frm->HasDiveRow(4));
    if (!frm->HasDiveRow(xOldest.walkNo)) {
        Differs("the oldest dive", "DIVEDATA", "row", "not listed: taken for overwritten");
        Close();
        return;
    }
    frm->SetDiveCheckState(xOldest.walkNo, Qt::Checked);
    frm->Cmd->Select("SaveDives");
    ASSERT_TRUE(commtest::WaitFor([&] { return !frm->TransferRunning(); }));
    Close();
    auto stored = log->OpenRecordset("SELECT * FROM DIVEDATA", db::RecordsetType::Snapshot);
    ASSERT_FALSE(stored->IsEOF());
    CompareRow("DIVEDATA", "the oldest dive", "the dive", *stored, xOldest.StoredDiveData(1, 4711, "B7"), {"DIVEID"});
}

// Read Settings stores the device's row from its settings pages, every column of it; the
// pages hold values the saver must limit.
TEST_F(DownloadFullColumns, ReadSettingsStoresTheDevicesWholeRow) {
    DcSettings s;
    s.units = 1, s.hour = 1, s.water = 1, s.maxNibg = 15, s.maxDepth = 200, s.maxDepthM = 61;
    s.edt = 1259, s.dtr = 99, s.backlight = 9, s.tid1 = 999999, s.tid2 = 1, s.tid3 = 500500;
    s.tank1On = 0, s.tank2On = 1, s.tank3On = 1, s.turnPsi = 65535, s.endPsi = 1;
    s.maxDepth1 = 4095, s.maxDepth2 = 0, s.maxDepth3 = 77, s.maxDepth1M = 255, s.maxDepth2M = 1, s.maxDepth3M = 30;
    s.turnPsiM = 200, s.endPsiM = 50, s.diveSample = 3, s.reserved3 = 1, s.edtAlarm = 1;
    builder.SetSettings(s);
    builder.SetByte(5, 12, 0x45);   // RESERVED3 and safety mode 5, read as mode 3
    builder.SetByte(5, 13, 0x3F);   // stop time 3, read as 1; metric safety depth 15, read as 3
    builder.SetByte(5, 14, 0x1C);   // second and third depth alarm without the first
    builder.SetSerialNumber(98765);
    Connect();
    Open(CommFrm::kReadSettings);
    Start();
    EXPECT_TRUE(frm->Unloaded());
    auto row = log->OpenRecordset("SELECT * FROM DC_SETTINGS WHERE DCID = 6877 AND DCSERIALNO > 0",
                                  db::RecordsetType::Snapshot);
    ASSERT_FALSE(row->IsEOF()) << Messages().join(" | ").toStdString();
    const DcColumns want = builder.ExpectedDeviceSettings("B7");
    EXPECT_EQ(want["SAFETYTIME"].toInt(), 0);
    EXPECT_EQ(want["SAFETYDEPTH_M"].toInt(), 3);
    CompareRow("DC_SETTINGS", "device 98765", "the device's row", *row, want);
    row->MoveNext();
    EXPECT_TRUE(row->IsEOF());
}

TEST_F(DownloadFullColumns, ReadSettingsOfADeviceWithoutSerialNumberStoresNothing) {
    builder.SetSerialNumber(0);
    Connect();
    Open(CommFrm::kReadSettings);
    Start();
    EXPECT_EQ(Count("SELECT COUNT(*) FROM DC_SETTINGS WHERE DCSERIALNO > 0"), 0);
    if (Shown(591, 486))
        Differs("serial number 0", "DC_SETTINGS", "message", "the success message 591 was shown, nothing was stored");
}

}  // namespace
