#pragma once
// Diver journeys through the real main window with the real views of the program: the
// window starts on a copy of the shipped sample log, the diver types into the Dive
// view and leaves it by one of its ways out, and the test then reads the log back and
// compares it, table by table, with what it held before.
#include "main_window_fixture.h"

#include "common/texts.h"
#include "mainwindow/program_views.h"
#include "navigation/dive_records.h"
#include "navigation/view_form.h"

#include <QApplication>
#include <QFile>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <functional>
#include <map>
#include <set>

namespace journeys {

using logstore::LogStore;
using mainwindowtest::MainWindowTest;

// A log's content: table -> rowid -> column -> value.
using Row = std::map<QString, QVariant>;
using Table = std::map<qint64, Row>;
using Content = std::map<QString, Table>;

inline Content ReadContent(db::Database& d) {
    Content out;
    QStringList tables;
    {
        auto rs = d.OpenRecordset(
            QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite_%'"),
            db::RecordsetType::Snapshot);
        for (; !rs->IsEOF(); rs->MoveNext()) tables << rs->Field(0).toString();
    }
    for (const QString& t : tables) {
        Table& table = out[t];
        auto rs = d.OpenRecordset(QStringLiteral("SELECT _rowid_ AS ROWID__, * FROM \"%1\"").arg(t),
                                  db::RecordsetType::Snapshot);
        for (; !rs->IsEOF(); rs->MoveNext()) {
            Row row;
            for (int i = 1; i < rs->FieldCount(); ++i) row[rs->FieldName(i)] = rs->Field(i);
            table[rs->Field(0).toLongLong()] = row;
        }
    }
    return out;
}

inline QString Printed(const QVariant& v) { return v.isNull() ? QStringLiteral("NULL") : v.toString(); }

// Same value as stored: numbers by value (an integer column may come back as 45 or
// 45.0), texts exactly, null only as null.
inline bool Same(const QVariant& a, const QVariant& b) {
    if (a.isNull() || b.isNull()) return a.isNull() && b.isNull();
    bool okA = false, okB = false;
    const double x = a.toDouble(&okA), y = b.toDouble(&okB);
    if (okA && okB && a.typeId() != QMetaType::QString && b.typeId() != QMetaType::QString) return x == y;
    return a.toString() == b.toString();
}

// Every difference between two contents, one line each; columns named in `ignored`
// ("TABLE.COLUMN") are not compared.
inline QStringList Differences(const Content& expected, const Content& actual, const std::set<QString>& ignored = {}) {
    QStringList out;
    for (const auto& [name, table] : expected) {
        const auto it = actual.find(name);
        if (it == actual.end()) {
            out << name + QStringLiteral(" is missing");
            continue;
        }
        for (const auto& [rowid, row] : table) {
            const auto r = it->second.find(rowid);
            if (r == it->second.end()) {
                out << QStringLiteral("%1 row %2 is missing").arg(name).arg(rowid);
                continue;
            }
            for (const auto& [column, value] : row) {
                if (ignored.count(name + u'.' + column)) continue;
                const auto c = r->second.find(column);
                const QVariant now = c == r->second.end() ? QVariant() : c->second;
                if (!Same(value, now))
                    out << QStringLiteral("%1 row %2 %3: %4 became %5").arg(name).arg(rowid).arg(column, Printed(value), Printed(now));
            }
        }
        for (const auto& [rowid, row] : it->second)
            if (!table.count(rowid)) out << QStringLiteral("%1 row %2 was added").arg(name).arg(rowid);
    }
    for (const auto& [name, table] : actual)
        if (!expected.count(name)) out << name + QStringLiteral(" was added");
    return out;
}

// The rowid of the DIVEDATA row of that dive.
inline qint64 DiveRow(const Content& c, const QVariant& diveId) {
    for (const auto& [rowid, row] : c.at(QStringLiteral("DIVEDATA")))
        if (Same(row.at(QStringLiteral("DIVEID")), diveId)) return rowid;
    return -1;
}

// Removes every row of the dive from the per-dive tables.
inline void RemoveDive(Content& c, const QVariant& diveId) {
    for (const QString& t : MDI_Module::PerDiveTables()) {
        auto it = c.find(t);
        if (it == c.end()) continue;
        for (auto r = it->second.begin(); r != it->second.end();) {
            const auto id = r->second.find(QStringLiteral("DIVEID"));
            if (id != r->second.end() && Same(id->second, diveId))
                r = it->second.erase(r);
            else
                ++r;
        }
    }
}

class JourneyTest : public MainWindowTest {
protected:
    void SetUp() override {
        MainWindowTest::SetUp();
        // The real views' own start: the Personal view opens with the log.
        ASSERT_TRUE(StartFrame(tydra::ProgramViews()));
        ASSERT_TRUE(LogStore::Instance().LogIsOpen);
        Settle();
    }

