// The export as a diver runs it: the real main window on the sample log with the real
// views, the Export command, the dialog's list, ticks, formats and OK, and the files
// in the Export folder read back.
#include "../mainwindow/main_window_fixture.h"
#include "common/texts.h"
#include "dl7_check_reader.h"
#include "exchange/delimiter_option.h"
#include "exchange/export_files.h"
#include "exchange/export_state.h"
#include "mainwindow/program_views.h"
#include "platform/long_work.h"

#include "common/model_tables.h"

#include <QAction>
#include <QGroupBox>
#include <QRegularExpression>
#include <QDir>
#include <QFileInfo>
#include <QThread>
#include <QProgressDialog>
#include <QPushButton>
#include <QRadioButton>
#include <QTreeView>
#include "platform/row_model.h"
#include <atomic>
#include <functional>

namespace {

using exchange::DelimiterOption;
using Global_Functions::GetText;

class ExportDialogTest : public mainwindowtest::MainWindowTest {
protected:
    void SetUp() override {
        MainWindowTest::SetUp();
        exchange::DL7ExportSeqNo = 0;
        ASSERT_TRUE(StartFrame(tydra::ProgramViews()));
        ASSERT_FALSE(Globals::OwnerName.isEmpty());
    }

    // Runs the Export command; `act` works the dialog while it is open, and the dialog
    // is closed with Cancel afterwards.
    void Export(const std::function<void(DelimiterOption&)>& act) {
        bool ran = false;
        dialogs.dialogs.Then({1, true, {}, [&](QDialog& form) {
                                  auto* d = dynamic_cast<DelimiterOption*>(&form);
                                  ASSERT_NE(d, nullptr);
                                  ran = true;
                                  act(*d);
                              }});
        Click("Export");
        EXPECT_TRUE(ran) << "the export dialog did not open";
    }
    static QDir Folder(const char* format) { return QDir(platform::ProgramSubDir("Export") + "/" + format); }
    static QStringList Files(const char* format) { return Folder(format).entryList(QDir::Files, QDir::Name); }
    static QString Ltd(const DelimiterOption& d, int row) {
        return d.RowText(row, DelimiterOption::kLtd);
    }
    QString LastMessage() const { return LastAsked().text; }
};

TEST_F(ExportDialogTest, SampleLogDivesAsTextReportsAndDl7Files) {
    const int dives = Count("SELECT COUNT(*) FROM DIVEDATA");
    const QString owner = Globals::OwnerName;
    Export([&](DelimiterOption& d) {
        ASSERT_EQ(d.RowCount(), dives);
        EXPECT_TRUE(d.FileOpt[0]->isChecked());
        EXPECT_TRUE(d.DelimiterOpt[0]->isChecked());
        for (int row = 0; row < d.RowCount(); ++row) EXPECT_FALSE(d.IsTicked(row));
        d.mnuAll->trigger();
        d.DelimiterOpt[2]->click();   // tab
        d.OKCmd->click();
        // Done, and where the files went.
        EXPECT_EQ(LastMessage(), GetText(207) + "\n" + GetText(6506).arg(QDir::toNativeSeparators(Folder("TXT").path())));
        EXPECT_EQ(LastAsked().style, 64);
        for (int row = 0; row < d.RowCount(); ++row) EXPECT_FALSE(d.IsTicked(row)) << row;
        EXPECT_EQ(DelimiterOption::ExportDelimiter, "\t");

        // DL7: the dives recorded by a model above 6876.
        d.FileOpt[1]->click();
        EXPECT_FALSE(d.Frame2->isEnabled());
        EXPECT_EQ(d.RowCount(), Count("SELECT COUNT(*) FROM DIVEDATA WHERE MODELID > 6876 AND (DATATYPE & 1) <> 0"));
        d.mnuAll->trigger();
        d.OKCmd->click();
        EXPECT_EQ(LastMessage(), GetText(207) + "\n" + GetText(6506).arg(QDir::toNativeSeparators(Folder("ZXU").path())));
    });
    EXPECT_TRUE(DelimiterOption::ExportDelimiter.isEmpty());   // Cancel empties it

    const QStringList texts = Files("TXT");
    ASSERT_EQ(texts.size(), dives);
    auto rs = Globals::LogDB->OpenRecordset(
        "SELECT DIVEID, LIFETIMEDIVENO, MODELSERNO, DATATYPE, MODELID FROM DIVEDATA ORDER BY LIFETIMEDIVENO",
        db::RecordsetType::Snapshot);
    int recorded = 0;
    for (; !rs->IsEOF(); rs->MoveNext()) {
        const QString ltd = rs->Field(1).toString();
        const QString model = Global_Functions::GetModelNameOrText(rs->Field(4));
        const QString name = owner + "_" + ltd + "." + model + "." + rs->Field(2).toString() + ".TXT";
        ASSERT_TRUE(texts.contains(name)) << name.toStdString() << " among " << texts.join(' ').toStdString();
        QFile f(Folder("TXT").filePath(name));
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        const QString text = QString::fromLocal8Bit(f.readAll());
        EXPECT_TRUE(text.startsWith(GetText(375) + ": " + ltd + "\r\n"));
        EXPECT_FALSE(text.contains(QRegularExpression("[^\r]\n"))) << name.toStdString();
        if (rs->Field(3).toInt() != 0) {
            // A recorded dive ends with its profile table, cells between tabs.
            EXPECT_TRUE(text.contains("\r\n" + GetText(224) + "\r\n"));
            const QStringList lines = text.split("\r\n");
            EXPECT_EQ(lines[lines.indexOf(GetText(224)) + 2].count('\t'), 14);
        } else {
            EXPECT_TRUE(text.endsWith("***" + GetText(209) + "***\r\n"));
        }
        if ((rs->Field(3).toInt() & 1) && rs->Field(4).toInt() > 6876) ++recorded;
    }
    const QStringList zxu = Files("ZXU");
    ASSERT_EQ(zxu.size(), recorded);
    for (const QString& name : zxu) {
        QFile f(Folder("ZXU").filePath(name));
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        const dl7check::File file = dl7check::Read(f.readAll());
        EXPECT_TRUE(file.ok()) << name.toStdString() << ": " << file.problems.join('\n').toStdString();
        EXPECT_FALSE(file.samples.empty()) << name.toStdString();
    }
}

TEST_F(ExportDialogTest, SharedLifetimeNumbersCountOnAndNamesAreMadeSafe) {
    // The first three dives share lifetime number 12, the fourth is 13.
    auto ids = Globals::LogDB->OpenRecordset("SELECT DIVEID FROM DIVEDATA ORDER BY LIFETIMEDIVENO",
                                             db::RecordsetType::Snapshot);
    int n = 0;
    for (; !ids->IsEOF() && n < 4; ids->MoveNext(), ++n)
        Globals::LogDB->Execute("UPDATE DIVEDATA SET LIFETIMEDIVENO = ? WHERE DIVEID = ?", {n < 3 ? 12 : 13, ids->Field(0)});
    Globals::LogDB->Execute("UPDATE DIVEDATA SET LIFETIMEDIVENO = LIFETIMEDIVENO + 100 WHERE LIFETIMEDIVENO < 12");
    Globals::OwnerName = "Ann/..Lee";
    QStringList first, second;
    Export([&](DelimiterOption& d) {
        ASSERT_EQ(Ltd(d, 0), "12");
        ASSERT_EQ(Ltd(d, 3), "13");
        // An unticked row between two exported ones does not restart the count.
        for (int row : {0, 2, 3}) d.SetTicked(row, true);
        d.OKCmd->click();
        first = Files("TXT");
        for (int row : {0, 1, 2}) d.SetTicked(row, true);
        d.OKCmd->click();
        second = Files("TXT");
    });
    for (const QString& f : first + second) EXPECT_TRUE(f.startsWith("Ann___Lee_")) << f.toStdString();
    const auto numbers = [](const QStringList& files) {
        QStringList out;
        for (const QString& f : files) out << f.section('.', 0, 0).mid(QString("Ann___Lee_").size());
        return out;
    };
    EXPECT_EQ(numbers(first), QStringList({"12", "12_1", "13"}));
    // The same names again are replaced; the third dive of 12 adds 12_2.
    EXPECT_EQ(numbers(second), QStringList({"12", "12_1", "12_2", "13"}));
}

TEST_F(ExportDialogTest, DiveThatFailsIsNamedAndStaysTicked) {
    // A dive without a date cannot be reported; the others are written all the same.
    const QVariant broken = Globals::LogDB->Scalar("SELECT DIVEID FROM DIVEDATA ORDER BY LIFETIMEDIVENO LIMIT 1 OFFSET 1");
    Globals::LogDB->Execute("UPDATE DIVEDATA SET DIVEDATE = NULL WHERE DIVEID = ?", {broken});
    const int dives = Count("SELECT COUNT(*) FROM DIVEDATA");
    Export([&](DelimiterOption& d) {
        d.mnuAll->trigger();
        d.OKCmd->click();
        EXPECT_TRUE(LastMessage().startsWith(GetText(5700))) << LastMessage().toStdString();
        EXPECT_TRUE(LastMessage().contains(GetText(5701)));
        EXPECT_EQ(LastAsked().style, 48);
        for (int row = 0; row < d.RowCount(); ++row) EXPECT_EQ(d.IsTicked(row), row == 1) << row;
    });
    EXPECT_EQ(Files("TXT").size(), dives - 1);
    for (const QString& f : Folder("TXT").entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot))
        EXPECT_TRUE(f.endsWith(".TXT")) << "left behind: " << f.toStdString();
}

