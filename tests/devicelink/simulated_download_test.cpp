// The link layer against the simulated dive computer over a pseudo-terminal: the real
// serial line, the real clock.
#include "common/file_cipher.h"
#include "common/globals.h"
#include "common/registry_files_shell.h"
#include "common/texts.h"
#include "devicelink/dive_list_family3.h"
#include "devicelink/link_family3.h"
#include "devicelink/memory_image.h"
#include "devicelink/raw_archive.h"
#include "devicelink/serial_line.h"
#include "link_fixture.h"
#include "logstore/schema.h"
#include "platform/db.h"
#include "support/dc_image_builder.h"
#include "support/dc_simulator.h"
#include "support/scripted_dialogs.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <memory>
#include <thread>

using namespace devicelink;
using testsupport::DcFault;
using testsupport::DcRequest;
using testsupport::DcSimulator;

namespace {

// A test shapes the memory with builder, then calls Connect, which starts the simulator on that
// memory and opens line on its port. link and image then do the real work, while sim counts what
// reached the device and reporter keeps the statuses and progress sent to the window.
class SimulatedDownload : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        testsupport::DialogsScope quiet;
        Global_Functions::OpenLanguageDatabase();
    }

    // ASSERT_TRUE returns from the function it stands in, which is why this returns void. Faults
    // need the simulator to exist, so tests add them after this call; options have to be filled
    // before it.
    void Connect(const QByteArray& memory, testsupport::DcSimulatorOptions options = {}) {
        sim = std::make_unique<DcSimulator>(memory, options);
        QString why;
        ASSERT_TRUE(sim->Start(&why)) << why.toStdString();
        ASSERT_TRUE(line.Open(sim->PortName(), FamilyBaudRate(3))) << line.ErrorText().toStdString();
    }
    // Uses EXPECT because a function that returns a value cannot hold a fatal ASSERT. A failed
    // wake-up therefore does not stop the read, and callers check the Outcome as well.
    MemoryReadResult WakeAndRead() {
        EXPECT_TRUE(link.U_WakeUpRead(6877));
        image.ClearPackage();
        return ReadAllMemory(link, image);
    }
    // gtest runs this even after a fatal assertion in the test body. The line is closed while the
    // simulator still holds the other end; sim is null if the test never called Connect.
    void TearDown() override {
        line.Close();
        if (sim) sim->Stop();
    }

    testsupport::DcImageBuilder builder{6877};
    std::unique_ptr<DcSimulator> sim;
    // line, flags and reporter stay declared above link: members are built in declaration order
    // and destroyed in reverse, and link is constructed from all three.
    SerialLine line;
    LinkFlags flags;
    linktest::RecordingReporter reporter;
    Family3Link link{line, flags, &reporter};
    MemoryImage image{6877};
};

TEST_F(SimulatedDownload, WakeUpAndIdentity) {
    Connect(builder.Memory());
    EXPECT_TRUE(link.U_WakeUpRead(6877));
    EXPECT_EQ(link.CurrentFirmwareRev(), "B7");
    EXPECT_EQ(sim->Count(DcRequest::Wake), 1);
    EXPECT_TRUE(sim->IsAwake());

    // The right device with another model chosen: three wake-ups, then text 363.
    EXPECT_FALSE(link.U_WakeUpRead(6868));
    // The count runs over the whole test: 1 from the successful wake-up plus 3 tries for 6868
    // makes 4.
    EXPECT_EQ(sim->Count(DcRequest::Wake), 4);
    EXPECT_EQ(reporter.statuses.last(), 363);

    link.U_Sleep();
    EXPECT_FALSE(sim->IsAwake());
}

TEST_F(SimulatedDownload, WakeUpOfAnotherModelsDevice) {
    testsupport::DcSimulatorOptions options;
    // Only the identity belongs to 6868; the memory is still the one built for 6877.
    options.identity = DcSimulator::DefaultIdentity(6868);
    Connect(builder.Memory(), options);
    EXPECT_FALSE(link.U_WakeUpRead(6877));
    EXPECT_EQ(sim->Count(DcRequest::Wake), 3);
    EXPECT_EQ(reporter.statuses.last(), 363);
}

