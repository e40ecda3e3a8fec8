// The print options dialog and the main window's Print command with the real views:
// the diver picks the dive sheet, the pending edits are saved, no printer is chosen,
// and the sheet lands in the PDF file the diver named.
#include "../mainwindow/journeys_fixture.h"
#include "platform/long_work.h"
#include "platform/printer_surface.h"
#include "printing/print_option.h"
#include "printing/print_output.h"
#include "support/progress_watch.h"

#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QProgressDialog>
#include <QPushButton>
#include <QProcess>
#include <QRadioButton>
#include <QScopeGuard>
#include <QTemporaryDir>

#include <unistd.h>

namespace {

using Global_Functions::GetText;

using printing::LogBookSelection;
using printing::ParseLogBookSelection;

TEST(LogBookSelectionText, NumbersRangesAndLists) {
    struct Case {
        const char* typed;
        int from, to;
        std::vector<std::int32_t> list;
    };
    const Case cases[] = {
        {"", -2, -2, {}},           {"12", 12, 12, {}},       {"12abc", 12, 12, {}},
        {" 1 0 ", 10, 10, {}},      {"30-10", 10, 30, {}},    {"5-5", 5, 5, {}},
        {"0-5", -2, -2, {}},        {"-5", -2, -2, {}},       {"5-", -2, -2, {}},
        {"1-3-7", 1, 3, {}},        {"2.5", 2, 2, {}},        {"3.5", 4, 4, {}},
        {"101,105,224", -1, -1, {101, 105, 224}},             {"1,,2,", -1, -1, {1, 2}},
        {"1,1,1", -1, -1, {1, 1, 1}},                         {"3,1-4", -1, -1, {3, 1, 2, 4}},
        {"1-3,2-5", -1, -1, {1, 2, 3, 4, 5}},                 {"5,0,-3", -1, -1, {5, 0}},
        {"1-3,", -1, -1, {1, 2, 3, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        const LogBookSelection s = ParseLogBookSelection(QString::fromLatin1(c.typed));
        EXPECT_EQ(s.from, c.from);
        EXPECT_EQ(s.to, c.to);
        EXPECT_EQ(s.list, c.list);
    }
    // A range longer than any log does not run away (the list grows as needed).
    const LogBookSelection big = ParseLogBookSelection("1,1-100000");
    EXPECT_EQ(big.list.size(), 100000u);
}

class PrintCommand : public journeys::JourneyTest {
protected:
    // The print options dialog as the script finds it, with a document ticked and OK
    // clicked; then the printer dialog without a printer and the file name.
    void ChooseAndName(int option, const QString& pdf) {
        dialogs.dialogs.Then({0, true, {}, [option](QDialog& d) {
                                  auto* o = d.findChild<QRadioButton*>(QStringLiteral("Option1_%1").arg(option));
                                  ASSERT_NE(o, nullptr);
                                  o->click();
                              }});
        dialogs.dialogs.Then({-1, true, QString(), {}});   // no printer: to a PDF file
        dialogs.dialogs.Then({-1, true, pdf, {}});
    }
    static QString PdfText(const QString& path) {
        QProcess p;
        p.start("pdftotext", {path, "-"});
        p.waitForFinished(30000);
        return QString::fromUtf8(p.readAllStandardOutput()).normalized(QString::NormalizationForm_KC);
    }
};

TEST_F(PrintCommand, TheDiveSheetOfTheShownDiveGoesToTheNamedPdf) {
    ShowDive(1);
    // A pending edit is saved before the sheet reads the log.
    Type(QStringLiteral("MemoTxt"), QStringLiteral("Saw a frogfish at the wreck."));
    const QString pdf = root.path() + "/sheet";
    ChooseAndName(0, pdf);
    Click(QStringLiteral("Print"));
    const auto& asked = dialogs.dialogs.asked();
    ASSERT_EQ(asked.size(), 3u);
    EXPECT_EQ(asked[0].formName, QStringLiteral("PrintOption"));
    EXPECT_EQ(asked[1].request.kind, platform::DialogKind::Printer);
    EXPECT_EQ(asked[2].request.kind, platform::DialogKind::SaveFile);
    ASSERT_TRUE(QFileInfo::exists(pdf + ".pdf"));
    const QString text = PdfText(pdf + ".pdf");
    EXPECT_TRUE(text.contains(GetText(200).toUpper()));
    EXPECT_TRUE(text.contains(MDI_Module::CurrentDive().DiveDate.mid(0, 4)));
    EXPECT_TRUE(text.contains("Saw a frogfish at the wreck."));
    EXPECT_EQ(Globals::LogDB->Scalar("SELECT MEMO FROM DIVEDATA WHERE DIVEID = ?", {MDI_Module::Nav().CurrentDiveID})
                  .toString(),
              QStringLiteral("Saw a frogfish at the wreck."));
    EXPECT_EQ(ShownView(), navigation::kDive);
}

TEST_F(PrintCommand, CancelPrintsNothingAndTheLogBookFollowsTheOrientation) {
    ShowDive(1);
    dialogs.dialogs.ThenClick(1);   // Cancel in the options
    Click(QStringLiteral("Print"));
    EXPECT_EQ(dialogs.dialogs.asked().size(), 1u);
    EXPECT_EQ(printing::PrintChoice, 0);

    // The printer dialog cancelled: no file is asked for.
    dialogs.dialogs.clear();
    dialogs.dialogs.Then({0, true, {}, [](QDialog& d) {
                              d.findChild<QRadioButton*>(QStringLiteral("Option1_0"))->click();
                          }});
    dialogs.dialogs.ThenCancel();
    Click(QStringLiteral("Print"));
    ASSERT_EQ(dialogs.dialogs.asked().size(), 2u);
    EXPECT_EQ(dialogs.dialogs.asked()[1].request.kind, platform::DialogKind::Printer);

    // The log book of every dive, on Letter sheets when the printer is turned to landscape.
    dialogs.dialogs.clear();
    dialogs.dialogs.Then({0, true, {}, [](QDialog& d) {
                              d.findChild<QRadioButton*>(QStringLiteral("Option1_4"))->click();
                          }});
    dialogs.dialogs.Then({-1, true, QString(), {}, true});
    const QString book = root.path() + "/book.pdf";
    dialogs.dialogs.ThenText(book);
    Click(QStringLiteral("Print"));
    ASSERT_EQ(dialogs.dialogs.asked().size(), 3u);
    EXPECT_EQ(dialogs.dialogs.asked()[1].request.kind, platform::DialogKind::Printer);
    ASSERT_TRUE(QFileInfo::exists(book));
    EXPECT_TRUE(PdfText(book).contains(GetText(6343)));   // the sheet's own caption
}

TEST_F(PrintCommand, TheOptionsOfferTheLogBookWithItsSelection) {
    View(QStringLiteral("History"));
    printing::PrintOption form;
    EXPECT_FALSE(form.Option1[0]->isEnabled());   // no dive sheet from the History view
    EXPECT_FALSE(form.Option1[1]->isEnabled());
    EXPECT_TRUE(form.Option1[2]->isChecked());
    form.Option1[4]->click();
    EXPECT_TRUE(form.Option2[1]->isEnabled());
    form.Option2[1]->click();
    EXPECT_TRUE(form.Text1->isEnabled());
    form.Text1->setText(QStringLiteral("3,1-4"));
    form.OKCmd_Click();
    EXPECT_EQ(printing::PrintChoice, 5);
    EXPECT_EQ(printing::LogBookFrom, -1);
    EXPECT_EQ(printing::LogBookList, (std::vector<std::int32_t>{3, 1, 2, 4}));
}

// The log book is offered in every language; the dialog puts the documents and the
// log book's selection together, one under the other, and the buttons at the bottom.
TEST_F(PrintCommand, TheOptionsAreLaidOutAsADiverReadsThemInEveryLanguage) {
    View(QStringLiteral("History"));
    for (int language : {1, 2, 7, 8}) {
        SCOPED_TRACE(language);
        Globals::UILanguageID = std::int16_t(language);
        printing::PrintOption form;
        form.adjustSize();
        form.show();
        EXPECT_TRUE(form.Option1[4]->isVisible());
        EXPECT_EQ(form.Option1[4]->text(), GetText(6344));
        EXPECT_EQ(form.Label1->text(), GetText(6347));
        auto top = [&](QWidget* w) { return w->mapTo(&form, QPoint(0, 0)).y(); };
        auto left = [&](QWidget* w) { return w->mapTo(&form, QPoint(0, 0)).x(); };
        // The documents in order, the selection under the log book, indented.
        const int order[] = {2, 0, 1, 3, 4};
        for (int i = 1; i < 5; ++i) EXPECT_LT(top(form.Option1[order[i - 1]]), top(form.Option1[order[i]]));
        EXPECT_GT(top(form.Option2[0]), top(form.Option1[4]));
        EXPECT_GT(top(form.Option2[1]), top(form.Option2[0]));
        EXPECT_GT(left(form.Option2[0]), left(form.Option1[4]));
        // The numbers beside their choice, the example under them.
        EXPECT_LT(std::abs(top(form.Text1) - top(form.Option2[1])), form.Text1->height());
        EXPECT_GT(left(form.Text1), left(form.Option2[1]));
        EXPECT_GT(top(form.Label1), top(form.Text1));
        // The buttons under everything, side by side.
        for (QWidget* w : std::initializer_list<QWidget*>{form.Label1, form.Label2, form.Text1})
            EXPECT_GT(top(form.OKCmd), top(w));
        EXPECT_EQ(top(form.OKCmd), top(form.SmartUI1));
        EXPECT_LT(left(form.OKCmd), left(form.SmartUI1));
        form.hide();
    }
    Globals::UILanguageID = 1;
}

// The long print jobs (the dives list and the log book of every dive) show their
// progress over the main window, and Cancel stops them with no file put in place;
// the same job left to run ends in its file.
struct ProgressSeen {
    static inline int updates = 0;
    static inline int cancelAt = -1;   // the update whose window is cancelled; -1 none
    static inline QString label;
    static void Observe(QProgressDialog& d) {
        if (updates++ == 0) label = d.labelText();
        EXPECT_TRUE(d.isVisible());
        EXPECT_TRUE(d.isModal());
        if (updates - 1 == cancelAt) {
            auto* cancel = d.findChild<QPushButton*>();
            ASSERT_NE(cancel, nullptr);
            EXPECT_EQ(cancel->text(), GetText(135));
            cancel->click();
        }
    }
};

TEST_F(PrintCommand, TheListAndTheLogBookShowTheirProgressAndCancelPutsNoFile) {
    platform::LongWork::SetShowAfter(0);
    platform::LongWork::SetObserver(&ProgressSeen::Observe);
    const int dives = Globals::LogDB->Scalar("SELECT COUNT(*) FROM DIVEDATA").toInt();
    ASSERT_GT(dives, 1);
    for (int option : {2, 4}) {
        SCOPED_TRACE(option);
        for (int cancelAt : {0, 1, -1}) {
            SCOPED_TRACE(cancelAt);
            ProgressSeen::updates = 0;
            ProgressSeen::cancelAt = cancelAt;
            const QString pdf = root.path() + QStringLiteral("/job%1_%2.pdf").arg(option).arg(cancelAt);
            dialogs.dialogs.clear();
            ChooseAndName(option, pdf);
            Click(QStringLiteral("Print"));
            EXPECT_GT(ProgressSeen::updates, cancelAt);
            EXPECT_EQ(ProgressSeen::label, GetText(6851).arg(0).arg(dives));
            // Stopped: no file, and no failure is reported for what the diver stopped.
            EXPECT_EQ(QFileInfo::exists(pdf), cancelAt < 0);
            EXPECT_EQ(dialogs.dialogs.asked().size(), 3u);
            for (QWidget* w : QApplication::topLevelWidgets())
                if (w->objectName() == QStringLiteral("LongWork")) EXPECT_FALSE(w->isVisible());
        }
    }
    platform::LongWork::SetObserver(nullptr);
    platform::LongWork::SetShowAfter(800);
}

// The last step of every kind of print job, writing the file out (or handing the job to
// the printer), runs inside the job's window: the window is up while the file is not yet
// in its place, and goes only once the file is whole there. Cancel during the copy into
// place leaves what the name held and nothing beside it; a printer's step offers none.
struct WriteOut {
    enum World { File, CancelledFile, Printer };
    static inline World world = File;
    static inline QString target;   // where the job's file ends up
    static inline QString step;     // the write-out's label
    static inline int seen = 0;     // updates of the window during the write-out
    static inline bool cancelOffered = false;
    static inline bool targetSeenDuring = false;   // the file was in place while the window said it was writing
    static inline bool clicked = false;
    static inline QObject* watched = nullptr;
    static inline int hides = 0;
    static inline bool wholeAtHide = false;

    static bool Whole(const QString& path) {
        QFile f(path);
        if (!f.open(QIODevice::ReadOnly) || f.size() < 16) return false;
        f.seek(f.size() - 16);
        return f.readAll().contains("%%EOF");
    }
    struct HideSeen : QObject {
        bool eventFilter(QObject* o, QEvent* e) override {
            if (e->type() == QEvent::Hide) {
                ++hides;
                wholeAtHide = Whole(target);
            }
            return QObject::eventFilter(o, e);
        }
    };
    static inline HideSeen hideSeen;

    static void Reset(World w, const QString& path, const QString& label) {
        world = w;
        target = path;
        step = label;
        seen = hides = 0;
        cancelOffered = targetSeenDuring = clicked = wholeAtHide = false;
        watched = nullptr;
    }
    static void Observe(QProgressDialog& d) {
        if (d.labelText() != step) return;
        EXPECT_TRUE(d.isVisible());
        if (watched != &d) {
            watched = &d;
            d.installEventFilter(&hideSeen);
        }
        ++seen;
        // A printer's file is opened with the job; a file the diver named appears whole.
        if (world == File ? QFileInfo::exists(target) : world == Printer && Whole(target)) targetSeenDuring = true;
        auto* cancel = d.findChild<QPushButton*>();
        const bool offered = cancel && cancel->isVisible();
        cancelOffered = cancelOffered || offered;
        if (world == CancelledFile && offered && !clicked) {
            clicked = true;
            cancel->click();
        }
    }
};

TEST_F(PrintCommand, EveryKindWritesItsFileOutInsideItsWindowAndCancelThereLeavesNoFile) {
    platform::LongWork::SetShowAfter(0);
    platform::LongWork::SetObserver(&WriteOut::Observe);
    const QString printed = root.path() + "/printer-standin.pdf";
    platform::SetStandInPrinterForTests(QStringLiteral("StandIn"), printed);
    const auto restore = qScopeGuard([] {
        platform::SetStandInPrinterForTests({}, {});
        platform::LongWork::SetObserver(nullptr);
        platform::LongWork::SetShowAfter(800);
    });
    ShowDive(1);
    const char* kinds[] = {"dive sheet", "sample table", "dives list", "personal page", "log book"};
    for (int option = 0; option < 5; ++option) {
        SCOPED_TRACE(kinds[option]);
        for (WriteOut::World world : {WriteOut::File, WriteOut::CancelledFile, WriteOut::Printer}) {
            SCOPED_TRACE(int(world));
            const QString pdf = root.path() + QStringLiteral("/kind%1_%2.pdf").arg(option).arg(int(world));
            dialogs.dialogs.clear();
            if (world == WriteOut::Printer) {
                QFile::remove(printed);
                WriteOut::Reset(world, printed, GetText(6891));
                dialogs.dialogs.Then({0, true, {}, [option](QDialog& d) {
                                          d.findChild<QRadioButton*>(QStringLiteral("Option1_%1").arg(option))->click();
                                      }});
                dialogs.dialogs.Then({-1, true, QStringLiteral("StandIn"), {}});
            } else {
                WriteOut::Reset(world, pdf, GetText(6890));
                if (world == WriteOut::CancelledFile) {
                    QFile old(pdf);
                    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
                    old.write("an earlier printout");
                }
                ChooseAndName(option, pdf);
            }
            Click(QStringLiteral("Print"));
            // Nothing but the options, the printer and the file name was asked: no
            // failure, and nothing for what the diver stopped.
            EXPECT_EQ(dialogs.dialogs.asked().size(), world == WriteOut::Printer ? 2u : 3u);
            EXPECT_GT(WriteOut::seen, 0);
            EXPECT_FALSE(WriteOut::targetSeenDuring);
            EXPECT_TRUE(testsupport::ProgressWatch::NoneShown());
            // Only the copy into place can be stopped; the printer's step cannot.
            EXPECT_EQ(WriteOut::cancelOffered, world != WriteOut::Printer);
            const QStringList beside = QDir(root.path()).entryList({QFileInfo(pdf).fileName() + "*.part"}, QDir::Files);
            EXPECT_TRUE(beside.isEmpty()) << beside.join(' ').toStdString();
            if (world == WriteOut::CancelledFile) {
                QFile old(pdf);
                ASSERT_TRUE(old.open(QIODevice::ReadOnly));
                EXPECT_EQ(old.readAll(), QByteArray("an earlier printout"));
            } else {
                EXPECT_GT(WriteOut::hides, 0);
                EXPECT_TRUE(WriteOut::wholeAtHide);   // whole on disk before the window went
                EXPECT_TRUE(WriteOut::Whole(WriteOut::target));
            }
        }
    }
}

// A file that cannot be written where the diver named it (a folder that takes no files,
// a disk without room) is said to have failed, and no file is there afterwards.
TEST_F(PrintCommand, AWriteOutThatFailsSaysSoAndLeavesNoFile) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to mount a small file system";
    struct Mount {
        QString path;
        bool ok = false;
        Mount(const QString& p, const QString& options) : path(p) {
            QDir().mkpath(p);
            ok = QProcess::execute("mount", {"-t", "tmpfs", "-o", options, "tmpfs", p}) == 0;
        }
        ~Mount() {
            if (ok) QProcess::execute("umount", {path});
        }
    };
    Mount readOnly(root.path() + "/readonly", "ro,size=1m");
    Mount full(root.path() + "/full", "size=256k");
    if (!readOnly.ok || !full.ok) GTEST_SKIP() << "this machine does not let a test mount a small file system";
    {
        QFile filler(full.path + "/filler");
        ASSERT_TRUE(filler.open(QIODevice::WriteOnly));
        const QByteArray block(4096, 'x');
        while (filler.write(block) == block.size() && filler.flush()) {
        }
    }
    ShowDive(1);
    for (const QString& folder : {readOnly.path, full.path}) {
        SCOPED_TRACE(folder.toStdString());
        for (int option = 0; option < 5; ++option) {
            SCOPED_TRACE(option);
            const QString pdf = folder + QStringLiteral("/job%1.pdf").arg(option);
            dialogs.dialogs.clear();
            ChooseAndName(option, pdf);
            Click(QStringLiteral("Print"));
            const auto& asked = dialogs.dialogs.asked();
            ASSERT_EQ(asked.size(), 4u);
            EXPECT_TRUE(asked.back().request.text.startsWith(GetText(5800)));
            EXPECT_TRUE(asked.back().request.text.contains(GetText(6353)));
            EXPECT_FALSE(QFileInfo::exists(pdf));
            EXPECT_EQ(QDir(folder).entryList({"*.part"}, QDir::Files | QDir::Hidden).size(), 0);
            EXPECT_TRUE(testsupport::ProgressWatch::NoneShown());
        }
    }
}

}  // namespace
