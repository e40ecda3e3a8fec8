// A dive that is only looked at never changes: every dive of the shipped sample log is
// shown in the Dive view in both unit systems and on both clocks, every box is entered
// and left as the Tab key does, and the view is left through its own check and save.
// The log must then hold exactly what it held before.
#include "dive_frm_fixture.h"
#include "diveeditor/log_contents.h"

#include <QComboBox>
#include <QPlainTextEdit>
#include <QRegularExpression>

using namespace divetest;

namespace {

class DiveVisit : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        testsupport::DialogsScope quiet;
        Global_Functions::OpenLanguageDatabase();
    }
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        log = logcontents::OpenSampleLog(dir.filePath("sample.db"));
        ASSERT_NE(log, nullptr) << "the sample log is not staged";
        Globals::LogDB = log.get();
        Globals::UILanguageID = 1;
        Reset();
        navigation::FrameHost::Install(&frame);
        MDI_Module::InstallCurrentDiveFacts();
    }
    void TearDown() override {
        frame.form = nullptr;
        form.reset();
        navigation::FrameHost::Install(nullptr);
        Reset();
        Globals::LogDB = nullptr;
    }

    static void Reset() {
        MDI_Module::CloseDivesCursor();
        MDI_Module::SetDiveSettingsRS(nullptr);
        MDI_Module::ResetNav();
        MDI_Module::CurrentDive() = {};
    }

    // Enters and leaves every box of the view, the way Tab walks through it.
    void TabThrough() {
        QList<QWidget*> boxes;
        for (QLineEdit* e : form->findChildren<QLineEdit*>()) boxes << e;
        for (QComboBox* c : form->findChildren<QComboBox*>()) boxes << c;
        boxes << form->findChild<QPlainTextEdit*>(QStringLiteral("MemoTxt"));
        for (QWidget* w : boxes) {
            if (!w || !w->isEnabled()) continue;
            QFocusEvent in(QEvent::FocusIn, Qt::TabFocusReason);
            QApplication::sendEvent(w, &in);
            QFocusEvent out(QEvent::FocusOut, Qt::TabFocusReason);
            QApplication::sendEvent(w, &out);
        }
    }
    // Types the text every open number box shows back into it, key by key.
    void RetypeShown() {
        for (QLineEdit* e : form->findChildren<QLineEdit*>(QRegularExpression(QStringLiteral("^NewText3_\\d+$")))) {
            if (!e->isEnabled() || e->isReadOnly() || !e->isVisibleTo(form.get())) continue;
            const QString shown = e->text();
            QFocusEvent in(QEvent::FocusIn, Qt::TabFocusReason);
            QApplication::sendEvent(e, &in);
            e->selectAll();
            for (QChar c : shown) {
                QKeyEvent press(QEvent::KeyPress, c.toUpper().unicode(), Qt::NoModifier, QString(c));
                QApplication::sendEvent(e, &press);
                QKeyEvent release(QEvent::KeyRelease, c.toUpper().unicode(), Qt::NoModifier, QString(c));
                QApplication::sendEvent(e, &release);
            }
            QFocusEvent out(QEvent::FocusOut, Qt::TabFocusReason);
            QApplication::sendEvent(e, &out);
            EXPECT_EQ(e->text(), shown) << e->objectName().toStdString();
        }
        // The date and time boxes take the digits; the mask puts the separators back.
        for (int i = 0; i < 3; ++i) {
            QLineEdit* e = form->findChild<QLineEdit*>(QStringLiteral("Masked1_%1").arg(i));
            const QString shown = e->displayText();
            QString digits;
            for (QChar c : shown)
                if (c.isDigit()) digits += c;
            if (digits.isEmpty()) continue;
            QFocusEvent in(QEvent::FocusIn, Qt::TabFocusReason);
            QApplication::sendEvent(e, &in);
            e->selectAll();
            for (QChar c : digits) {
                QKeyEvent press(QEvent::KeyPress, c.unicode(), Qt::NoModifier, QString(c));
                QApplication::sendEvent(e, &press);
            }
            QFocusEvent out(QEvent::FocusOut, Qt::TabFocusReason);
            QApplication::sendEvent(e, &out);
            EXPECT_EQ(e->displayText(), shown) << e->objectName().toStdString();
        }
    }
    // Dives as the log may hold them: a location link to no location, no gas on record,
    // an average depth that no metric display shows exactly, no entry time, and a tank
    // with a linked cylinder whose air consumption was stored.
    void AddAwkwardDives(const QList<int>& dives) {
        log->Execute("UPDATE DIVEDATA SET LOCID = 9999, FO2 = NULL, AVGDEPTH = 50.5, AVGDEPTH1 = 50.5, DIVETIME = NULL "
                     "WHERE DIVEID = ?",
                     {dives.first()});
        log->Execute("UPDATE DIVEDATA SET AIRCONSUMP = 0.61 WHERE DIVEID = ?", {dives.last()});
        const QVariant cylinder = log->Scalar("SELECT MIN(ID) FROM CYLINDER_SOURCES");
        ASSERT_FALSE(cylinder.isNull()) << "the sample log has no cylinders";
        log->Execute("DELETE FROM DIVE_CYLINDERS WHERE DIVEID = ?", {dives.last()});
        log->Execute("INSERT INTO DIVE_CYLINDERS (DIVEID, CYL1) VALUES (?, ?)", {dives.last(), cylinder});
    }

    // The view's own way out: the change check, and the save when it found a change.
    void LeaveView() {
        MDI_Module::Nav().DiveEditState = MDI_Module::kEditsPending;   // as touching a box does
        if (form->IsAnyChange()) form->SaveEdits();
    }

    QTemporaryDir dir;
    std::unique_ptr<db::Database> log;
    Frame frame;
    std::unique_ptr<DiveFrm> form;
};

}  // namespace

TEST_F(DiveVisit, EveryDiveOfTheSampleLogIsLeftAsItWasInEveryUnitSystemAndClock) {
    QList<int> dives;
    auto rs = log->OpenRecordset("SELECT DIVEID FROM DIVEDATA ORDER BY LIFETIMEDIVENO", db::RecordsetType::Snapshot);
    for (; !rs->IsEOF(); rs->MoveNext()) dives << rs->Field(0).toInt();
    rs.reset();
    ASSERT_GE(dives.size(), 3);
    AddAwkwardDives(dives);

    struct Setting {
        std::uint8_t unit, hour;
        const char* name;
    };
    const Setting settings[] = {{1, 0, "imperial, 24 h"}, {0, 0, "metric, 24 h"}, {1, 1, "imperial, 12 h"},
                                {0, 1, "metric, 12 h"}};
    for (const Setting& s : settings) {
        SCOPED_TRACE(s.name);
        Globals::UnitFlag = s.unit;
        Globals::HourFlag = s.hour;
        ASSERT_TRUE(MDI_Module::ReopenDiveList());
        frame.form = nullptr;
        form = std::make_unique<DiveFrm>();
        frame.form = form.get();
        for (int id : dives) {
            SCOPED_TRACE("DIVEID " + std::to_string(id));
            const std::string before = logcontents::Dump(*log);
            MDI_Module::MoveToDiveID(id);
            form->InitInfo();
            TabThrough();
            RetypeShown();
            LeaveView();
            const std::string after = logcontents::Dump(*log);
            EXPECT_TRUE(before == after) << "the visit changed the log: " << logcontents::Difference(before, after);
        }
    }
}