TEST_F(SimulatedDownload, WakeUpOfADeviceThatDoesNotAnswer) {
    Connect(builder.Memory());
    sim->AddFault(DcFault::Every(DcFault::Kind::NoAnswer, DcRequest::Wake));
    EXPECT_FALSE(link.U_WakeUpRead(6877));
    // Silence is retried longer than a wrong identity, seven wake-ups against three, and ends in
    // status 579 instead of 363.
    EXPECT_EQ(sim->Count(DcRequest::Wake), 7);
    EXPECT_EQ(reporter.statuses.last(), 579);
    EXPECT_FALSE(flags.Busy);
}

TEST_F(SimulatedDownload, FullReadOfAFourThousandPageMemory) {
    builder.SetSerialNumber(123456);
    testsupport::DcDiveSpec dive;
    builder.AddDive(dive);
    // A wrapped profile ring: every page is read.
    testsupport::DcPointers p = builder.Pointers();
    p.profileStartPage = 3000;
    p.profileEndPage = 500;
    // The pointers are fetched after AddDive and put back before Memory() is taken, so only the
    // two profile pages differ from what the builder had.
    builder.SetPointers(p);
    Connect(builder.Memory());

    const MemoryReadResult r = WakeAndRead();
    EXPECT_EQ(r.Outcome, MemoryReadOutcome::Complete);
    EXPECT_EQ(r.DoneMessageText, 591);
    EXPECT_EQ(sim->Count(DcRequest::PageRead), 4096);
    EXPECT_EQ(image.Bytes(), builder.LinkImage());
    EXPECT_TRUE(image.ReadComplete());
    // Progress goes by page number, not by count: 4096 pages are numbered 0 to 4095, so the last
    // report is 4095 of 4095.
    EXPECT_EQ(reporter.progress.last(), qMakePair(4095, 4095));
}

TEST_F(SimulatedDownload, DiveListWithDatesTimesModesAndDivesAlreadyInTheLog) {
    testsupport::DcDiveSpec normal, gauge, freeDive;
    normal.date = QDate(2024, 5, 30), normal.time = QTime(10, 30), normal.diveNo = 1;
    // The dive number starts again at 1 on the new date, so normal and gauge share a number and
    // are told apart by date and time. A quarter past midnight also exercises the 12-hour text.
    gauge.date = QDate(2024, 5, 31), gauge.time = QTime(0, 15), gauge.diveNo = 1;
    gauge.mode = testsupport::DcDiveMode::Gauge;
    freeDive.date = QDate(2024, 5, 31), freeDive.time = QTime(12, 40), freeDive.diveNo = 2;
    freeDive.mode = testsupport::DcDiveMode::Free;
    freeDive.freeSamples = {testsupport::DcFreeSample{}, testsupport::DcFreeSample{}};
    std::vector<testsupport::DcDiveExpect> expect;
    for (const auto* dive : {&normal, &gauge, &freeDive}) expect.push_back(builder.AddDive(*dive));
    builder.SetSerialNumber(4711);
    Connect(builder.Memory());
    ASSERT_EQ(WakeAndRead().Outcome, MemoryReadOutcome::Complete);

    QTemporaryDir dir;
    auto log = db::Database::Create(dir.filePath("log.db"), ";PWD=sim-test");
    DBUpdate::CreateCurrentSchema(*log);
    Globals::LogDB = log.get();
    // Only the gauge dive, expect[1], goes into the log, under the same model and serial number
    // that the listing is asked for. That is why Rows[1] alone is expected to be disabled.
    log->Execute("INSERT INTO DIVEDATA (LIFETIMEDIVENO, DIVENO, DIVEDATE, DIVETIME, MODELID, MODELSERNO) VALUES (1, ?, ?, ?, 6877, 4711)",
                 {expect[1].diveNo, expect[1].diveDate, expect[1].diveTime});

    DiveEntryTable entries;
    const DiveListResult list = U_LoadDivesList(image, entries, {6877, 4711, 1, 1});
    // The global only borrows the pointer, and log dies with this test. It is cleared before the
    // assertions because a failing ASSERT leaves the test at once.
    Globals::LogDB = nullptr;
    ASSERT_EQ(list.Outcome, DiveListOutcome::Listed);
    ASSERT_EQ(list.Rows.size(), 3);
    for (size_t i = 0; i < expect.size(); ++i) {
        // The table is looked up by entryIndex, whereas Rows follows the order in which the dives
        // were added.
        const DiveIndexEntry& e = entries[expect[i].entryIndex];
        EXPECT_EQ(e.DiveDate, expect[i].diveDate) << i;
        EXPECT_EQ(e.DiveTime, expect[i].diveTime) << i;
        EXPECT_EQ(e.DiveNo, expect[i].diveNo) << i;
        EXPECT_EQ(e.Mode, expect[i].mode) << i;
        EXPECT_EQ(e.FirstPage, expect[i].firstPage) << i;
        EXPECT_EQ(e.LastPage, expect[i].lastPage) << i;
        EXPECT_EQ(list.Rows[int(i)].Number, expect[i].walkNo) << i;
    }
    // The entry keeps the 24-hour time, 00:15; only the row text turns it into 12:15 AM.
    EXPECT_EQ(entries[1].DiveTime, "00:15");
    EXPECT_EQ(list.Rows[1].Text, "05/31/24 - 12:15 AM - PDC Dive #: 01 - Dive Mode: Gauge");
    EXPECT_EQ(list.Rows[2].Text, "05/31/24 - 12:40 PM - PDC Dive #: 02 - Dive Mode: Free Dive");
    EXPECT_FALSE(list.Rows[0].Disabled);
    EXPECT_TRUE(list.Rows[1].Disabled);
    EXPECT_FALSE(list.Rows[2].Disabled);
}

