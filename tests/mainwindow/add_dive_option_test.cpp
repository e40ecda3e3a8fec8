/*
 * Drives the dialog that asks how a dive is to be added and for which dive computer model. The
 * fixture fills a log with models, each test adds the dives it needs, and a scripted callback
 * changes the form before its button is pressed. The outcome is read from the shared navigation
 * state, from the remembered model in Globals and from the registry, so tests set or clear these
 * before they run the dialog.
 */
#include "mainwindow/add_dive_option.h"

#include "common/registry_files_shell.h"
#include "platform/folders.h"
#include "window_fixture.h"

#include <QComboBox>
#include <QDir>
#include <QImage>
#include <QLabel>
#include <QRadioButton>

namespace {

using MDI_Module::Nav;

// Reads the stored value itself and not the copy in Globals. If nothing was written, the result is
// NotFound(), which differs from an empty string.
QString StoredModel() {
    return Global_Functions::ReadRegistryString(platform::HKEY_LOCAL_MACHINE, Global_Functions::ProgramKey(),
                                                "LastModelData");
}

class AddDiveOptionTest : public WindowTest {
protected:
    void SetUp() override {
        WindowTest::SetUp();
        db::Database& d = MakeLog();
        // The list shows three entries for these seven rows: the second TQ03 merges with the
        // first, and HIDDEN, OLDER and OTHER have to stay out.
        const struct {
            int id;
            const char* name;
            const char* maker;
        } models[] = {
            {6877, "TQ03", "QUARVEL"}, {6782, "TQ02", "QUARVEL"}, {6600, "alpha", "QUARVEL"},
            {6901, "TQ03", "QUARVEL"},                              // same name: one entry
            {6776, "HIDDEN", "QUARVEL"}, {6500, "OLDER", "QUARVEL"}, {6900, "OTHER", "ACME"},
        };
        for (const auto& m : models)
            d.Execute("INSERT INTO DC_PROPERTIES (MODELID, MODELNAME, MANUFACTURING) VALUES (?, ?, ?)",
                      {m.id, m.name, m.maker});
    }
    // Only the lifetime number is filled in, as the range of numbers is all these tests need from
    // a dive.
    void AddDives(std::initializer_list<int> lifetimeNumbers) {
        for (int n : lifetimeNumbers) log->Execute("INSERT INTO DIVEDATA (LIFETIMEDIVENO) VALUES (?)", {n});
    }
    static QStringList Entries(const AddDiveOption& f) {
        QStringList out;
        for (int i = 0; i < f.DCList->count(); ++i) out << f.DCList->itemText(i);
        return out;
    }

