/*
 * Pins when the program looks for updates and what it keeps about that. The registry value holds
 * the day of the last check and a schedule code as "day|code"; GetLastNimbrel reads it and then
 * asks for a schedule, starts the checker or does nothing. Clock, desktop and dialogs are replaced
 * by fakes, so a test stores a value, sets the day, queues a dialog answer if one will open, makes
 * the call, and compares the stored text with the recorded starts. The day arithmetic and the
 * schedule dialog are also tested by themselves.
 */
#include "mainwindow/update_schedule.h"

#include "common/registry_files_shell.h"
#include "mainwindow/nimbrel_opt_frm.h"
#include "platform/folders.h"
#include "support/fake_clock.h"
#include "support/recording_desktop.h"
#include "window_fixture.h"

#include <QComboBox>
#include <QRadioButton>

namespace {

using Global_Functions::DayNumberOf;
using platform::HKEY_LOCAL_MACHINE;

// Reads the raw text and not the parsed globals, so a test sees what the next start of the program
// would read.
QString StoredValue() {
    return Global_Functions::ReadRegistryString(HKEY_LOCAL_MACHINE, Global_Functions::ProgramKey(), "Nimbrel");
}
void Store(const QString& text) {
    Global_Functions::WriteRegistryValue(HKEY_LOCAL_MACHINE, Global_Functions::ProgramKey(), "Nimbrel",
                                         platform::REG_SZ, text);
}

class UpdateScheduleTest : public WindowTest {
protected:
    // The schedule code and the last day are globals that outlive a test; zeroing them keeps one
    // test's schedule out of the next.
    void SetUp() override {
        WindowTest::SetUp();
        UpdateSchedule::UpdateScheduleCode = 0;
        UpdateSchedule::LastUpdateCheckDay = 0;
    }
    void Today(int y, int m, int d) { clock.clock.SetNow(QDateTime(QDate(y, m, d), QTime(9, 0))); }

