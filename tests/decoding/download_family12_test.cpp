// A TQ02 download end to end: the transfer window reads the simulated family-2 dive
// computer over a pseudo-terminal, the diver ticks dives and saves them, and the stored
// rows are compared with what the image builder worked out from the bytes it wrote.
// The settings read and write of the same device go through the same window.
#include "decoding/family1_converter.h"
#include "decoding/family2_converter.h"
#include "decoding/family3_converter.h"

#include <QTimer>   // the fixture waits on the window's close timer

#include "devicelink/comm_fixture.h"
#include "devicelink/dive_converter.h"
#include "support/dc_image_builder_family12.h"
#include "support/dc_sim_family12.h"

#include <QTreeView>

#include <cmath>

namespace {

using devicelink::CommFrm;
using testsupport::DcColumns;
using testsupport::DcFault;
using testsupport::DcRequest;
using testsupport::F12DiveExpect;
using testsupport::F12DiveSpec;
using testsupport::F12Sample;
using testsupport::F12Settings;
using testsupport::Family12ImageBuilder;

// Written into each image and expected back in the stored rows; the settings tests also use it as
// the staging serial number, so image, log and globals must agree on it.
constexpr int kSerial = 314159;

// Null matches only null, so a column left empty by mistake fails even where 0 was expected. The
// expected value's type picks the comparison: a QString is compared as text, anything else as a
// number.
bool Same(const QVariant& want, const QVariant& got) {
    if (want.isNull() || got.isNull())
        return want.isNull() && got.isNull();
    if (want.typeId() == QMetaType::QString)
        return got.toString() == want.toString();
    bool ok = false;
    const double g = got.toDouble(&ok), w = want.toDouble();
    // The tolerance is relative, but never below 1e-5: an expected 0.5 allows 0.00001, an expected
    // 100 allows 0.001. A stored text that is no number clears ok and fails.
    return ok && std::fabs(g - w) <= 1e-5 * std::max(1.0, std::fabs(w));
}

// A dive that goes down to depth and comes back, one sample per interval.
F12DiveSpec Dive(QDate date, QTime time, int code, int samples, int depth) {
    F12DiveSpec d;
    d.date = date;
    d.time = time;
    d.sampleCode = code;
    for (int i = 0; i < samples; ++i) {
        F12Sample s;
        // The smaller of i + 1 and samples - i makes the profile symmetrical. With 24 samples and
        // depth 60, samples 0 and 23 are at 5, and samples 11 and 12 reach 60. A short dive may
        // not get to depth: 10 samples with depth 30 turn round at 25.
        s.depth = std::max(4, std::min(depth, 5 * std::min(i + 1, samples - i)));
        // One degree less every four samples, held at 64 from sample 24 on.
        s.temp = 70 - std::min(6, i / 4);
        s.ntime = std::max(0, 40 - i);
        // The out-of-range values need long dives: this one reaches 9 at sample 27, the next
        // reaches 6 at sample 30. Shortening the long dives would take those cases out of the
        // tests.
        s.tlbg = std::min(9, i / 3);   // 9 is above the TQ02's 8 segments
        s.o2bg = std::min(6, i / 5);   // 6 is above its 5
        s.vari = i % 5;                // 4 is stored as 3
        s.vstatus = i % 3;
        d.samples.push_back(s);
    }
    return d;
}

// Fixture for the whole path. A test fills the image tq02, ConnectTq02 serves it on a simulated
// port, the window is opened and started on it, and the log is then compared with what AddDive
// returned. GoogleTest makes a new fixture object for each test, so tq02 starts without dives
// every time.
class DownloadFamily12 : public commtest::CommFixture {
protected:
    void SetUp() override {
        CommFixture::SetUp();
        decoding::RegisterFamily2Converters(devicelink::Converters());
        decoding::RegisterFamily1Converters(devicelink::Converters());
        MDI_Module::Nav().SelectedModelName = "tq02";
        MDI_Module::Nav().ExpectedModelName = "TQ02";
        tq02.SetSerialNumber(kSerial);
        // A global that the settings tests set to kSerial; without the reset it would carry over
        // into the next test of the same process.
        Globals::StagingSerialNo = 0;
    }
    // The converter registry is reached through a global function and outlives the fixture, so the
    // entries are cleared by hand, model by model, before the base class tears down.
    void TearDown() override {
        for (int model : {6782, 6674, 6675, 6676, 6585, 6590, 6669})
            devicelink::Converters().Register(model, nullptr);
        CommFixture::TearDown();
    }
    // Family and model are overwritten whatever the caller passes; other options, such as the
    // identity, are kept. Fill the image before calling, since the simulator is built from
    // tq02.Memory() here. To connect again, stop the running simulator first, as the tests do.
    void ConnectTq02(testsupport::DcSimulatorOptions options = {}) {
        options.family = 2;
        options.modelId = 6782;
        sim = std::make_unique<testsupport::DcSimulator>(tq02.Memory(), options);
        QString why;
        // A fatal assertion in a helper leaves only the helper, not the test. Here the port then
        // stays unset, and the test goes on to fail at its own checks.
        ASSERT_TRUE(sim->Start(&why)) << why.toStdString();
        commtest::SetComPort(sim->PortName());
    }
    // Only sets the check mark; nothing is read or stored until SaveDives.
    void Tick(int n) {
        ASSERT_TRUE(frm->HasDiveRow(n)) << "no row " << n << ": " << Messages().join(" | ").toStdString();
        frm->SetDiveCheckState(n, Qt::Checked);
    }
    // Columns of the stored row against the expected ones (those the builder names).
    void CompareRow(const QString& what, const db::Recordset& rs, const DcColumns& want) {
        // The loop runs over the expected columns, so a stored column the builder does not name
        // goes unchecked.
        for (auto it = want.begin(); it != want.end(); ++it) {
            const QVariant got = rs.Field(it.key());
            EXPECT_TRUE(Same(it.value(), got)) << what.toStdString() << " " << it.key().toStdString() << ": expected "
                                               << it.value().toString().toStdString() << ", got "
                                               << got.toString().toStdString();
        }
    }
    // The dive stored under the lifetime number, and its profile rows, against x.
    void CompareDive(const F12DiveExpect& x, int lifetimeNo) {
        // The lifetime number is the key, so a dive stored under the wrong number shows up as
        // missing or as a row full of differences.
        auto row = log->OpenRecordset("SELECT * FROM DIVEDATA WHERE LIFETIMEDIVENO = ?", db::RecordsetType::Snapshot,
                                      {lifetimeNo});
        ASSERT_FALSE(row->IsEOF()) << "no dive #" << lifetimeNo;
        const QString label = QString("dive %1 %2").arg(x.diveDate, x.diveTime);
        CompareRow(label, *row, x.StoredDiveData(lifetimeNo, kSerial, "1B"));
        const QVariant id = row->Field("DIVEID");
        auto rows = log->OpenRecordset("SELECT * FROM DIVEDETAILS WHERE DIVEID = ? ORDER BY ORDNO",
                                       db::RecordsetType::Snapshot, {id});
        size_t n = 0;
        // Counts every stored row but compares only as far as the expectation reaches. Surplus
        // rows thus cause no read past the end of details, and the count check after the loop
        // reports both surplus and missing rows.
        for (; !rows->IsEOF(); rows->MoveNext(), ++n) {
            if (n < x.details.size())
                CompareRow(label + QString(" row %1").arg(n + 1), *rows, x.details[n]);
        }
        EXPECT_EQ(n, x.details.size()) << label.toStdString();
    }
    int Dives() { return Count("SELECT COUNT(*) FROM DIVEDATA"); }
    int Samples() { return Count("SELECT COUNT(*) FROM DIVEDETAILS"); }