TEST_F(SimulatedDownload, EmptyDevice) {
    Connect(builder.Memory());
    const MemoryReadResult r = WakeAndRead();
    EXPECT_EQ(r.Outcome, MemoryReadOutcome::Empty);
    // Five page reads are enough to find the device empty; the rest of the memory is not fetched.
    EXPECT_EQ(sim->Count(DcRequest::PageRead), 5);
    EXPECT_TRUE(image.IsNewPDC());
}

TEST_F(SimulatedDownload, WrongChecksumIsRetried) {
    builder.AddDive({});
    Connect(builder.Memory());
    sim->AddFault(DcFault::Nth(DcFault::Kind::WrongChecksum, DcRequest::PageRead, 10));
    const MemoryReadResult r = WakeAndRead();
    EXPECT_EQ(r.Outcome, MemoryReadOutcome::Complete);
    const int last = builder.Pointers().profileEndPage;
    // Pages 0 to last make last + 1 requests, and the spoiled tenth answer costs one more. With
    // last at 1000 that would be 1001 + 1 = 1002.
    EXPECT_EQ(sim->Count(DcRequest::PageRead), last + 2);
    // The image holds 17 bytes a page, so the comparison stops after page last, where the read
    // ended.
    EXPECT_EQ(image.Bytes().left((last + 1) * 17), builder.LinkImage().left((last + 1) * 17));
}

TEST_F(SimulatedDownload, DeviceThatStopsAnsweringMidReadLeavesNoImage) {
    builder.AddDive({});
    Connect(builder.Memory());
    // The wake-up is done here and not through WakeAndRead, so that the fault is added only after
    // the device has answered it.
    ASSERT_TRUE(link.U_WakeUpRead(6877));
    sim->AddFault(DcFault::StopAfter(60));
    image.ClearPackage();
    EXPECT_EQ(ReadAllMemory(link, image).Outcome, MemoryReadOutcome::GaveUp);
    EXPECT_EQ(reporter.statuses.last(), 237);
    EXPECT_FALSE(image.ReadComplete());
    DiveEntryTable entries;
    // An image whose read gave up is not listed even in part: the outcome is NoImage with no rows,
    // not a shorter list.
    const DiveListResult list = U_LoadDivesList(image, entries, {6877, 0, 1, 1});
    EXPECT_EQ(list.Outcome, DiveListOutcome::NoImage);
    EXPECT_TRUE(list.Rows.isEmpty());
}

