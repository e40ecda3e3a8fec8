// Captions that do not fit their control: widened into free room, else elided with the
// whole text as the tooltip; a caption the view sets anew is fitted anew.
#include "navigation/fit_text.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <gtest/gtest.h>

namespace {

TEST(FitCaptions, WidensIntoFreeRoomElseElidesWithTheWholeTextAsTooltip) {
    QWidget form;
    form.resize(600, 200);
    const QString german = QStringLiteral("Erste Lebenstauchgangsnummer des Tauchers");
    auto* free = new QLabel(german, &form);
    free->setGeometry(10, 10, 40, 20);
    auto* boxed = new QCheckBox(german, &form);
    boxed->setGeometry(10, 50, 60, 20);
    auto* beside = new QLineEdit(&form);
    beside->setGeometry(80, 50, 100, 20);
    auto* fits = new QLabel(QStringLiteral("FT"), &form);
    fits->setGeometry(10, 90, 60, 20);
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));

    navigation::FitCaptions(form);
    // Room to the right: the label grows and shows its text whole.
    EXPECT_EQ(free->text(), german);
    EXPECT_GE(free->width(), free->fontMetrics().horizontalAdvance(german));
    EXPECT_TRUE(free->toolTip().isEmpty());
    // A box beside it: elided, the whole text in the tooltip and still known as whole.
    EXPECT_LE(boxed->geometry().right(), beside->x());
    EXPECT_NE(boxed->text(), german);
    EXPECT_TRUE(boxed->text().endsWith(QChar(0x2026)));
    EXPECT_EQ(boxed->toolTip(), german);
    EXPECT_EQ(navigation::WholeCaption(*boxed), german);
    EXPECT_EQ(fits->text(), "FT");
    EXPECT_EQ(fits->width(), 60);

    // Fitting again changes nothing; a caption set anew that fits loses the tooltip.
    const QString shown = boxed->text();
    navigation::FitCaptions(form);
    EXPECT_EQ(boxed->text(), shown);
    boxed->setText(QStringLiteral("Ein"));
    navigation::FitCaptions(form);
    EXPECT_EQ(boxed->text(), "Ein");
    EXPECT_TRUE(boxed->toolTip().isEmpty());
    EXPECT_EQ(navigation::WholeCaption(*boxed), "Ein");
}

}  // namespace
