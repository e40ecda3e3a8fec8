// A download end to end: the transfer window reads the simulated dive computer, the
// diver ticks dives and saves them through the family-3 converter.
#include "decoding/family3_converter.h"

#include <QTimer>   // the fixture waits on the window's close timer

#include "devicelink/comm_fixture.h"
#include "devicelink/dive_converter.h"

#include <QTreeView>

namespace {

using devicelink::CommFrm;

class Download : public commtest::CommFixture {
protected:
    void SetUp() override {
        CommFixture::SetUp();
        decoding::RegisterFamily3Converters(devicelink::Converters());
    }
    void TearDown() override {
        devicelink::Converters().Register(6877, nullptr);
        devicelink::Converters().Register(6868, nullptr);
        CommFixture::TearDown();
    }
    void Tick(int n) { frm->SetDiveCheckState(n, Qt::Checked); }
    QStringList StoredDives() {
        QStringList out;
        for (auto rs = log->OpenRecordset("SELECT DIVEDATE, DIVETIME, DATATYPE, LIFETIMEDIVENO FROM DIVEDATA "
                                          "ORDER BY LIFETIMEDIVENO",
                                          db::RecordsetType::Snapshot);
             !rs->IsEOF(); rs->MoveNext())
            out << QStringLiteral("%1 %2 %3 #%4")
                       .arg(rs->Field(0).toString(), rs->Field(1).toString(), rs->Field(2).toString(),
                            rs->Field(3).toString());
        return out;
    }
};

TEST_F(Download, SavesTheTickedDivesAndListsThemAsInTheLogNextTime) {
    testsupport::DcDiveSpec normal, gauge, freeDive;
    normal.date = QDate(2024, 5, 30), normal.time = QTime(10, 30);
    for (int i = 0; i < 30; ++i) normal.records.push_back(testsupport::DcSample{.depth = 20 + i, .pressure = 3000 - 5 * i});
    gauge.date = QDate(2024, 5, 31), gauge.time = QTime(9, 0);
    gauge.mode = testsupport::DcDiveMode::Gauge;
    gauge.records = normal.records;
    freeDive.date = QDate(2024, 5, 31), freeDive.time = QTime(14, 40), freeDive.diveNo = 2;
    freeDive.mode = testsupport::DcDiveMode::Free;
    freeDive.freeSamples = {{.depth = 12}, {.depth = 20}, {.depth = 8}};
    std::vector<testsupport::DcDiveExpect> x;
    for (const auto* d : {&normal, &gauge, &freeDive}) x.push_back(builder.AddDive(*d));
    builder.SetSerialNumber(4711);

    Connect();
    Open(CommFrm::kDownload);
    Start();
    Tick(1);
    Tick(3);
    SaveDives();
    EXPECT_EQ(frm->StatusText(1), Global_Functions::GetText(542));
    EXPECT_EQ(frm->StatusText(3), Global_Functions::GetText(542));
    EXPECT_TRUE(Globals::DivesAdded);
    EXPECT_EQ(StoredDives(), QStringList({"2024/05/30 10:30 1 #1", "2024/05/31 14:40 33 #2"}));
    EXPECT_EQ(Count("SELECT COUNT(*) FROM DIVEDETAILS"), 30 + 3);
    EXPECT_EQ(Count("SELECT COUNT(*) FROM DIVE_DC_SETTINGS"), 2);
    EXPECT_EQ(Count("SELECT COUNT(*) FROM DIVEDATA WHERE MODELID = 6877 AND MODELSERNO = 4711"), 2);
    Close();

    // The device connected again.
    sim->Stop();
    Connect();
    Open(CommFrm::kDownload);
    Start();
    ASSERT_TRUE(frm->HasDiveRow(3)) << Messages().join(" | ").toStdString();
    EXPECT_TRUE(frm->IsDiveDisabled(1));
    EXPECT_FALSE(frm->IsDiveDisabled(2));
    EXPECT_TRUE(frm->IsDiveDisabled(3));
    Close();
}

// The batch writes through a connection of its own: the window goes on reading the
// log while the transfer thread converts, and every read sees whole dives only.
TEST_F(Download, TheWindowReadsTheLogWhileTheTransferThreadSavesDives) {
    testsupport::DcDiveSpec dive;
    dive.date = QDate(2024, 5, 30), dive.time = QTime(10, 30);
    for (int i = 0; i < 400; ++i) dive.records.push_back(testsupport::DcSample{.depth = 20 + i % 50, .pressure = 3000 - 5 * (i % 100)});
    for (int d = 0; d < 4; ++d) {
        dive.time = QTime(10 + d, 30);
        builder.AddDive(dive);
    }
    Connect();
    Open(CommFrm::kDownload);
    Start();
    for (int n = 1; n <= 4; ++n) Tick(n);
    int reads = 0;
    QStringList torn;
    QTimer reader;
    QObject::connect(&reader, &QTimer::timeout, [&] {
        ++reads;
        // One statement, one reading of the log: both counts of the same moment.
        const int extra = Count("SELECT (SELECT COUNT(*) FROM DIVEDETAILS) - 400 * (SELECT COUNT(*) FROM DIVEDATA)");
        if (extra != 0) torn << QStringLiteral("%1 samples of no whole dive").arg(extra);
    });
    reader.start(0);
    SaveDives();
    reader.stop();
    EXPECT_GT(reads, 0);
    EXPECT_EQ(torn.join(" | ").toStdString(), "");
    EXPECT_EQ(Count("SELECT COUNT(*) FROM DIVEDATA"), 4) << Messages().join(" | ").toStdString();
    Close();
}

TEST_F(Download, ARefusedDiveShowsWhyAndIsNotSaved) {
    testsupport::DcDiveSpec d;
    d.records = {testsupport::DcSample{.depth = 30}, testsupport::DcSample{.depth = 32}};
    const auto x = builder.AddDive(d);
    builder.SetByte(x.firstPage, 15, 0x11);   // the opening page of a free dive
    Connect();
    Open(CommFrm::kDownload);
    Start();
    Tick(1);
    SaveDives();
    EXPECT_TRUE(Shown(436, 280));
    EXPECT_EQ(frm->StatusText(1), Global_Functions::GetText(543));
    EXPECT_FALSE(Globals::DivesAdded);
    EXPECT_EQ(Count("SELECT COUNT(*) FROM DIVEDATA"), 0);
    EXPECT_EQ(Count("SELECT COUNT(*) FROM DIVEDETAILS"), 0);
    Close();
}

TEST_F(Download, ADiveWhosePagesTheReadLeftOutIsRefusedAndFetchedWholeNextTime) {
    testsupport::DcDiveSpec older, newer;
    older.date = QDate(2024, 6, 1), older.time = QTime(9, 0);
    newer.date = QDate(2024, 6, 1), newer.time = QTime(13, 0), newer.diveNo = 2;
    for (int i = 0; i < 30; ++i) {
        older.records.push_back(testsupport::DcSample{.depth = 20 + i % 7, .pressure = 3000 - 5 * i});
        newer.records.push_back(testsupport::DcSample{.depth = 25 + i % 5, .pressure = 3000 - 5 * i});
    }
    builder.AddDive(older);
    const auto x = builder.AddDive(newer);
    builder.SetSerialNumber(4711);
    // The pointer block ends the profile data inside the newer dive, so the memory read
    // stops there and the rest of that dive never reaches the image.
    const testsupport::DcPointers sound = builder.Pointers();
    testsupport::DcPointers cut = sound;
    cut.profileEndPage = x.firstPage + 6;
    builder.SetPointers(cut);

    Connect();
    Open(CommFrm::kDownload);
    Start();
    ASSERT_TRUE(frm->HasDiveRow(2)) << Messages().join(" | ").toStdString();
    Tick(1);
    Tick(2);
    SaveDives();
    EXPECT_EQ(frm->StatusText(1), Global_Functions::GetText(542));
    EXPECT_EQ(frm->StatusText(2), Global_Functions::GetText(543));
    EXPECT_TRUE(Shown(5401, 280));
    EXPECT_EQ(StoredDives(), QStringList({"2024/06/01 09:00 1 #1"}));
    Close();

    // Read whole the next time: only the stored dive is marked as in the log, and the
    // other is saved now.
    sim->Stop();
    builder.SetPointers(sound);
    Connect();
    Open(CommFrm::kDownload);
    Start();
    ASSERT_TRUE(frm->HasDiveRow(2)) << Messages().join(" | ").toStdString();
    EXPECT_TRUE(frm->IsDiveDisabled(1));
    EXPECT_FALSE(frm->IsDiveDisabled(2));
    Tick(2);
    SaveDives();
    EXPECT_EQ(frm->StatusText(2), Global_Functions::GetText(542));
    EXPECT_EQ(Count("SELECT COUNT(*) FROM DIVEDATA"), 2);
    EXPECT_EQ(Count("SELECT COUNT(*) FROM DIVEDETAILS"), 60);
    Close();
}

}  // namespace