TEST_F(SimulatedDownload, ArchiveDeciphersToTheImageThatWasRead) {
    builder.SetSerialNumber(12345);
    builder.AddDive({});
    Connect(builder.Memory());
    ASSERT_EQ(WakeAndRead().Outcome, MemoryReadOutcome::Complete);
    DiveEntryTable entries;
    entries[0].DiveNo = 1;
    // Both values are set before SaveData and used again below: FileKeyText to decipher the file,
    // OldDBPassword to open the database inside it.
    Globals::FileKeyText = "sim-archive-key";
    Globals::OldDBPassword = "sim-archive-password";
    const ArchiveResult a = SaveData({"TQ03", 6877, 12345, link.CurrentFirmwareRev(), &image, &entries});
    ASSERT_TRUE(a.Written);

    QTemporaryDir dir;
    const QString plain = dir.filePath("plain.db");
    Global_Functions::CipherFile(a.Path, plain, Globals::FileKeyText);
    auto d = db::Database::Open(plain, ";PWD=" + Globals::OldDBPassword, true);
    // Sorting on the first column puts the rows in page order; without it the joined bytes could
    // not be compared with the image. The loop skips that column, field 0, and takes fields 1 to
    // 17 as one page's bytes.
    auto rows = d->OpenRecordset("SELECT * FROM DATA ORDER BY 1", db::RecordsetType::Snapshot);
    QByteArray archived;
    for (rows->MoveFirst(); !rows->IsEOF(); rows->MoveNext())
        for (int k = 1; k <= 17; ++k) archived.append(char(rows->Field(k).toInt()));
    EXPECT_EQ(archived, image.Bytes().left(4096 * 17));
    EXPECT_EQ(d->Scalar("SELECT DCFirmwareVersion FROM DCInfo").toString(), "B7");
    // SaveData chose this path before dir existed, so the temporary directory does not clean it
    // up.
    QFile::remove(a.Path);
}

TEST_F(SimulatedDownload, SettingsPageWriteAndClock) {
    Connect(builder.Memory());
    ASSERT_TRUE(link.U_WakeUpRead(6877));
    const QByteArray page(16, '\x21');
    // A page write takes two steps in this order: the command names the page, then its 16 bytes
    // follow.
    ASSERT_TRUE(link.SendWriteEEPROMCmd(9));
    ASSERT_TRUE(link.SendPageData(page));
    ASSERT_EQ(sim->PageWrites().size(), 1u);
    EXPECT_EQ(sim->PageWrites()[0].page, 9);
    EXPECT_TRUE(sim->PageWrites()[0].stored);
    EXPECT_EQ(sim->Page(9), page);

    ClockSettings clock;
    clock.DCClockDate = "12/31/24";
    clock.DCClockTime = "00:05:00";
    EXPECT_EQ(link.U_SetDateTime(clock), ClockOutcome::Set);
    ASSERT_EQ(sim->ClockSets().size(), 1u);
    EXPECT_TRUE(sim->ClockSets()[0].accepted);
    // The date text is month first with a two-digit year, so 12/31/24 has to arrive as 31 December
    // 2024.
    EXPECT_EQ(sim->ClockSets()[0].time, QDateTime(QDate(2024, 12, 31), QTime(0, 5)));

    // A page read right after a keep-awake gets the page, not the keep-awake's acknowledge.
    EXPECT_TRUE(link.U_KeepAwake());
    ASSERT_EQ(link.ReadPage(9), WaitEnd::Complete);
    // The page's 16 bytes start at index 1 of the reply, after one leading byte.
    EXPECT_EQ(link.ReplyBuffer().mid(1, 16), page);
    EXPECT_FALSE(link.IsCheckSumError());
}

TEST_F(SimulatedDownload, ReadOnAWorkerThreadStopsWhenTheWindowCancels) {
    builder.AddDive({});
    testsupport::DcPointers p = builder.Pointers();
    p.profileStartPage = 3000;   // wrapped: the whole memory would be read
    p.profileEndPage = 500;
    builder.SetPointers(p);
    Connect(builder.Memory());
    // The worker opens the same port through its own SerialLine, so the fixture's line lets go of
    // it first.
    line.Close();

    MemoryReadResult result;
    bool woke = false;
    std::thread worker([&] {
        SerialLine own;   // created, used and destroyed on the transfer thread
        if (!own.Open(sim->PortName(), 38400)) return;
        Family3Link workerLink(own, flags, &reporter);
        TransferThreadPriority priority;
        woke = workerLink.U_WakeUpRead(6877);
        if (woke) result = ReadAllMemory(workerLink, image);
    });
    // Waiting for 200 requests puts the cancel in the middle of the read, well short of 4096
    // pages.
    ASSERT_TRUE(sim->WaitForRequests(200, 10000));
    flags.Cancelled = true;
    // woke and result are plain variables written by the worker; they may be read only after the
    // join.
    worker.join();
    EXPECT_TRUE(woke);
    EXPECT_EQ(result.Outcome, MemoryReadOutcome::Cancelled);
    EXPECT_LT(sim->Count(DcRequest::PageRead), 4096);
    EXPECT_FALSE(image.ReadComplete());
    // 237 is the status of a read that gave up, and a cancel must not be reported as one.
    EXPECT_FALSE(reporter.statuses.contains(237));
}

}  // namespace
