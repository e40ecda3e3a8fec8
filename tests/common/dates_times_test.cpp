/*
 * Checks the conversions between stored and displayed dates and times, the adding of minutes to a
 * clock time, and the messages shown for a faulty time entry. The date routines read
 * Globals::UnitFlag, so UnitFlagScope sets it around those checks, while the time routines get
 * their clock flag as an argument. Entry faults surface as dialogs, which the TimeEntry fixture
 * captures and reduces to text numbers.
 */
#include "common/dates_times.h"

#include "coded_texts_fixture.h"
#include "common/globals.h"
#include "common/vb_runtime.h"
#include "support/scripted_dialogs.h"

#include <QDate>
#include <gtest/gtest.h>

using namespace Global_Functions;

namespace {

// Leaves the flag at 1 and not at its former value, so an inner scope would not give an outer one
// its flag back.
struct UnitFlagScope {
    explicit UnitFlagScope(std::uint8_t flag) { Globals::UnitFlag = flag; }
    ~UnitFlagScope() { Globals::UnitFlag = 1; }
};

}  // namespace

// Flag 1 puts the month first and 0 the day. The text is split at slashes and the first three
// pieces are reordered without padding, so 2009/5/7 shows as 5/7/2009, and a fourth piece is
// ignored. Fewer than three pieces give the first of January 2000.
TEST(Dates, BothOrdersAndTheFallbacks) {
    struct Case {
        std::uint8_t unitFlag;
        const char* stored;
        const char* shown;
    };
    const Case roundTrips[] = {
        {1, "2011/12/25", "12/25/2011"},
        {0, "2011/12/25", "25/12/2011"},
        {1, "2009/5/7", "5/7/2009"},  // pieces as they stand
    };
    for (const Case& c : roundTrips) {
        UnitFlagScope units(c.unitFlag);
        EXPECT_EQ(ToDisplayDate(c.stored), c.shown);
        EXPECT_EQ(ToStoredDate(QString(c.shown)), c.stored);
    }
    // The fallback date reads the same in both orders, so one expectation serves both flags.
    for (std::uint8_t flag : {1, 0}) {
        UnitFlagScope units(flag);
        EXPECT_EQ(ToDisplayDate("2011-12-25"), "01/01/2000");
        // A dive without a date shows none.
        EXPECT_EQ(ToDisplayDate(""), "");
        EXPECT_EQ(ToDisplayDate("  "), "");
        EXPECT_EQ(ToDisplayDate("2011/12"), "01/01/2000");
        EXPECT_EQ(ToStoredDate(QStringLiteral("25.12.2011")), "2000/01/01");
        EXPECT_EQ(ToStoredDate(QVariant()), "2000/01/01");
    }
    UnitFlagScope metric(0);
    EXPECT_EQ(ToDisplayDate("2011/12/25/x"), "25/12/2011");
    EXPECT_EQ(ToStoredDate(QStringLiteral("25/12/2011/x")), "2011/12/25");
    // A real date is formatted with two-digit month and day, unlike text, whose pieces are kept as
    // they stand.
    EXPECT_EQ(ToStoredDate(QDate(2011, 12, 5)), "2011/12/05");
}

// Only 1 selects month first; the flag value 2 falls to the day-first format along with 0.
TEST(Dates, DateEditFormats) {
    EXPECT_EQ(GetDateFormat(1), "MM/dd/yyyy");
    EXPECT_EQ(GetDateFormat(0), "dd/MM/yyyy");
    EXPECT_EQ(GetDateFormat(2), "dd/MM/yyyy");
    EXPECT_EQ(GetDateFormatCode(1), 2);
    EXPECT_EQ(GetDateFormatCode(0), 4);
    EXPECT_EQ(QDate(2011, 12, 25).toString(GetDateFormat(1)), "12/25/2011");
}