TEST_F(ExportDialogTest, FolderMenusAndADl7ChoiceWithoutDives) {
    Globals::LogDB->Execute("UPDATE DIVEDATA SET MODELID = 6782");
    Export([&](DelimiterOption& d) {
        const int rows = d.RowCount();
        d.mnuTXT->trigger();
        d.mnuZXU->trigger();
        d.SetTicked(0, true);
        // No dive qualifies for DL7: the list empties and OK waits for the text format.
        d.FileOpt[1]->click();
        EXPECT_EQ(d.RowCount(), 0);
        EXPECT_FALSE(d.OKCmd->isEnabled());
        d.FileOpt[0]->click();
        EXPECT_EQ(d.RowCount(), rows);
        EXPECT_TRUE(d.OKCmd->isEnabled());
        EXPECT_FALSE(d.IsTicked(0));
        // OK with nothing ticked writes nothing and says so, not that it is done.
        d.OKCmd->click();
        EXPECT_EQ(LastMessage(), GetText(6827));
    });
    ASSERT_EQ(desktop.desktop.urls.size(), 2u);
    EXPECT_EQ(desktop.desktop.urls[0].toLocalFile(), Folder("TXT").absolutePath());
    EXPECT_EQ(desktop.desktop.urls[1].toLocalFile(), Folder("ZXU").absolutePath());
    EXPECT_TRUE(Files("TXT").isEmpty());
    EXPECT_TRUE(Files("ZXU").isEmpty());
}