    // As members these are in place before SetUp runs and are undone with the fixture, so no test
    // sees the starts or dialogs of another.
    testsupport::FakeClockScope clock;
    testsupport::DesktopScope desktop;
    testsupport::DialogsScope dialogs;
};

// The number is 365 for each year of the century, plus the earlier months with February as 28,
// plus the day: 25 May 2013 gives 13 * 365 + 120 + 25 = 4890. 29 February and 1 March 2012 both
// give 12 * 365 + 60 = 4440.
TEST(DayNumber, CountsYearsAndMonthsWithoutLeapDays) {
    const struct {
        QDate date;
        int number;
    } cases[] = {
        {{2013, 5, 25}, 4890},  {{2013, 6, 1}, 4897},   {{2013, 1, 1}, 4746},
        {{2012, 2, 28}, 4439},  {{2012, 2, 29}, 4440},  {{2012, 3, 1}, 4440},   // 29 Feb and 1 Mar share one
        {{2013, 2, 28}, 4804},  {{2013, 3, 1}, 4805},                          // one day apart
        {{2013, 12, 31}, 5110}, {{2014, 1, 1}, 5111},                          // across the new year
        {{1999, 12, 31}, 36500}, {{2000, 1, 1}, 1},                            // the century turn drops
    };
    for (const auto& c : cases) EXPECT_EQ(DayNumberOf(c.date), c.number) << c.date.toString(Qt::ISODate).toStdString();
}

TEST_F(UpdateScheduleTest, TodayComesFromTheProgramsClock) {
    Today(2013, 5, 25);
    EXPECT_EQ(Global_Functions::GetDayNumber(), 4890);
}

// Codes 1 to 6 are each tried on the last quiet day and the first due one: with code 2, 7 June
// 2013 is day 4903, 13 after 4890, and 8 June is 14 after. The distance counts without its sign,
// so a last day of 4897 seen on day 4890 is 7 away and due; otherwise a clock set back would
// silence the check until the old date came round again.
TEST_F(UpdateScheduleTest, DueWhenTheIntervalHasPassedInEitherDirection) {
    const struct {
        int code;
        int lastDay;
        QDate today;
        bool due;
    } cases[] = {
        {1, 4890, {2013, 5, 31}, false}, {1, 4890, {2013, 6, 1}, true},    // 7 days
        {2, 4890, {2013, 6, 7}, false},  {2, 4890, {2013, 6, 8}, true},    // 14
        {3, 4890, {2013, 6, 23}, false}, {3, 4890, {2013, 6, 24}, true},   // 30
        {4, 4890, {2013, 8, 22}, false}, {4, 4890, {2013, 8, 23}, true},   // 90
        {5, 4890, {2013, 11, 20}, false}, {5, 4890, {2013, 11, 21}, true}, // 180
        {6, 4890, {2014, 5, 24}, false}, {6, 4890, {2014, 5, 25}, true},   // 365
        {-3, 4890, {2013, 6, 1}, true},  {9, 4890, {2013, 5, 31}, false},  // other codes: 7 days
        {1, 4897, {2013, 5, 25}, true},                                    // clock set back a week
        {6, 36500, {2000, 1, 1}, true},                                    // century turn
    };
    for (const auto& c : cases) {
        UpdateSchedule::UpdateScheduleCode = c.code;
        UpdateSchedule::LastUpdateCheckDay = c.lastDay;
        clock.clock.SetNow(QDateTime(c.today, QTime(12, 0)));
        EXPECT_EQ(Global_Functions::IsUpdateCheckDue(), c.due)
            << "code " << c.code << " on " << c.today.toString(Qt::ISODate).toStdString();
    }
}

TEST_F(UpdateScheduleTest, FirstStartAsksForAScheduleAndStartsNothing) {
    for (const QString& stored : {QString(), QStringLiteral("4890")}) {   // missing; without "|"
        SCOPED_TRACE(stored.toStdString());
        // The second round must not find the "4890|3" that the first one stored.
        QFile::remove(platform::Registry::FilePath());
        if (!stored.isEmpty()) Store(stored);
        Today(2013, 5, 25);
        bool openedOnNever = false, listDisabled = false;
        dialogs.dialogs.Then({0, true, {}, [&](QDialog& form) {
                                  auto& f = static_cast<NimbrelOptFrm&>(form);
                                  openedOnNever = f.Opt[0]->isChecked();
                                  listDisabled = !f.Cbo->isEnabled();
                                  // The list is disabled until the interval button is clicked, so
                                  // the button comes first. Entries count from 0 and codes from 1,
                                  // with 0 kept for never: entry 2 is stored as code 3.
                                  f.Opt[1]->click();
                                  f.Cbo->setCurrentIndex(2);
                              }});
        UpdateSchedule::GetLastNimbrel();

        ASSERT_EQ(dialogs.dialogs.asked().size(), 1u);
        EXPECT_EQ(dialogs.dialogs.asked().back().formName, "NimbrelOptFrm");
        EXPECT_TRUE(openedOnNever);
        EXPECT_TRUE(listDisabled);
        EXPECT_EQ(UpdateSchedule::UpdateScheduleCode, 3);
        EXPECT_EQ(UpdateSchedule::LastUpdateCheckDay, 4890);
        EXPECT_EQ(StoredValue(), "4890|3");
        EXPECT_TRUE(desktop.desktop.started.empty());
        // Empties the record of dialogs, so that the next round can expect exactly one again.
        dialogs.dialogs.clear();
    }
}

// 1 June 2013 is day 4897, 7 after the stored day, so code 1 is just due. The new day goes to the
// registry only; the global still holds the 4890 that was read.
TEST_F(UpdateScheduleTest, DueCheckStoresTodayAndStartsTheCheckerInTheBackground) {
    Store("4890|1");
    Today(2013, 6, 1);
    UpdateSchedule::GetLastNimbrel();

    ASSERT_EQ(desktop.desktop.started.size(), 1u);
    const auto& s = desktop.desktop.started.front();
    EXPECT_EQ(s.program, platform::BinaryDir() + "/Nimbrel");
    EXPECT_EQ(s.arguments,
              QStringList({"Tydra102", "2.0.4", "0", "5000", "0", "Quarvel+Computer+Interface"}));
    EXPECT_TRUE(s.workingDir.isEmpty());
    EXPECT_EQ(StoredValue(), "4897|1");
    EXPECT_EQ(UpdateSchedule::LastUpdateCheckDay, 4890);
    EXPECT_TRUE(dialogs.dialogs.asked().empty());
}

// 1 January 2020 is day 7301, 2411 after the stored day and past even the 365 day interval, so the
// silence there comes from the code and not from the date. The stored text must also stay as it
// was, "x" included.
TEST_F(UpdateScheduleTest, NothingHappensWhenNotDueOrSwitchedOff) {
    const struct {
        const char* stored;
        QDate today;
    } cases[] = {
        {"4890|1", {2013, 5, 31}},   // due tomorrow
        {"4890|0", {2020, 1, 1}},    // never
        {"4890|x", {2020, 1, 1}},    // no number: never
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored);
        Store(c.stored);
        clock.clock.SetNow(QDateTime(c.today, QTime(8, 0)));
        UpdateSchedule::GetLastNimbrel();
        EXPECT_TRUE(desktop.desktop.started.empty());
        EXPECT_EQ(StoredValue(), c.stored);
    }
    EXPECT_TRUE(dialogs.dialogs.asked().empty());
}