    // The events that the real program would run before the diver's next action.
    static void Settle() { QApplication::processEvents(); }

    navigation::ViewForm* Shown() const { return frame->CurrentViewForm(); }
    int ShownView() const { return Shown() ? Shown()->ViewNumber() : 0; }

    // The DIVEID of the dive with that lifetime number.
    static int DiveIdOf(int lifetimeNo) {
        return Globals::LogDB->Scalar(QStringLiteral("SELECT DIVEID FROM DIVEDATA WHERE LIFETIMEDIVENO = ?"), {lifetimeNo})
            .toInt();
    }

    // Opens the Dive view and moves to the dive with that lifetime number (nothing is
    // edited on the way, so nothing is asked).
    void ShowDive(int lifetimeNo) {
        View(QStringLiteral("Dive"));
        ASSERT_EQ(ShownView(), navigation::kDive);
        Click(QStringLiteral("FirstDive"));
        for (int guard = 0; guard < 50 && MDI_Module::Nav().CurrentDiveID != DiveIdOf(lifetimeNo); ++guard)
            Click(QStringLiteral("NextDive"));
        ASSERT_EQ(MDI_Module::Nav().CurrentDiveID, DiveIdOf(lifetimeNo));
        ASSERT_EQ(ShownView(), navigation::kDive);
        Settle();
    }

    template <class W>
    W* Find(const QString& name) const {
        W* w = Shown() ? Shown()->findChild<W*>(name) : nullptr;
        EXPECT_NE(w, nullptr) << name.toStdString();
        return w;
    }

    static void Key(QWidget* w, int key, const QString& text) {
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
        QApplication::sendEvent(w, &press);
        QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, text);
        QApplication::sendEvent(w, &release);
    }

    // Types into a box of the view shown the way the keyboard does, then leaves the
    // box. "Memo" is the memo; a text starting with "paste:" is pasted.
    void Type(const QString& box, const QString& text) {
        if (box == QLatin1String("MemoTxt")) {
            auto* memo = Find<QPlainTextEdit>(box);
            if (!memo) return;
            Key(memo, Qt::Key_Shift, QString());
            memo->setPlainText(text);
            return;
        }
        auto* edit = Find<QLineEdit>(box);
        if (!edit) return;
        QFocusEvent in(QEvent::FocusIn, Qt::TabFocusReason);
        QApplication::sendEvent(edit, &in);
        edit->selectAll();
        if (text.startsWith(QLatin1String("paste:"))) {
            // Pasted, and the box keeps the focus: the diver goes straight to a tool of
            // the command bar, which takes no focus, so only the change check sees it.
            Key(edit, Qt::Key_Shift, QString());
            edit->insert(text.mid(6));
            return;
        }
        for (QChar c : text) Key(edit, c.toUpper().unicode(), QString(c));
        QFocusEvent out(QEvent::FocusOut, Qt::TabFocusReason);
        QApplication::sendEvent(edit, &out);
    }

    // The sample log as stored now: a working copy left beside it (the log was
    // replaced by another one without being written back) holds the session; else the
    // log file holds it.
    std::unique_ptr<db::Database> StoredSample() {
        const QString copy = LogStore::WorkingCopyFor(SampleLog());
        if (!LogStore::Instance().LogIsOpen || LogStore::Instance().WorkingCopyPath != copy) {
            if (QFileInfo::exists(copy)) {
                const QString plain = root.path() + "/session.db";
                QFile::remove(plain);
                QFile::copy(copy, plain);
                return db::Database::Open(plain, ";PWD=" + Globals::DBPassword);
            }
        }
        return Decipher(SampleLog());
    }

    // Ends the program by its Exit command without a backup.
    void ExitProgram() {
        No();   // no backup
        Click(QStringLiteral("Exit"));
        Settle();
        ASSERT_TRUE(frame->IsEnded()) << Asked().join(" | ").toStdString();
    }

    // Texts asked since `from`.
    QStringList AskedSince(size_t from) const {
        QStringList out;
        const auto& all = dialogs.dialogs.asked();
        for (size_t i = from; i < all.size(); ++i) out << all[i].request.text;
        return out;
    }
    size_t AskedCount() const { return dialogs.dialogs.asked().size(); }

    // A file of the test's own folder with those bytes; its path.
    QString WriteFile(const QString& name, const QByteArray& bytes) {
        const QString path = root.path() + "/" + name;
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        return path;
    }
};

}  // namespace journeys
