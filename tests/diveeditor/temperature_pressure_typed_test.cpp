// The Dive view's temperature box and tank pressure boxes in all eight languages and
// both unit systems, typed with real key events: a value typed with either decimal sign
// is stored as the log keeps it (whole °F, tens of psi from bar), the text then shown,
// typed into another dive, stores that very value, and typed back into its own dive
// changes nothing; a text that is no number is refused with words and nothing stored.
#include "dive_frm_fixture.h"

#include "common/typed_number.h"

#include <QLineEdit>

using namespace divetest;

namespace {

class TemperaturePressureTyped : public DiveFrmTest {
protected:
    void TearDown() override {
        Globals::UILanguageID = 1;
        DiveFrmTest::TearDown();
    }
    int AddTankDive(int temp, int start, int end) {
        return AddDive({{"MODELID", 6877}, {"TEMP", temp}, {"SPSI", start}, {"EPSI", end}});
    }
    void Close() {
        form.reset();
        frame.form = nullptr;
    }
    static constexpr const char* kBoxes[] = {"NewText3_22", "NewText3_6", "NewText3_7"};   // temperature, tank 1
    static constexpr const char* kColumns[] = {"TEMP", "SPSI", "EPSI"};
};

}  // namespace

TEST_F(TemperaturePressureTyped, ATypedValueIsShownAsItIsKeptAndTheShownTextTypesBackToIt) {
    struct Typing {
        int units;               // stored UNITS of the settings row: 0 imperial, 1 metric
        const char* typed[3];    // '_' the decimal sign used
        const char* shown[3];    // '_' the language's decimal sign
        double stored[3];
    };
    const Typing typings[] = {
        // 24.4 °C is 75.92 °F, kept as 76, shown 24.4 again; 200.0 bar is 2900.65 psi,
        // kept as 2900; 48.3 bar 700.5 psi, kept as 700 (48.265 bar, shown 48.3).
        {1, {"24_4", "200_0", "48_3"}, {"24_4", "200", "48_3"}, {76, 2900, 700}},
        // 24.5 °C is 76.1 °F, kept as 76: it shows 24.4. 206.85 bar (3000 psi) typed to the
        // hundredth stores 3000 and shows 206.9.
        {1, {"24_5", "206_85", "48_2"}, {"24_4", "206_9", "48_3"}, {76, 3000, 700}},
        {0, {"75_6", "2900_5", "700"}, {"76", "2900_5", "700"}, {76, 2900.5, 700}},
    };
    for (int language = 1; language <= 8; ++language) {
        Globals::UILanguageID = std::int16_t(language);
        const QChar own = Global_Functions::DecimalSign(), other = own == u'.' ? u',' : u'.';
        for (const Typing& t : typings) {
            for (const QChar sign : {own, other}) {
                SCOPED_TRACE(QStringLiteral("language %1, units %2, sign %3").arg(language).arg(t.units).arg(sign)
                                 .toStdString());
                DefaultUnits(t.units, 1);
                const int id = AddTankDive(50, 1000, 100);
                Open(id);
                for (int b = 0; b < 3; ++b) Type(Box(kBoxes[b]), QString::fromLatin1(t.typed[b]).replace(u'_', sign));
                ASSERT_TRUE(form->SaveEdits());
                for (int b = 0; b < 3; ++b) EXPECT_DOUBLE_EQ(Stored(kColumns[b], id).toDouble(), t.stored[b]) << kColumns[b];
                Close();

                // Shown again as it is kept.
                Open(id);
                QString shown[3];
                for (int b = 0; b < 3; ++b) {
                    shown[b] = Box(kBoxes[b])->text();
                    EXPECT_EQ(shown[b], QString::fromLatin1(t.shown[b]).replace(u'_', own)) << kBoxes[b];
                }
                // Typed back into its own dive: nothing changes.
                const std::string before = StoredRow(id);
                for (int b = 0; b < 3; ++b) Type(Box(kBoxes[b]), shown[b]);
                ASSERT_TRUE(form->SaveEdits());
                EXPECT_EQ(StoredRow(id), before);
                Close();

                // Typed into another dive: the very value kept, through the reading and
                // the stored conversions, not through the box's unchanged text.
                const int another = AddTankDive(40, 500, 50);
                Open(another);
                for (int b = 0; b < 3; ++b) Type(Box(kBoxes[b]), shown[b]);
                ASSERT_TRUE(form->SaveEdits());
                for (int b = 0; b < 3; ++b)
                    EXPECT_DOUBLE_EQ(Stored(kColumns[b], another).toDouble(), t.stored[b]) << kColumns[b];
                Close();
                log->Execute("DELETE FROM DIVEDATA");
            }
        }
    }
}

TEST_F(TemperaturePressureTyped, ATextThatIsNoNumberIsRefusedWithWordsAndNothingIsStored) {
    for (const int units : {0, 1}) {
        DefaultUnits(units, 1);
        // German: "1.234" could be a thousands group; pasted words are no number.
        Globals::UILanguageID = 2;
        const int id = AddTankDive(69, 2985, 715);
        Open(id);
        const std::string before = StoredRow(id);
        for (const char* name : kBoxes) {
            for (const QString& text : {QStringLiteral("1.234"), QStringLiteral("warm")}) {
                SCOPED_TRACE(QStringLiteral("units %1, box %2, %3").arg(units).arg(name, text).toStdString());
                testsupport::DialogsScope scope;
                QLineEdit* box = Box(name);
                const QString shown = box->text();
                if (text == u"warm") {
                    box->setFocus();
                    box->setText(text);   // as pasted: the key filter never sees it
                    Leave(box);
                } else {
                    Type(box, text);
                }
                EXPECT_EQ(box->text(), shown);
                ASSERT_EQ(scope.dialogs.askedTexts().size(), 1);
                EXPECT_EQ(scope.dialogs.askedTexts().first(), Global_Functions::RefusedNumberText(text));
            }
        }
        ASSERT_TRUE(form->SaveEdits());
        EXPECT_EQ(StoredRow(id), before);
        Close();
        log->Execute("DELETE FROM DIVEDATA");
    }
}