TEST_F(ExportDialogTest, AFolderTheDesktopCannotOpenIsNamedToTheDiver) {
    desktop.desktop.answer = false;
    Export([&](DelimiterOption& d) {
        d.mnuTXT->trigger();
        EXPECT_EQ(LastMessage(), GetText(5371) + "\n" + QDir::toNativeSeparators(Folder("TXT").absolutePath()));
        d.mnuZXU->trigger();
        EXPECT_EQ(LastMessage(), GetText(5371) + "\n" + QDir::toNativeSeparators(Folder("ZXU").absolutePath()));
    });
    EXPECT_EQ(desktop.desktop.urls.size(), 2u);
}

// A log of years: the dialog opens on twenty thousand dives and makes the texts (the
// model's name among them) only of the rows it shows; a row far down is made when it
// is read, and its tick is its own.
TEST_F(ExportDialogTest, TwentyThousandDivesOpenMakingOnlyTheRowsShown) {
    const int before = Count("SELECT COUNT(*) FROM DIVEDATA");
    Globals::LogDB->Execute(
        "INSERT INTO DIVEDATA (LIFETIMEDIVENO, DIVEDATE, DIVETIME, DIVENO, MODELID, MODELSERNO, DATATYPE) "
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 20000) "
        "SELECT 100000 + i, '2013/01/01', '10:00', 1, 6877, 512, 1 FROM n");
    Export([&](DelimiterOption& d) {
        d.show();
        d.NewGrid->viewport()->repaint();
        ASSERT_EQ(d.RowCount(), before + 20000);
        EXPECT_GT(d.NewGridModel->MadeRows(), 0);
        EXPECT_LT(d.NewGridModel->MadeRows(), 200);
        const int last = d.RowCount() - 1;
        EXPECT_EQ(Ltd(d, last), "120000");
        EXPECT_EQ(d.RowText(last, DelimiterOption::kModel), Global_Functions::GetModelNameOrText(6877));
        d.SetTicked(last, true);
        EXPECT_TRUE(d.IsTicked(last));
        EXPECT_FALSE(d.IsTicked(last - 1));
        EXPECT_LT(d.NewGridModel->MadeRows(), 200);
    });
}

