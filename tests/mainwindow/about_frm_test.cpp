/*
 * Checks the about box in two ways: by building the form and comparing its labels with the
 * numbered program texts, and by running it modally with scripted answers. The dialog script
 * stands in for the user and records each box asked for, and the desktop recorder catches the web
 * address.
 */
#include "mainwindow/about_frm.h"

#include "support/recording_desktop.h"
#include "window_fixture.h"

#include <QLabel>
#include <QPushButton>
#include <QToolButton>

namespace {

class AboutTest : public WindowTest {
protected:
    testsupport::DialogsScope dialogs;
    testsupport::DesktopScope desktop;
};

TEST_F(AboutTest, ShowsTheVersionLineAndTheNotices) {
    frmAbout box;
    EXPECT_EQ(box.lblVersion->text(), "Version 2.0.4 - Built 06.05.13");
    EXPECT_EQ(box.XPFrm->text(), Global_Functions::GetText(622));
    EXPECT_EQ(box.Label3->text(), Global_Functions::GetText(574));
    // Rules out that the comparison above holds merely because both texts are empty.
    EXPECT_FALSE(box.Label3->text().isEmpty());
}

// Every word of the box but the product's name in the diver's language.
TEST_F(AboutTest, SpeaksTheDiversLanguage) {
    // The language is global, so it is put back at the end; the EXPECTs in between do not leave
    // the test early.
    const auto saved = Globals::UILanguageID;
    for (int language = 1; language <= 8; ++language) {
        SCOPED_TRACE(language);
        Globals::UILanguageID = std::int16_t(language);
        frmAbout box;
        EXPECT_EQ(box.Label2->text(), Global_Functions::GetText(6948));
        EXPECT_EQ(box.OKCmd->text(), Global_Functions::GetText(440));
        EXPECT_EQ(box.lblVersion->text(), Global_Functions::GetText(6949).arg("2.0.4", "06.05.13"));
        if (language == 2) {
            EXPECT_EQ(box.lblVersion->text(), "Version 2.0.4 - erstellt am 06.05.13");
            EXPECT_FALSE(box.Label2->text().contains("software"));
        }
    }
    Globals::UILanguageID = saved;
}

TEST_F(AboutTest, OneBoxAtATime) {
    bool shownWhileOpen = false;
    // The callback runs while the first box is open. The nested ShowModal must return without
    // asking, so one box is recorded in all.
    dialogs.dialogs.Then({0, true, {}, [&](QDialog&) {
                              shownWhileOpen = frmAbout::AboutShown;
                              frmAbout::ShowModal();   // the icon clicked again: nothing opens
                          }});
    frmAbout::ShowModal();
    EXPECT_TRUE(shownWhileOpen);
    EXPECT_EQ(dialogs.dialogs.asked().size(), 1u);
    EXPECT_FALSE(frmAbout::AboutShown);

    // A box closed without its OK button does not block the next one.
    dialogs.dialogs.ThenClick(-1).ThenClick(0);
    // The first box is closed with -1, the second with its button; with the one above that makes
    // three.
    frmAbout::ShowModal();
    frmAbout::ShowModal();
    EXPECT_EQ(dialogs.dialogs.asked().size(), 3u);
}

TEST_F(AboutTest, BrandPictureOpensTheWebSite) {
    frmAbout box;
    box.Image1->click();
    ASSERT_EQ(desktop.desktop.urls.size(), 1u);
    EXPECT_EQ(desktop.desktop.urls.front(), QUrl(frmAbout::kBrandWebSite));
    EXPECT_TRUE(desktop.desktop.started.empty());
}

}  // namespace