TEST_F(UpdateScheduleTest, MissingCheckerIsRecordedNotShown) {
    Store("4890|1");
    Today(2013, 6, 1);
    // Makes the fake desktop answer that the start failed; the failure must then turn up in
    // Globals::CurrentError and not as a dialog.
    desktop.desktop.answer = false;
    UpdateSchedule::GetLastNimbrel();

    ASSERT_FALSE(QFile::exists(UpdateSchedule::NimbrelPath()));
    EXPECT_EQ(Globals::CurrentError.number, 53);
    EXPECT_EQ(Globals::CurrentError.description, "File not found");
    EXPECT_EQ(StoredValue(), "4897|1");   // the next attempt waits a full interval
    EXPECT_TRUE(dialogs.dialogs.asked().empty());
}

TEST_F(UpdateScheduleTest, UpdateCommandShowsTheCheckerNowInTheChosenLanguage) {
    Globals::UILanguageID = 4;
    EXPECT_EQ(UpdateSchedule::NimbrelArguments(true),
              QStringList({"Tydra102", "2.0.4", "1", "8000", "0", "Quarvel+Computer+Interface"}));
}

// Choose takes a code and returns one, with no separate result for a cancelled dialog. Never gives
// 0, an interval gives its list index plus 1, and an interval with nothing selected (index -1)
// therefore gives 0 as well.
TEST_F(UpdateScheduleTest, DialogAlwaysClosesWithASchedule) {
    const struct {
        int shown;
        bool clickOk;
        std::function<void(NimbrelOptFrm&)> act;
        bool opensOnInterval;
        int stored;
    } cases[] = {
        {3, true, {}, true, 3},
        {3, false, {}, true, 3},                                            // closed: kept as OK does
        {-2, false, {}, false, 0},
        {9, false, {}, true, 0},                                            // beyond the list: no entry
        {0, true, [](NimbrelOptFrm& f) { f.Opt[1]->click(); }, false, 0},   // interval without an entry
        {0, false, [](NimbrelOptFrm& f) { f.Opt[1]->click(); f.Cbo->setCurrentIndex(5); }, false, 6},
        {4, true, [](NimbrelOptFrm& f) { f.Opt[0]->click(); }, true, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.shown);
        bool onInterval = false;
        // 0 presses OK, -1 closes the dialog without it.
        dialogs.dialogs.Then({c.clickOk ? 0 : -1, true, {}, [&](QDialog& form) {
                                  auto& f = static_cast<NimbrelOptFrm&>(form);
                                  onInterval = f.Opt[1]->isChecked();
                                  EXPECT_EQ(f.Cbo->isEnabled(), onInterval);
                                  if (c.act) c.act(f);
                                  EXPECT_EQ(f.Cbo->isEnabled(), f.Opt[1]->isChecked());
                              }});
        EXPECT_EQ(NimbrelOptFrm::Choose(c.shown), c.stored);
        EXPECT_EQ(onInterval, c.opensOnInterval);
    }
}

// 1 July 2013 is day 4927. Stored with code 4, it puts the next check 90 days after the change and
// not after the last check. SetUp zeroed the global code, so the list opening on entry 0 shows
// that code 1 was read from the registry. Though 37 days have passed on a 7 day schedule, the
// change itself starts no check.
TEST_F(UpdateScheduleTest, ChangingTheScheduleCountsFromToday) {
    Store("4890|1");
    Today(2013, 7, 1);
    dialogs.dialogs.Then({0, true, {}, [](QDialog& form) {
                              auto& f = static_cast<NimbrelOptFrm&>(form);
                              EXPECT_EQ(f.Cbo->currentIndex(), 0);
                              f.Cbo->setCurrentIndex(3);
                          }});
    UpdateSchedule::ChangeUpdateSchedule();
    EXPECT_EQ(StoredValue(), QString::number(DayNumberOf({2013, 7, 1})) + "|4");
    EXPECT_TRUE(desktop.desktop.started.empty());
}

}  // namespace
