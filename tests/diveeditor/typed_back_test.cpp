// What a number box of the Dive view shows, typed back key by key through its key filter
// in any of the eight languages and either unit system, stores the same value; a value
// typed with the language's decimal sign or with the other one is stored as that number.
#include "dive_frm_fixture.h"

#include "common/typed_number.h"
#include "diveeditor/tank_panel.h"

#include <QLineEdit>

using namespace divetest;

namespace {

class TypedBack : public DiveFrmTest {
protected:
    void TearDown() override {
        Globals::UILanguageID = 1;
        DiveFrmTest::TearDown();
    }
    // Values that need decimals in both unit systems.
    int AddDecimalDive() {
        const int id = AddDive({{"MODELID", 6877}, {"BTIME", 49.5}, {"BTIME1", 2970}, {"MDEPTH", 196}, {"TDEPTH", 13},
                                {"AVGDEPTH", 61.37}, {"AVGDEPTH1", 61.37}, {"TEMP", 69}, {"SPSI", 2985}, {"EPSI", 715},
                                {"AIRCONSUMP", 0.499}});
        log->Execute("INSERT INTO CYLINDER_SOURCES (DESCRIPTION, SIZE, WORKINGPSI, UNITS) VALUES ('T', 11.1, 207, 0)");
        log->Execute("INSERT INTO DIVE_CYLINDERS (DIVEID, CYL1) VALUES (?, ?)", {id, log->LastInsertId()});
        return id;
    }
};

constexpr int kLanguages[] = {1, 2, 3, 4, 5, 6, 7, 8};

}  // namespace

TEST_F(TypedBack, EveryNumberBoxShownInAnyLanguageTypesBackToTheSameValue) {
    for (const int units : {0, 1}) {
        for (const int language : kLanguages) {
            SCOPED_TRACE(QStringLiteral("units %1, language %2").arg(units).arg(language).toStdString());
            Globals::UILanguageID = std::int16_t(language);
            DefaultUnits(units, 1);
            const int id = AddDecimalDive();
            Open(id);
            const std::string before = StoredRow(id);
            int typedBoxes = 0;
            bool sawDecimal = false;
            for (QLineEdit* box : form->findChildren<QLineEdit*>()) {
                if (!box->objectName().startsWith("NewText3_") || box->isReadOnly() || !box->isEnabled()) continue;
                const QString shown = box->text();
                if (!Global_Functions::ReadTypedNumber(shown).ok()) continue;
                Type(box, shown);
                EXPECT_EQ(box->text(), shown) << box->objectName().toStdString();
                sawDecimal = sawDecimal || shown.contains(Global_Functions::DecimalSign());
                ++typedBoxes;
            }
            EXPECT_GT(typedBoxes, 5);
            EXPECT_TRUE(sawDecimal);
            ASSERT_TRUE(form->SaveEdits());
            EXPECT_EQ(StoredRow(id), before);
            form.reset();
            frame.form = nullptr;
            log->Execute("DELETE FROM DIVEDATA");
            log->Execute("DELETE FROM DIVE_CYLINDERS");
        }
    }
}

TEST_F(TypedBack, BothDecimalSignsTypeTheSameNumberAndAThousandsGroupIsRefused) {
    for (const int language : kLanguages) {
        Globals::UILanguageID = std::int16_t(language);
        const QChar own = Global_Functions::DecimalSign(), other = own == u'.' ? u',' : u'.';
        for (const QChar sign : {own, other}) {
            SCOPED_TRACE(QStringLiteral("language %1, sign %2").arg(language).arg(sign).toStdString());
            DefaultUnits(0, 1);
            const int id = AddDecimalDive();
            Open(id);
            Type(Box("NewText3_11"), QStringLiteral("45") + sign + u'5');   // the dive's bottom time
            Type(Box("NewText3_28"), QStringLiteral("44") + sign + u'5');   // tank 1's time
            ASSERT_TRUE(form->SaveEdits());
            EXPECT_DOUBLE_EQ(Stored("BTIME", id).toDouble(), 46);   // the dive keeps whole minutes
            EXPECT_EQ(Stored("BTIME1", id).toInt(), 2670);
            form.reset();
            frame.form = nullptr;
            log->Execute("DELETE FROM DIVEDATA");
            log->Execute("DELETE FROM DIVE_CYLINDERS");
        }
    }
    // "1.234" in German could be a thousands group: refused with a word, nothing stored.
    Globals::UILanguageID = 2;
    const int id = AddDecimalDive();
    Open(id);
    const std::string before = StoredRow(id);
    testsupport::DialogsScope scope;
    QLineEdit* time = Box("NewText3_28");
    const QString shown = time->text();
    Type(time, QStringLiteral("1.234"));
    EXPECT_EQ(time->text(), shown);
    ASSERT_EQ(scope.dialogs.askedTexts().size(), 1);
    EXPECT_EQ(scope.dialogs.askedTexts().first(), Global_Functions::RefusedNumberText("1.234"));
    ASSERT_TRUE(form->SaveEdits());
    EXPECT_EQ(StoredRow(id), before);
}