// Hour 24 less 12 gives 12 PM, so 24:10 becomes 12:10 PM. Minutes of a single digit are not padded
// but replaced by 00, and an empty time reads as midnight.
TEST(Times, TwelveAndTwentyFourHourClocks) {
    const std::pair<const char*, const char*> to12[] = {
        {"00:05", "12:05 AM"}, {"00:00", "12:00 AM"}, {"11:59", "11:59 AM"}, {"12:00", "12:00 PM"},
        {"13:07", "01:07 PM"}, {"23:59", "11:59 PM"}, {"24:10", "12:10 PM"}, {"7:30", "07:30 AM"},
        {"07:5", "07:00 AM"},  {"", "12:00 AM"},
    };
    for (auto [in, out] : to12) EXPECT_EQ(To12HourTime(in), out) << in;

    struct Case {
        const char* time;
        const char* suffix;
        const char* out;
    };
    // A morning hour other than 12 comes back as it stands, so 9:05 gains no zero. The suffix
    // matches in either case, and an empty one counts as PM.
    const Case to24[] = {
        {"12:30", "AM", "00:30"}, {"12:05", "am", "00:05"}, {"9:05", "AM", "9:05"},
        {"01:15", "PM", "13:15"}, {"12:40", "PM", "12:40"}, {"01:15", "", "13:15"},
    };
    for (const Case& c : to24) EXPECT_EQ(To24HourTime(c.time, c.suffix), c.out) << c.time << c.suffix;

    EXPECT_EQ(ToDisplayTime("13:07", 0), "13:07");
    EXPECT_EQ(ToDisplayTime("13:07", 1), "01:07 PM");
    EXPECT_EQ(ToDisplayTime("13:07", 2), "01:07 PM");
}

// Halves go to the even minute: 0.5 adds 0, while 1.5 and 2.5 both add 2. Whole days drop out, so
// 3000 minutes, which is 50 hours, moves 20:00 to 22:00. A number given as text is accepted, but a
// null value throws.
TEST(Times, AddMinutesRoundsHalfToEvenAndWraps) {
    const std::tuple<const char*, QVariant, const char*> cases[] = {
        {"10:30", 45, "11:15"},   {"23:50", 15, "00:05"},   {"22:00", 190, "01:10"},
        {"23:59", 1, "00:00"},    {"10:00", 0, "10:00"},    {"20:00", 3000, "22:00"},
        {"10:00", 0.5, "10:00"},  {"10:00", 1.5, "10:02"},  {"10:30", 2.5, "10:32"},
        {"10:30", QStringLiteral("45"), "11:15"},
    };
    for (const auto& [time, minutes, out] : cases) {
        EXPECT_EQ(AddMinutesToTime(time, minutes), out) << time << " + " << minutes.toString().toStdString();
    }
    EXPECT_THROW(AddMinutesToTime("10:00", QVariant()), Runtime::ValueError);
}

// Every text n reads "tn" here, so a message tells its number.
class TimeEntry : public ::testing::Test {
protected:
    void SetUp() override { codedtexts::OpenNumberedTexts(); }

    // The text numbers of the messages shown, in order; each must be a system message
    // with the error icon, one OK button and title text 605.
    std::vector<int> Shown() const {
        std::vector<int> numbers;
        for (const auto& asked : scope.dialogs.asked()) {
            EXPECT_EQ(asked.request.kind, platform::DialogKind::SystemMessage);
            EXPECT_EQ(asked.request.style, 16);
            EXPECT_EQ(asked.request.title, "t605");
            // Drops the leading t, so t364 becomes 364.
            numbers.push_back(asked.request.text.mid(1).toInt());
        }
        return numbers;
    }

    testsupport::DialogsScope scope;
};

TEST_F(TimeEntry, ShowsTheMessagesOfEachFault) {
    struct Case {
        const char* entry;
        int clockFlag;
        bool valid;
        std::vector<int> shown;
    };
    // An entry with unfilled places gets 364 alone, without range checks. Otherwise hour and
    // minutes are judged separately, so 24:75 shows both 726 and 727. Clock flag 1 refuses hour 13
    // but accepts 00:00, and flag 2 accepts 23:59.
    const Case cases[] = {
        {"1_:30", 1, false, {364}},      {"__:__", 0, false, {364}},
        {"13:30", 1, false, {725}},      {"13:30", 0, true, {}},
        {"24:75", 0, false, {726, 727}}, {"00:00", 1, true, {}},
        {"12:59", 1, true, {}},          {"23:59", 2, true, {}},
        {"10:60", 1, false, {727}},
    };
    for (const Case& c : cases) {
        // The scope records dialogs for the whole test, so the list is emptied or a case would
        // also see the messages of the cases before it.
        scope.dialogs.clear();
        EXPECT_EQ(IsValidTimeEntry(c.entry, c.clockFlag), c.valid) << c.entry;
        EXPECT_EQ(Shown(), c.shown) << c.entry << " clock " << c.clockFlag;
    }
}