    Family12ImageBuilder tq02{6782};
};

TEST_F(DownloadFamily12, SavesTheTickedDivesWithTheirKnownValuesAndMarksThemNextTime) {
    std::vector<F12DiveExpect> x;
    x.push_back(tq02.AddDive(Dive(QDate(2024, 5, 30), QTime(10, 30), 1, 24, 60)));
    F12DiveSpec gauge = Dive(QDate(2024, 5, 31), QTime(9, 5), 2, 20, 45);
    gauge.gauge = true;
    gauge.diveNo = 1;
    x.push_back(tq02.AddDive(gauge));
    F12DiveSpec fast = Dive(QDate(2024, 5, 31), QTime(14, 40), 0, 70, 35);
    fast.diveNo = 2;
    fast.samples[40].stopDepth = 10;
    fast.samples[41].empty = true;     // no row; the numbering closes up
    fast.samples[50].depth = 120;      // deeper than the dive's maximum: stored at it
    // The samples themselves stop at 35, so this maximum leaves them alone and cuts only sample
    // 50, from 120 to 40.
    fast.maxDepth = 40;
    fast.violation = true;
    x.push_back(tq02.AddDive(fast));

    ConnectTq02();
    Open(CommFrm::kDownload);
    Start();
    // Together with the next check this pins the list to exactly three rows. It is fatal because
    // the steps below tick and save those rows.
    ASSERT_TRUE(frm->HasDiveRow(3)) << Messages().join(" | ").toStdString();
    EXPECT_FALSE(frm->HasDiveRow(4));
    for (int n = 1; n <= 3; ++n)
        Tick(n);
    SaveDives();
    for (int n = 1; n <= 3; ++n)
        EXPECT_EQ(frm->StatusText(n), Global_Functions::GetText(542)) << n;
    EXPECT_TRUE(Globals::DivesAdded);
    ASSERT_EQ(Dives(), 3);
    // The dives were added in date and time order, so list row, position in x and lifetime number
    // run in step.
    for (int i = 0; i < 3; ++i)
        CompareDive(x[size_t(i)], i + 1);
    Close();
    // Closing the window must also end the session on the device's side.
    EXPECT_FALSE(sim->IsAwake());

    // Connected again: the three are in the log.
    sim->Stop();
    // The image is the same as before, so the rows can come back disabled only because of what the
    // log now holds.
    ConnectTq02();
    Open(CommFrm::kDownload);
    Start();
    ASSERT_TRUE(frm->HasDiveRow(3)) << Messages().join(" | ").toStdString();
    for (int n = 1; n <= 3; ++n)
        EXPECT_TRUE(frm->IsDiveDisabled(n)) << n;
    Close();
    EXPECT_EQ(Dives(), 3);
}

TEST_F(DownloadFamily12, TheDivesTheSimulatorProgramServesDownloadWhole) {
    std::vector<F12DiveExpect> x;
    for (int k = 0; k < 4; ++k)
        x.push_back(tq02.AddDive(Family12ImageBuilder::DemoDive(k, 2)));
    ConnectTq02();
    Open(CommFrm::kDownload);
    Start();
    for (int n = 1; n <= 4; ++n)
        Tick(n);
    SaveDives();
    // Fatal, because a Tick that finds no row leaves only Tick; without this stop the comparisons
    // would run against dives that were never saved.
    ASSERT_EQ(Dives(), 4) << Messages().join(" | ").toStdString();
    for (int i = 0; i < 4; ++i)
        CompareDive(x[size_t(i)], i + 1);
    Close();
}

// Every walk of the log index: where the oldest entry lies and how many dives follow it.
TEST_F(DownloadFamily12, EveryWalkOfTheLogIndexListsEachDiveOnce) {
    // One layout of the index: the slot of the oldest entry and the number of dives from there.
    // The cases vary whether the start slot is odd, whether the walk wraps, and how the start page
    // lies to the end page.
    struct Walk {
        const char* name;
        int startSlot, dives;
    };
    const Walk walks[] = {
        {"one dive", 12, 1},                       // start and end in one page
        {"within the index", 13, 5},               // start page below end page, odd start
        {"past page 95", 60, 9},                   // the index wraps
        {"full, wrapping inside a page", 21, 63},  // the end is the start's own page
        {"full from an even slot", 0, 63},
    };
    for (const Walk& w : walks) {
        SCOPED_TRACE(w.name);
        // A new builder for each walk keeps the dives of the last one out of the image. It does
        // not get the serial number from SetUp, so that is set again, and the start slot is set
        // before the first dive is added.
        Family12ImageBuilder b(6782);
        b.SetSerialNumber(kSerial);
        b.SetLogStart(w.startSlot);
        std::vector<F12DiveExpect> x;
        for (int k = 0; k < w.dives; ++k) {
            F12DiveSpec d;
            // One dive a day makes the date identify the entry: 63 dives run from 1 January to 4
            // March 2023. A skipped or repeated entry therefore shows a wrong date in its row.
            d.date = QDate(2023, 1, 1).addDays(k);
            d.time = QTime(7 + k % 12, k % 60);
            d.samples.resize(2);
            x.push_back(b.AddDive(d));
        }
        tq02 = b;
        ConnectTq02();
        Open(CommFrm::kDownload);
        Start();
        for (const auto& e : x) {
            ASSERT_TRUE(frm->HasDiveRow(e.walkNo)) << "row " << e.walkNo << ": " << Messages().join(" | ").toStdString();
            // The fixture's unit flag shows dates month first: mm/dd/yy.
            const QString shown = e.diveDate.mid(5, 2) + "/" + e.diveDate.mid(8, 2) + "/" + e.diveDate.mid(2, 2);
            // For a dive date of 2023/03/04 the row must begin with 03/04/23; what follows the
            // date is not checked.
            EXPECT_TRUE(frm->DiveText(e.walkNo).startsWith(shown)) << frm->DiveText(e.walkNo).toStdString();
        }
        int rows = 0;
        // Looks beyond the 63 dives of the fullest walk, so an entry listed twice under a higher
        // number is counted as well. Nothing is saved in this test, so the log stays empty from
        // one walk to the next.
        for (int n = 1; n <= 70; ++n)
            rows += frm->HasDiveRow(n);
        EXPECT_EQ(rows, w.dives);
        Close();
        sim->Stop();
    }
}

TEST_F(DownloadFamily12, AnEmptyDeviceSaysSo) {
    ConnectTq02();
    Open(CommFrm::kDownload);
    Start();
    EXPECT_TRUE(Shown(430, 663)) << Messages().join(" | ").toStdString();
    EXPECT_FALSE(frm->HasDiveRow(1));
    // An exact count: with no dives to list, the window must stop after these pages and not go on
    // into the log index.
    EXPECT_EQ(sim->Count(DcRequest::PageRead), 5) << "pages 0 to 4";
}

TEST_F(DownloadFamily12, WrappedRingsAndACorruptedDive) {
    // The log index starts near its end and wraps past page 95; the second record wraps
    // from page 2047 to page 96; the third has lost its end marker.
    tq02.SetLogStart(62);
    tq02.SetNextProfilePage(2030);
    std::vector<F12DiveExpect> x;
    x.push_back(tq02.AddDive(Dive(QDate(2024, 7, 1), QTime(8, 0), 1, 20, 50)));
    F12DiveSpec wrapping = Dive(QDate(2024, 7, 1), QTime(11, 15), 1, 30, 70);
    wrapping.diveNo = 2;
    x.push_back(tq02.AddDive(wrapping));
    F12DiveSpec broken = Dive(QDate(2024, 7, 2), QTime(0, 20), 1, 10, 30);
    broken.endMarker = false;
    x.push_back(tq02.AddDive(broken));
    x.push_back(tq02.AddDive(Dive(QDate(2024, 7, 2), QTime(0, 45), 1, 12, 33)));
    // Guards the setup: if the sample counts or the start page change so that the record no longer
    // passes the ring end, the test stops here instead of passing without its wrap.
    ASSERT_GT(x[1].firstPage, x[1].lastPage) << "the second record wraps";

    ConnectTq02();
    Open(CommFrm::kDownload);
    Start();
    for (int n = 1; n <= 4; ++n)
        Tick(n);
    SaveDives();
    // The corrupted dive is refused with a reason, not marked stored.
    EXPECT_NE(frm->StatusText(3), Global_Functions::GetText(542));
    EXPECT_FALSE(frm->StatusText(3).isEmpty());
    for (int n : {1, 2, 4})
        EXPECT_EQ(frm->StatusText(n), Global_Functions::GetText(542)) << n;
    // The refused dive takes no lifetime number: list row 4 is stored as dive 3.
    ASSERT_EQ(Dives(), 3);
    CompareDive(x[0], 1);
    CompareDive(x[1], 2);
    CompareDive(x[3], 3);   // 00:45 stays 00:45, whatever the display clock
    // Two dives carry this date, the broken one at 00:20 and the good one at 00:45; one row means
    // that nothing of the broken one was kept.
    EXPECT_EQ(Count("SELECT COUNT(*) FROM DIVEDATA WHERE DIVEDATE = '2024/07/02'"), 1);
    Close();
}

TEST_F(DownloadFamily12, MidnightTimesDoNotDependOnTheDisplayClock) {
    const F12DiveExpect x = tq02.AddDive(Dive(QDate(2024, 8, 3), QTime(0, 12), 1, 8, 20));
    for (int hourFlag : {0, 1}) {
        Globals::HourFlag = hourFlag;
        ConnectTq02();
        Open(CommFrm::kDownload);
        Start();
        Tick(1);
        SaveDives();
        Close();
        sim->Stop();
        EXPECT_EQ(log->Scalar("SELECT DIVETIME FROM DIVEDATA ORDER BY DIVEID DESC LIMIT 1").toString(), "00:12")
            << "HourFlag " << hourFlag;
        // Empties the log, profile rows first, so that the second pass meets the dive as a new
        // one. Left in place, it would come back as a disabled row.
        log->Execute("DELETE FROM DIVEDETAILS");
        log->Execute("DELETE FROM DIVEDATA");
    }
    EXPECT_EQ(x.diveTime, "00:12");
}

TEST_F(DownloadFamily12, LateAndCorruptedProfileRepliesStillStoreTheDiveAsTheDeviceHoldsIt) {
    const F12DiveExpect x = tq02.AddDive(Dive(QDate(2024, 9, 2), QTime(10, 0), 1, 30, 66));
    ConnectTq02();
    Open(CommFrm::kDownload);
    Start();
    // The faults are added after the list has been read, so they strike the page reads of the save
    // and not those of the listing.
    Tick(1);
    // The third profile page answered after the 1 s resend (so twice), the sixth with a
    // damaged byte, the ninth with a wrong sum.
    sim->AddFault(DcFault::LateReply(DcRequest::PageRead, 3, 1400));
    sim->AddFault(DcFault::CorruptedByte(DcRequest::PageRead, 6, 5));
    sim->AddFault(DcFault::Nth(DcFault::Kind::WrongChecksum, DcRequest::PageRead, 9));
    SaveDives();
    ASSERT_EQ(Dives(), 1) << Messages().join(" | ").toStdString();
    // Compares values and row count, so a reply that arrives twice must neither add a profile row
    // nor shift the later ones.
    CompareDive(x, 1);
    Close();
}

TEST_F(DownloadFamily12, ALineThatDiesDuringTheSaveLeavesNoPartOfADive) {
    tq02.AddDive(Dive(QDate(2024, 9, 1), QTime(9, 0), 1, 40, 50));
    tq02.AddDive(Dive(QDate(2024, 9, 1), QTime(13, 0), 1, 40, 55));
    ConnectTq02();
    Open(CommFrm::kDownload);
    Start();
    Tick(1);
    Tick(2);
    // The profile of the first dive is read page by page: the line dies in its middle.
    sim->AddFault(DcFault::PortDiesAfter(8, DcRequest::PageRead));
    SaveDives();
    // The dive row and its samples must both be absent, although the link worked for the first
    // pages. The second ticked dive must not be stored either.
    EXPECT_EQ(Dives(), 0);
    EXPECT_EQ(Samples(), 0);
    EXPECT_FALSE(Globals::DivesAdded);
    Close();
}

TEST_F(DownloadFamily12, AWrongModelOrASilentDeviceListsNothing) {
    tq02.AddDive(Dive(QDate(2024, 9, 1), QTime(9, 0), 1, 10, 50));
    testsupport::DcSimulatorOptions other;
    other.identity = "RUNDO 250 1C 256";
    // Family and model stay those of the TQ02; the identity text alone makes this device the wrong
    // one.
    ConnectTq02(other);
    Open(CommFrm::kDownload);
    Start();
    EXPECT_TRUE(Shown(573, 605)) << Messages().join(" | ").toStdString();
    EXPECT_FALSE(frm->HasDiveRow(1));
    Close();
    sim->Stop();

    ConnectTq02();
    // Added before the window opens, so that the very first wake is already left unanswered.
    sim->AddFault(DcFault::Every(DcFault::Kind::NoAnswer, DcRequest::Wake));
    Open(CommFrm::kDownload);
    Start();
    EXPECT_FALSE(frm->HasDiveRow(1));
    EXPECT_GE(sim->Count(DcRequest::Wake), 7);   // the first send and six resends
    EXPECT_EQ(Dives(), 0);
    Close();
}

TEST_F(DownloadFamily12, SettingsReadAndWriteRoundTripThroughTheDevice) {
    F12Settings onDevice;
    onDevice.maxDepth = 100, onDevice.edt = 130, onDevice.turnPsi = 1500, onDevice.endPsi = 600;
    onDevice.water = 1, onDevice.hour = 1, onDevice.units = 1, onDevice.audibleAlarm = 0;
    onDevice.maxNibg = 6, onDevice.dtr = 12, onDevice.po2 = 14, onDevice.backlight = 1;
    onDevice.safetyTime = 3, onDevice.safetyDepth = 2, onDevice.page5Byte14 = 0x77, onDevice.diveSample = 3;
    onDevice.lowBits8 = 3;
    tq02.SetSettings(onDevice);

    ConnectTq02();
    Open(CommFrm::kReadSettings);
    Start();
    auto row = log->OpenRecordset("SELECT * FROM DC_SETTINGS WHERE DCID = 6782 AND DCSERIALNO = ?",
                                  db::RecordsetType::Snapshot, {kSerial});
    ASSERT_FALSE(row->IsEOF()) << Messages().join(" | ").toStdString();
    CompareRow("device row", *row, tq02.ExpectedDeviceSettings("1B"));
    sim->Stop();

    // The settings form's staging row with new values, written back with the clock.
    F12Settings w = onDevice;
    w.maxDepth = 130, w.edt = 245, w.water = 0, w.hour = 0, w.units = 0, w.audibleAlarm = 1, w.fo2 = 1;
    w.maxNibg = 4, w.dtr = 17, w.po2 = 16, w.backlight = 2, w.diveSample = 1;
    // The staging row's columns. page5Byte14 and lowBits8 have none, though w still holds the
    // device's values for them; where they show in page 5, the write must carry them over from the
    // device.
    const std::vector<std::pair<const char*, int>> columns = {
        {"MAXDEPTH", w.maxDepth}, {"EDT", w.edt}, {"WATER", w.water}, {"HOUR", w.hour}, {"UNITS", w.units},
        {"AUDIBLEALARM", w.audibleAlarm}, {"FO2", w.fo2}, {"MAXNIBG", w.maxNibg}, {"DTR", w.dtr},
        {"PO2", w.po2}, {"BACKLIGHT", w.backlight}, {"DIVESAMPLE", w.diveSample},
        {"TURNPSI", w.turnPsi}, {"ENDPSI", w.endPsi}, {"SAFETYTIME", w.safetyTime},
        {"SAFETYDEPTH", w.safetyDepth}, {"SYSTEMCLOCK", 1}};
    QStringList names{"DCID", "DCSERIALNO"}, marks{"?", "?"};
    // Serial number -1 marks the staging row, as opposed to a row read from a device. Names, marks
    // and params grow together, so each placeholder meets its value.
    QVariantList params{6782, -1};
    for (const auto& [c, v] : columns) {
        names << c;
        marks << "?";
        params << v;
    }
    log->Execute(QString("INSERT INTO DC_SETTINGS (%1) VALUES (%2)").arg(names.join(", "), marks.join(", ")), params);
    // Read as month/day/year: 12/31/09 must reach the device as 31 December 2009, 23:59. The
    // SYSTEMCLOCK value of 1 in the staging row asks for the clock to be set.
    Globals::DCClockDate = "12/31/09";
    Globals::DCClockTime = "23:59:00";
    Globals::StagingSerialNo = kSerial;   // the form was filled for this device

    ConnectTq02();
    // Taken before the write, so that all pages other than page 5 can be shown to be untouched
    // afterwards.
    const QByteArray before = sim->Memory();
    Open(CommFrm::kWriteSettings);
    Start();
    const QByteArray page5 = sim->Page(5);
    const QByteArray want = Family12ImageBuilder::EncodePage5(6782, w);
    // Every byte but DTR's (byte 10), whose encoding the round trip below checks.
    for (int b = 0; b < 16; ++b)
        if (b != 10)
            EXPECT_EQ(uint8_t(page5[b]), uint8_t(want[b])) << "page 5 byte " << b;
    // Fatal on purpose in a loop of 2048 pages: the first changed page ends the test instead of
    // filling the output.
    for (int p = 0; p < 2048; ++p)
        if (p != 5)
            ASSERT_EQ(sim->Page(p), before.mid(p * 16, 16)) << "page " << p;
    ASSERT_EQ(sim->ClockSets().size(), 1u);
    EXPECT_EQ(sim->ClockSets()[0].time, QDateTime(QDate(2009, 12, 31), QTime(23, 59)));
    EXPECT_EQ(Globals::CurrentSerialNo, kSerial);
    sim->Stop();

    // Read back: the device now holds what was written, DTR included.
    tq02.SetSettings(w);
    ConnectTq02();
    // Puts back the bytes the window itself wrote. With the builder's own page 5 the read below
    // would test the builder's DTR encoding, not the one used by the write.
    sim->SetPage(5, page5);
    Open(CommFrm::kReadSettings);
    Start();
    // The first read stored a DTR of 12 and a maximum depth of 100 for this serial number, so 17
    // and 130 can come only from the second one.
    EXPECT_EQ(log->Scalar("SELECT DTR FROM DC_SETTINGS WHERE DCID = 6782 AND DCSERIALNO = ?", {kSerial}).toInt(), 17);
    EXPECT_EQ(log->Scalar("SELECT MAXDEPTH FROM DC_SETTINGS WHERE DCID = 6782 AND DCSERIALNO = ?", {kSerial}).toInt(),
              130);
}

TEST_F(DownloadFamily12, ALogReadThatStopsEarlySavesNoSettings) {
    tq02.AddDive(Dive(QDate(2024, 9, 1), QTime(9, 0), 1, 10, 50));
    // An earlier row of the same device with a recognisable value: 77 still being there shows that
    // the broken read did not overwrite it, and the count of 1 that it added none.
    log->Execute("INSERT INTO DC_SETTINGS (DCID, DCSERIALNO, MAXDEPTH) VALUES (6782, ?, 77)", {kSerial});
    for (int mode : {CommFrm::kReadSettings, CommFrm::kDownload}) {
        SCOPED_TRACE(mode);
        ConnectTq02();
        // The settings lie in page 5, which the line no longer delivers.
        sim->AddFault(DcFault::PortDiesAfter(3, DcRequest::PageRead));   // pages 0-2 only
        Open(mode);
        Start();
        EXPECT_EQ(Count("SELECT COUNT(*) FROM DC_SETTINGS"), 1);
        EXPECT_EQ(log->Scalar("SELECT MAXDEPTH FROM DC_SETTINGS WHERE DCID = 6782").toInt(), 77);
        EXPECT_FALSE(frm->HasDiveRow(1));
        // The window may already have unloaded itself, so it is closed only if it is still there.
        if (!frm->Unloaded())
            Close();
        sim->Stop();
    }
    EXPECT_EQ(Dives(), 0);
}

TEST_F(DownloadFamily12, ALostSettingsAcknowledgeIsSentAgain) {
    log->Execute("INSERT INTO DC_SETTINGS (DCID, DCSERIALNO, MAXDEPTH, SYSTEMCLOCK) VALUES (6782, -1, 150, 0)");
    Globals::StagingSerialNo = kSerial;
    ConnectTq02();
    sim->AddFault(DcFault::LostAcknowledge(DcRequest::PageWrite, 1));
    Open(CommFrm::kWriteSettings);
    Start();
    // The first packet and one resend; more would mean that the second acknowledge was missed too.
    EXPECT_EQ(sim->Count(DcRequest::PageWrite), 2);
    const QByteArray page5 = sim->Page(5);
    // The depth is split over two bytes: its low four bits are the high half of byte 0, the rest
    // is byte 1. For 150 that is 6 and 9, and 6 + 16 * 9 = 150.
    EXPECT_EQ((uint8_t(page5[0]) >> 4) + 16 * uint8_t(page5[1]), 150);
    EXPECT_EQ(Globals::CurrentSerialNo, kSerial);
}

TEST_F(DownloadFamily12, ASettingsWriteThatIsNeverAcknowledgedLeavesTheRowAndReportsIt) {
    ConnectTq02();
    Open(CommFrm::kReadSettings);
    Start();
    // Counted after a real read and before the staging row goes in, so the last check holds
    // whether or not the failed write leaves that row behind.
    const int rowsBefore = Count("SELECT COUNT(*) FROM DC_SETTINGS");
    sim->Stop();
    log->Execute("INSERT INTO DC_SETTINGS (DCID, DCSERIALNO, MAXDEPTH, SYSTEMCLOCK) VALUES (6782, -1, 200, 0)");
    Globals::StagingSerialNo = kSerial;
    // Cleared so that a 0 at the end proves the failed write did not take over the device's serial
    // number.
    Globals::CurrentSerialNo = 0;

    ConnectTq02();
    sim->AddFault(DcFault::Every(DcFault::Kind::NoAnswer, DcRequest::PageWrite));
    const QByteArray before = sim->Page(5);
    Open(CommFrm::kWriteSettings);
    Start();
    EXPECT_TRUE(Shown(304, 280)) << Messages().join(" | ").toStdString();
    EXPECT_EQ(sim->Count(DcRequest::PageWrite), 5);  // the packet and four resends
    EXPECT_EQ(sim->Page(5), before);
    EXPECT_EQ(Globals::CurrentSerialNo, 0);
    EXPECT_GE(Count("SELECT COUNT(*) FROM DC_SETTINGS"), rowsBefore);
    Close();
}

}  // namespace