    testsupport::DialogsScope dialogs;
};

// Sorting ignores case, since "alpha" would otherwise come after "TQ02". Matching the remembered
// model does not: "tq02" finds nothing and the first entry is selected.
TEST_F(AddDiveOptionTest, ListsTheBrandsModelsSortedAndPreselectsTheLastOne) {
    const struct {
        const char* last;
        const char* selected;
    } cases[] = {{"TQ02", "TQ02"}, {"tq02", "alpha"}, {"", "alpha"}};   // exact spelling only
    for (const auto& c : cases) {
        // Set before the form is built, because the constructor makes the preselection.
        Globals::RegLastModelData = c.last;
        AddDiveOption form;
        EXPECT_EQ(Entries(form), QStringList({"alpha", "TQ02", "TQ03"}));
        EXPECT_EQ(form.DCList->currentText(), c.selected) << c.last;
        EXPECT_TRUE(form.Option1[1]->isChecked());   // the download is offered first
        EXPECT_EQ(form.XPFrm->text(), Global_Functions::GetText(102));
        EXPECT_EQ(form.Option1[0]->text(), Global_Functions::GetText(391));
    }
}

// The range starts at the lowest number above 0 and the next number is the highest plus one: dives
// 12, 5, 40 and 0 give 5 and 41. Without a numbered dive both are 1.
TEST_F(AddDiveOptionTest, OkGivesTheModeTheNextLifetimeNumberAndTheModel) {
    const struct {
        std::initializer_list<int> dives;
        bool byHand;
        int mode, first, next;
    } cases[] = {
        {{}, false, 15, 1, 1},
        {{0, 0}, true, 7, 1, 1},             // no dive numbered above 0
        {{12, 5, 40, 0}, false, 15, 5, 41},
    };
    for (const auto& c : cases) {
        log->Execute("DELETE FROM DIVEDATA");
        AddDives(c.dives);
        // Clears the model stored by the previous round, so that the check below sees this round's
        // write.
        QFile::remove(platform::Registry::FilePath());
        Globals::RegLastModelData = "TQ03";
        dialogs.dialogs.Then({0, true, {}, [&](QDialog& form) {
                                  auto& f = static_cast<AddDiveOption&>(form);
                                  if (c.byHand) f.Option1[0]->click();
                                  f.DCList->setCurrentText("TQ02");
                              }});
        // The mode is 15 for the download and 7 for a dive entered by hand.
        EXPECT_EQ(AddDiveOption::Run(), c.mode);
        EXPECT_EQ(Nav().AddDiveMode, c.mode);
        EXPECT_EQ(Nav().DiveLTDRange[0], c.first);
        EXPECT_EQ(Nav().DiveLTDRange[1], c.next);
        EXPECT_EQ(Nav().SelectedModelName, "TQ02");
        EXPECT_EQ(Nav().ExpectedModelName, "TQ02");
        EXPECT_EQ(Globals::RegLastModelData, "TQ02");
        EXPECT_EQ(StoredModel(), "TQ02");
    }
}

TEST_F(AddDiveOptionTest, CancelAndCloseChangeNothingButTheMode) {
    AddDives({3, 4});
    for (int button : {1, -1}) {   // Cancel; closed through the title bar
        SCOPED_TRACE(button);
        // A marker value: with dives 3 and 4, OK would have stored 5 here.
        Nav().DiveLTDRange[1] = 77;
        Nav().SelectedModelName = "TQ03";
        Nav().ExpectedModelName = "TQ03";
        Globals::RegLastModelData = "TQ03";
        dialogs.dialogs.Then({button, true, {}, [](QDialog& form) {
                                  static_cast<AddDiveOption&>(form).DCList->setCurrentText("alpha");
                              }});
        EXPECT_EQ(AddDiveOption::Run(), 99);
        EXPECT_EQ(Nav().DiveLTDRange[1], 77);
        EXPECT_EQ(Nav().SelectedModelName, "TQ03");
        // The exception among the names: the expected model is emptied on leaving without OK,
        // while the selected one stays.
        EXPECT_TRUE(Nav().ExpectedModelName.isEmpty());
        EXPECT_EQ(Globals::RegLastModelData, "TQ03");
        EXPECT_EQ(StoredModel(), Global_Functions::NotFound());
    }
    // Escape closes the shown dialog the same way.
    Nav().AddDiveMode = 0;
    // The mode was set to 0 just before, so 99 can only come from this form's reject().
    AddDiveOption form;
    form.show();
    form.reject();
    EXPECT_EQ(Nav().AddDiveMode, 99);
}

// With no models OK still works. The remembered model is overwritten with an empty text, and the
// registry then holds an empty value, not a missing one.
TEST_F(AddDiveOptionTest, EmptyModelListStoresAnEmptyModel) {
    log->Execute("DELETE FROM DC_PROPERTIES");
    Globals::RegLastModelData = "TQ03";
    dialogs.dialogs.ThenClick(0);
    EXPECT_EQ(AddDiveOption::Run(), 15);
    EXPECT_TRUE(Nav().SelectedModelName.isEmpty());
    EXPECT_TRUE(Globals::RegLastModelData.isEmpty());
    EXPECT_EQ(StoredModel(), "");
}

TEST_F(AddDiveOptionTest, ShowsThePictureOfTheChosenModelWhenThereIsOne) {
    // Pictures are looked up by model ID, not by name, so choosing TQ03 has to lead to 6877.jpg.
    const QString folder = platform::ProgramSubDir("Photos") + "/DCs";
    ASSERT_TRUE(QDir().mkpath(folder));
    QImage picture(8, 8, QImage::Format_RGB32);
    picture.fill(Qt::blue);
    ASSERT_TRUE(picture.save(folder + "/6877.jpg", "JPG"));

    Globals::RegLastModelData = "TQ03";
    AddDiveOption form;
    // isHidden is used because the form is never shown; isVisible would be false for the picture
    // either way.
    EXPECT_FALSE(form.DCPic->isHidden());
    EXPECT_FALSE(form.DCPic->pixmap().isNull());
    form.DCList->setCurrentText("alpha");   // looks for 0.jpg, which is not there
    EXPECT_TRUE(form.DCPic->isHidden());
    QFile::remove(folder + "/6877.jpg");
}

}  // namespace
