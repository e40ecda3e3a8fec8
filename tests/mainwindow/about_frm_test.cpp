#include "mainwindow/about_frm.h"

#include "support/recording_desktop.h"
#include "window_fixture.h"

#include <QLabel>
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
    EXPECT_FALSE(box.Label3->text().isEmpty());
}

TEST_F(AboutTest, OneBoxAtATime) {
    bool shownWhileOpen = false;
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