// The export shows its progress over the dialog; Cancel stops it before the next dive:
// the files written so far are whole and their rows unticked, the others stay ticked
// and have no file, and the diver is told how many of the ticked dives were written.
struct ExportProgress {
    static inline int updates = 0;
    static inline int cancelAt = -1;
    static inline QString label;
    static void Observe(QProgressDialog& d) {
        if (updates == 0) label = d.labelText();
        EXPECT_TRUE(d.isVisible());
        if (updates++ == cancelAt) d.findChild<QPushButton*>()->click();
    }
};

TEST_F(ExportDialogTest, ProgressIsShownAndCancelStopsBeforeTheNextDive) {
    platform::LongWork::SetShowAfter(0);
    platform::LongWork::SetObserver(&ExportProgress::Observe);
    const int dives = Count("SELECT COUNT(*) FROM DIVEDATA");
    ASSERT_GT(dives, 3);
    for (int cancelAt : {0, 2}) {
        SCOPED_TRACE(cancelAt);
        for (const QString& f : Files("TXT")) Folder("TXT").remove(f);
        ExportProgress::updates = 0;
        ExportProgress::cancelAt = cancelAt;
        Export([&](DelimiterOption& d) {
            d.mnuAll->trigger();
            d.OKCmd->click();
            EXPECT_EQ(ExportProgress::label, GetText(6850).arg(0).arg(dives));
            EXPECT_TRUE(LastMessage().startsWith(GetText(6852).arg(cancelAt).arg(dives))) << LastMessage().toStdString();
            EXPECT_FALSE(LastMessage().startsWith(GetText(207)));
            // Files are written in the rows' order: the first cancelAt rows are done.
            for (int row = 0; row < d.RowCount(); ++row) EXPECT_EQ(d.IsTicked(row), row >= cancelAt) << row;
        });
        EXPECT_EQ(Files("TXT").size(), cancelAt);
        for (const QString& f : Folder("TXT").entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot))
            EXPECT_TRUE(f.endsWith(".TXT")) << "left behind: " << f.toStdString();
    }
    platform::LongWork::SetObserver(nullptr);
    platform::LongWork::SetShowAfter(800);
}

// Cancel while the export's own thread writes a DL7 file: that file is finished whole,
// no file after it is begun, and the diver is told how many were exported.
struct CancelWhileWriting {
    static inline std::atomic<int> files{0};
    static inline std::atomic<bool> inWrite{false};
    static inline std::atomic<bool> clicked{false};
    static inline QString path;
    static inline int updates = 0;
    static inline bool absentAtTheClick = false;
    static bool WaitFor(const std::atomic<bool>& flag) {
        for (int i = 0; i < 10000 && !flag; ++i) QThread::msleep(1);
        return flag;
    }
    static void Observe(QProgressDialog& d) {
        // The third update comes once dive 1 was handed to the writer.
        if (updates++ != 2) return;
        EXPECT_TRUE(WaitFor(inWrite)) << "the file of dive 1 was never begun";
        absentAtTheClick = !QFileInfo::exists(path);
        d.findChild<QPushButton*>()->click();
        clicked = true;
    }
};

