// The Dive view's two time boxes through their key filters: the tank's minutes to one
// place and the dive's whole minutes, rounded half away from zero, in every language and
// with either decimal sign; what a box shows, typed again, stores the same seconds.
#include "dive_frm_fixture.h"

#include "common/typed_number.h"

#include <QLineEdit>

using namespace divetest;

namespace {

class MinutesTypedBack : public DiveFrmTest {
protected:
    void TearDown() override {
        Globals::UILanguageID = 1;
        DiveFrmTest::TearDown();
    }
    void Clear() {
        form.reset();
        frame.form = nullptr;
        log->Execute("DELETE FROM DIVEDATA");
    }
};

QString Signed(const char* text, QChar sign) { return QString::fromLatin1(text).replace(u'.', sign); }

}  // namespace

TEST_F(MinutesTypedBack, TheTankMinutesRoundToOnePlaceAndComeBackAsTheyWereShown) {
    struct Case {
        int seconds;
        const char* shown;
    };
    // 2973 s is 49.55 min; 2997 s is 49.95 min, which the earlier pattern wrote "50.".
    const Case cases[] = {{2970, "49.5"}, {2973, "49.6"}, {2997, "50"}, {3000, "50"}, {61, "1"}};
    for (int language = 1; language <= 8; ++language) {
        Globals::UILanguageID = std::int16_t(language);
        const QChar own = Global_Functions::DecimalSign(), other = own == u'.' ? u',' : u'.';
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << "language " << language << ", " << c.seconds << " s");
            DefaultUnits(language % 2, 1);
            const int id = AddDive({{"MODELID", 6877}, {"BTIME", 50}, {"BTIME1", c.seconds}});
            Open(id);
            QLineEdit* time = Box("NewText3_28");
            EXPECT_EQ(time->text(), Signed(c.shown, own));
            // Typed back with the other sign (no group of thousands here), then saved.
            Type(time, Signed(c.shown, other));
            ASSERT_TRUE(form->SaveEdits());
            EXPECT_EQ(Stored("BTIME1", id).toInt(), c.seconds);
            Clear();
            // Typed as shown into a dive that holds it: the seconds it shows are kept.
            const int again = AddDive({{"MODELID", 6877}, {"BTIME", 50}, {"BTIME1", 0}});
            Open(again);
            Type(Box("NewText3_28"), Signed(c.shown, own));
            ASSERT_TRUE(form->SaveEdits());
            const int stored = Stored("BTIME1", again).toInt();
            Clear();
            const int third = AddDive({{"MODELID", 6877}, {"BTIME", 50}, {"BTIME1", stored}});
            Open(third);
            EXPECT_EQ(Box("NewText3_28")->text(), Signed(c.shown, own));
            Clear();
        }
    }
}

TEST_F(MinutesTypedBack, TheDivesMinutesRoundHalfAwayFromZero) {
    struct Case {
        const char* typed;
        int minutes;
    };
    // Halves go up, odd or even (a rounding to even stored 44 for "44.5").
    const Case cases[] = {{"44.5", 45}, {"45.5", 46}, {"44.49", 44}, {"0.5", 1}};
    for (int language = 1; language <= 8; ++language) {
        Globals::UILanguageID = std::int16_t(language);
        for (const QChar sign : {QChar(u'.'), QChar(u',')}) {
            for (const Case& c : cases) {
                SCOPED_TRACE(testing::Message() << "language " << language << ", " << c.typed);
                DefaultUnits(0, 1);
                const int id = AddDive({{"MODELID", 0}, {"BTIME", 30}});
                Open(id);
                QLineEdit* box = Box("NewText3_11");
                Type(box, Signed(c.typed, sign));
                ASSERT_TRUE(form->SaveEdits());
                EXPECT_EQ(Stored("BTIME", id).toInt(), c.minutes);
                Clear();
                Open(AddDive({{"MODELID", 0}, {"BTIME", c.minutes}}));
                EXPECT_EQ(Box("NewText3_11")->text(), QString::number(c.minutes));
                Clear();
            }
        }
    }
}
