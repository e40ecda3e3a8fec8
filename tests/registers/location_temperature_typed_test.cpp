// The Location view's temperature boxes in all eight languages and both unit systems,
// typed with real key events: the text a box shows of a dive's whole degrees
// Fahrenheit, typed into another dive, stores the same whole degrees, and typed back
// into its own dive changes nothing. Shown from the exact Celsius (80 °F reads 26.7).
#include "people_fixture.h"

#include "common/globals.h"
#include "common/typed_number.h"
#include "registers/location_frm.h"

#include <QLineEdit>
#include <QTest>

namespace {

using peopletest::PeopleFixture;

enum Box { kAir = 2, kSurface = 3, kMinimum = 4 };

class LocationTemperatureTyped : public PeopleFixture {
protected:
    void TearDown() override {
        Globals::UILanguageID = 1;
        Globals::UnitFlag = 1;
        PeopleFixture::TearDown();
    }
    int AddDiveWith(int ltdn, int air, int surface) {
        const int id = AddDive(ltdn, ltdn);
        log->Execute("UPDATE DIVEDATA SET AIR = ?, SURFACE = ? WHERE DIVEID = ?", {air, surface, id});
        return id;
    }
    std::unique_ptr<LocationFrm> Open(int diveId) {
        EXPECT_TRUE(MDI_Module::ReopenDiveList());
        MDI_Module::MoveToDiveID(diveId);
        auto view = std::make_unique<LocationFrm>();
        view->resize(800, 600);
        view->show();
        view->InitInfo();
        return view;
    }
    static void Type(QLineEdit* box, const QString& text) {
        box->setFocus();
        box->selectAll();
        QTest::keyClicks(box, text);
        QFocusEvent out(QEvent::FocusOut, Qt::TabFocusReason);
        QApplication::sendEvent(box, &out);
    }
    QString Row(int diveId) {
        QStringList parts;
        for (const db::FieldDef& f : log->Fields("DIVEDATA"))
            parts << log->Scalar("SELECT quote(" + f.name + ") FROM DIVEDATA WHERE DIVEID = ?", {diveId}).toString();
        return parts.join("|");
    }
};

}  // namespace

TEST_F(LocationTemperatureTyped, TheTextShownTypesBackToTheWholeDegreesKept) {
    // 80 °F is 26.667 °C, 33 °F 0.556 °C, 31 °F -0.556 °C (cut: 26.6, 0.5, -0.5).
    const int air = 80, surface = 33;
    for (const int units : {0, 1}) {
        for (int language = 1; language <= 8; ++language) {
            SCOPED_TRACE(QStringLiteral("units %1, language %2").arg(units).arg(language).toStdString());
            Globals::UILanguageID = std::int16_t(language);
            Globals::UnitFlag = std::uint8_t(units);
            const QChar sign = Global_Functions::DecimalSign();
            const int dive = AddDiveWith(1, air, surface);
            const int another = AddDiveWith(2, 50, 50);
            QString shown[2];
            {
                auto view = Open(dive);
                shown[0] = view->NewText4[kAir]->text();
                shown[1] = view->NewText4[kSurface]->text();
                if (units == 0) {
                    EXPECT_EQ(shown[0], QStringLiteral("26") + sign + u'7');
                    EXPECT_EQ(shown[1], QString(sign) + u'6');   // the box's own pattern: no 0 before the sign
                } else {
                    EXPECT_EQ(shown[0], "80");
                    EXPECT_EQ(shown[1], "33");
                }
                const QString before = Row(dive);
                Type(view->NewText4[kAir], shown[0]);
                Type(view->NewText4[kSurface], shown[1]);
                EXPECT_TRUE(view->SaveEdits());
                EXPECT_EQ(Row(dive), before);
            }
            {
                auto view = Open(another);
                Type(view->NewText4[kAir], shown[0]);
                Type(view->NewText4[kSurface], shown[1]);
                EXPECT_TRUE(view->SaveEdits());
            }
            EXPECT_EQ(log->Scalar("SELECT AIR FROM DIVEDATA WHERE DIVEID = ?", {another}).toInt(), air);
            EXPECT_EQ(log->Scalar("SELECT SURFACE FROM DIVEDATA WHERE DIVEID = ?", {another}).toInt(), surface);
            log->Execute("DELETE FROM DIVEDATA");
        }
    }
}