TEST_F(ExportDialogTest, CancelWhileADl7FileIsWrittenFinishesItAndBeginsNoOther) {
    const int dives = Count("SELECT COUNT(*) FROM DIVEDATA WHERE MODELID > 6876 AND (DATATYPE & 1) <> 0");
    ASSERT_GE(dives, 3);
    CancelWhileWriting::files = 0;
    CancelWhileWriting::inWrite = false;
    CancelWhileWriting::clicked = false;
    CancelWhileWriting::updates = 0;
    platform::LongWork::SetShowAfter(0);
    platform::LongWork::SetObserver(&CancelWhileWriting::Observe);
    exchange::SetDl7FileHookForTests([](const QString& path) {
        if (CancelWhileWriting::files++ != 1) return;
        CancelWhileWriting::path = path;
        CancelWhileWriting::inWrite = true;
        EXPECT_TRUE(CancelWhileWriting::WaitFor(CancelWhileWriting::clicked));
    });
    Export([&](DelimiterOption& d) {
        d.FileOpt[1]->click();
        ASSERT_EQ(d.RowCount(), dives);
        d.mnuAll->trigger();
        d.OKCmd->click();
        EXPECT_TRUE(LastMessage().startsWith(GetText(6852).arg(2).arg(dives))) << LastMessage().toStdString();
        for (int row = 0; row < d.RowCount(); ++row) EXPECT_EQ(d.IsTicked(row), row >= 2) << row;
    });
    exchange::SetDl7FileHookForTests({});
    platform::LongWork::SetObserver(nullptr);
    platform::LongWork::SetShowAfter(800);
    EXPECT_TRUE(CancelWhileWriting::absentAtTheClick);
    EXPECT_EQ(CancelWhileWriting::files, 2);
    ASSERT_EQ(Files("ZXU").size(), 2);
    for (const QString& f : Folder("ZXU").entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot)) {
        EXPECT_TRUE(f.endsWith(".ZXU")) << "left behind: " << f.toStdString();
        QFile file(Folder("ZXU").filePath(f));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const dl7check::File read = dl7check::Read(file.readAll());
        EXPECT_TRUE(read.ok()) << f.toStdString() << ": " << read.problems.join('\n').toStdString();
    }
}

// DL7 files that fail are named in the order of their rows, each with its reason: a
// file whose name a folder holds, then a dive whose trailer cannot be made; the rows
// after them are exported.
TEST_F(ExportDialogTest, Dl7FilesThatFailAreNamedInTheOrderOfTheirRows) {
    const int dives = Count("SELECT COUNT(*) FROM DIVEDATA WHERE MODELID > 6876 AND (DATATYPE & 1) <> 0");
    ASSERT_GE(dives, 3);
    Export([&](DelimiterOption& d) {
        d.FileOpt[1]->click();
        ASSERT_EQ(d.RowCount(), dives);
        const QString blocked = exchange::ExportFileName(exchange::ExportFormat::DL7, Globals::OwnerName,
                                                         Ltd(d, 0).toLongLong(), 0,
                                                         d.RowText(0, DelimiterOption::kModel),
                                                         d.RowText(0, DelimiterOption::kSerialNo));
        ASSERT_TRUE(QDir().mkpath(blocked + "/held"));
        Globals::LogDB->Execute("UPDATE DIVEDATA SET BTIME = 'long' WHERE DIVEID = ?",
                                {d.RowText(1, DelimiterOption::kDiveId).toLongLong()});
        d.mnuAll->trigger();
        d.OKCmd->click();
        const QStringList parts = LastMessage().split("\n");
        ASSERT_GE(parts.size(), 6) << LastMessage().toStdString();
        EXPECT_EQ(parts[0], GetText(5700));
        const auto named = [&](int row) {
            return QStringLiteral("%1 %2, %3: ").arg(GetText(375), Ltd(d, row), d.RowText(row, DelimiterOption::kDate));
        };
        EXPECT_TRUE(parts[2].startsWith(named(0) + GetText(5702) + " ")) << parts[2].toStdString();
        EXPECT_TRUE(parts[2].contains(QDir::toNativeSeparators(blocked))) << parts[2].toStdString();
        EXPECT_EQ(parts[3], named(1) + GetText(5701));
        EXPECT_EQ(parts.mid(4), QStringList({"", GetText(6506).arg(QDir::toNativeSeparators(Folder("ZXU").path()))}));
        for (int row = 0; row < d.RowCount(); ++row) EXPECT_EQ(d.IsTicked(row), row < 2) << row;
    });
    EXPECT_EQ(Files("ZXU").size(), dives - 2);
}

}  // namespace
