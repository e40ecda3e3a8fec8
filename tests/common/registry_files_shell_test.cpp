#include "common/registry_files_shell.h"

#include "common/globals.h"
#include "support/fake_clock.h"
#include "support/recording_desktop.h"

#include <QApplication>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QMouseEvent>
#include <QTemporaryDir>
#include <QThread>
#include <cmath>
#include <gtest/gtest.h>

using namespace Global_Functions;
using platform::HKEY_LOCAL_MACHINE;

namespace {

class RegistryRoutines : public ::testing::Test {
protected:
    // Tests share one key and some value names, so a value left by an earlier test could satisfy a
    // later one.
    void SetUp() override { QFile::remove(platform::Registry::FilePath()); }
    // Writes through the platform layer and not through WriteRegistryValue, so the reading tests
    // do not depend on the routine that has its own test. The ASSERT leaves only this helper; the
    // calling test goes on.
    static void Store(const QString& name, const platform::RegistryValue& v) {
        platform::RegistryKey k;
        platform::Registry::CreateKey(HKEY_LOCAL_MACHINE, ProgramKey(), k);
        ASSERT_EQ(platform::Registry::SetValue(k, name, v), platform::ERROR_SUCCESS);
    }
    // If the key cannot be opened, its error code is returned and value stays as it was.
    static qint32 Query(const QString& name, QVariant& value) {
        platform::RegistryKey k;
        const qint32 rc = platform::Registry::OpenKey(HKEY_LOCAL_MACHINE, ProgramKey(), k);
        return rc ? rc : QueryRegistryValue(k, name, value);
    }
};

}  // namespace

TEST_F(RegistryRoutines, ReadRegistryStringByType) {
    Store("Text", platform::RegistryValue::Text("ABC"));
    // The length is given because the last byte is zero; without it the array would end after two
    // bytes.
    Store("Bin", platform::RegistryValue::Binary(QByteArray("\x0a\xff\x00", 3)));
    // Above 2147483647, so the text comes out right only if the number is read as unsigned.
    Store("Num", platform::RegistryValue::Number(4000000000u));
    // 2047 characters are the most that can be read. One more gives "Not Found", the same answer
    // as a missing value, key or root.
    Store("Longest", platform::RegistryValue::Text(QString(2047, 'x')));
    Store("TooLong", platform::RegistryValue::Text(QString(2048, 'x')));
    EXPECT_EQ(ReadRegistryString(HKEY_LOCAL_MACHINE, ProgramKey(), "Text"), "ABC");
    EXPECT_EQ(ReadRegistryString(HKEY_LOCAL_MACHINE, ProgramKey(), "Bin"), "0AFF00");
    EXPECT_EQ(ReadRegistryString(HKEY_LOCAL_MACHINE, ProgramKey(), "Num"), "4000000000");
    EXPECT_EQ(ReadRegistryString(HKEY_LOCAL_MACHINE, ProgramKey(), "Longest").size(), 2047);
    EXPECT_EQ(ReadRegistryString(HKEY_LOCAL_MACHINE, ProgramKey(), "TooLong"), "Not Found");
    EXPECT_EQ(ReadRegistryString(HKEY_LOCAL_MACHINE, ProgramKey(), "Missing"), "Not Found");
    EXPECT_EQ(ReadRegistryString(HKEY_LOCAL_MACHINE, "SOFTWARE\\Nobody", "Text"), "Not Found");
    EXPECT_EQ(ReadRegistryString(platform::HKEY_CURRENT_USER, ProgramKey(), "Text"), "Not Found");
}

TEST_F(RegistryRoutines, QueryRegistryValueGivesTextWithItsNulAndNumbers) {
    Store("Port", platform::RegistryValue::Text("COM3"));
    // All bits set reads as -1 here, because this routine returns signed numbers, while
    // ReadRegistryString prints the unsigned form.
    Store("Num", platform::RegistryValue::Number(0xFFFFFFFFu));
    // Two bytes are read as a number with the low byte first: 0x0A + 0xFF * 256 is 0xFF0A. The
    // five bytes of "Long" do not fit into 32 bits and give ERROR_MORE_DATA.
    Store("Short", platform::RegistryValue::Binary(QByteArray("\x0a\xff", 2)));
    Store("Long", platform::RegistryValue::Binary(QByteArray(5, '\1')));
    QVariant v;
    EXPECT_EQ(Query("Port", v), 0);
    // The closing NUL is part of the returned text, so a caller comparing with plain "COM3" would
    // find no match.
    EXPECT_EQ(v.toString(), QString("COM3") + QChar(0));
    EXPECT_EQ(Query("Num", v), 0);
    EXPECT_EQ(v, QVariant(qint32(-1)));
    EXPECT_EQ(Query("Short", v), 0);
    EXPECT_EQ(v, QVariant(qint32(0xFF0A)));
    // A marker to show that neither failing query writes to its output.
    v = "untouched";
    EXPECT_EQ(Query("Long", v), platform::ERROR_MORE_DATA);
    EXPECT_EQ(Query("Missing", v), platform::ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(v, QVariant("untouched"));
}

TEST_F(RegistryRoutines, WriteRegistryValueWritesTextsAndNumbers) {
    // Type 1 stores text and type 4 a 32-bit number.
    WriteRegistryValue(HKEY_LOCAL_MACHINE, ProgramKey(), "Bookmark", 1, "ON");
    QVariant v;
    EXPECT_EQ(Query("Bookmark", v), 0);
    EXPECT_EQ(v.toString().size(), 3);  // the two letters and the NUL
    EXPECT_EQ(ReadRegistryString(HKEY_LOCAL_MACHINE, ProgramKey(), "Bookmark"), "ON");

    struct Case {
        QVariant in;
        const char* read;
    };
    // Halves go to the even neighbour, so 2.5 is stored as 2 and 3.5 as 4. -1 wraps to 4294967295.
    // "abc" is no number and 5e9 is above the 32-bit range, so nothing is stored for either.
    const Case numbers[] = {{42, "42"}, {2.5, "2"}, {3.5, "4"}, {"17", "17"}, {-1, "4294967295"},
                            {"abc", "Not Found"}, {5e9, "Not Found"}};
    for (const Case& c : numbers) {
        WriteRegistryValue(HKEY_LOCAL_MACHINE, ProgramKey(), "N", 4, c.in);
        EXPECT_EQ(ReadRegistryString(HKEY_LOCAL_MACHINE, ProgramKey(), "N"), c.read) << c.in.toString().toStdString();
        WriteRegistryValue(HKEY_LOCAL_MACHINE, ProgramKey(), "N", 1, "");
        // Removes N before the next case; otherwise the inputs that store nothing would find a
        // leftover value in place of "Not Found".
        QFile::remove(platform::Registry::FilePath());
    }
    // Another type writes text; an empty text stays a value.
    WriteRegistryValue(HKEY_LOCAL_MACHINE, "SOFTWARE\\New\\Key", "X", 3, 12);
    // Nothing created this key beforehand: writing a value creates it.
    EXPECT_EQ(ReadRegistryString(HKEY_LOCAL_MACHINE, "SOFTWARE\\New\\Key", "X"), "12");
    WriteRegistryValue(HKEY_LOCAL_MACHINE, ProgramKey(), "E", 1, "");
    // Empty and not "Not Found", so a caller can tell an empty value from a missing one.
    EXPECT_EQ(ReadRegistryString(HKEY_LOCAL_MACHINE, ProgramKey(), "E"), "");
}

TEST(SystemName, CountsAsTheNtLine) { EXPECT_EQ(GetWindowsVersionName(), "WindowsNT"); }

TEST(FilesAndPaths, FileExistsOnlyForRegularFiles) {
    QTemporaryDir dir;
    // Both files stay empty, so existing does not depend on having content, and a leading dot does
    // not hide a file.
    for (const char* name : {"a.dlg", ".hidden"}) {
        QFile f(dir.filePath(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    EXPECT_TRUE(FileExists(dir.filePath("a.dlg")));
    EXPECT_TRUE(FileExists(dir.filePath(".hidden")));
    EXPECT_FALSE(FileExists(dir.path()));
    EXPECT_FALSE(FileExists(dir.filePath("b.dlg")));
    EXPECT_FALSE(FileExists(""));
}

TEST(FilesAndPaths, DirectoryOfPathAndLeftOfLast) {
    // The result is the text before the last separator, without it. "/a.dlg" and "a.dlg" both give
    // an empty text, so a file in the root looks like a bare name.
    const std::pair<const char*, const char*> dirs[] = {
        {"C:\\Logs\\a.dlg", "C:\\Logs"}, {"/home/d/Logs/a.dlg", "/home/d/Logs"}, {"/home/d\\x/a", "/home/d\\x"},
        {"/a.dlg", ""},                  {"a.dlg", ""},                         {"/home/d/", "/home/d"}};
    for (auto [in, out] : dirs) EXPECT_EQ(GetDirectoryOfPath(in), out) << in;

    // The last argument decides what happens when the mark is not found: 0 returns the whole text,
    // 1 an empty one. The third chooses the comparison: with 0 only the capital X of "aXbxc"
    // matches, giving "a"; with 1 the later x matches too, giving "aXb".
    EXPECT_EQ(LeftOfLast("C:\\Data\\x.dat", "\\", 0, 0), "C:\\Data");
    EXPECT_EQ(LeftOfLast("x.dat", "\\", 0, 0), "x.dat");
    EXPECT_EQ(LeftOfLast("x.dat", "\\", 0, 1), "");
    EXPECT_EQ(LeftOfLast("aXbxc", "X", 0, 1), "a");
    EXPECT_EQ(LeftOfLast("aXbxc", "X", 1, 1), "aXb");
    EXPECT_EQ(LeftOfLast("/data/raw/d.bin", "/", 0, 0), "/data/raw");
}

TEST(Wait, SleepsOnTheMonotonicClockAcrossMidnight) {
    testsupport::FakeClockScope fake;
    // 200 ms before midnight, so the one-second wait ends on the next day, where the time of day
    // is smaller than at the start.
    fake.clock.SetNow(QDateTime(QDate(2024, 6, 1), QTime(23, 59, 59, 800)));
    const qint64 start = fake.clock.MonotonicMs();
    WaitSeconds(1.0);
    // Together the two limits allow only 1001 ms: the wait must go past the full second, but by no
    // more than one tick.
    EXPECT_GT(fake.clock.MonotonicMs() - start, 1000);
    EXPECT_LE(fake.clock.MonotonicMs() - start, 1001);
    EXPECT_EQ(fake.clock.SleepCalls(), 1);  // one sleep, no polling

    const qint64 mid = fake.clock.MonotonicMs();
    WaitSeconds(0.0005);
    // Half a millisecond still sleeps for one whole millisecond.
    EXPECT_EQ(fake.clock.MonotonicMs() - mid, 1);
    WaitSeconds(-1);
    WaitSeconds(std::nan(""));
    // Still 1, so the negative and the NaN wait did not sleep at all.
    EXPECT_EQ(fake.clock.MonotonicMs() - mid, 1);
}

namespace {

// Counts the context-menu requests and right-button presses it is given.
class CountingEdit : public QLineEdit {
public:
    int menus = 0;
    int presses = 0;

protected:
    // The base class is not called, so no real menu opens and holds up the test.
    void contextMenuEvent(QContextMenuEvent*) override { ++menus; }
    void mousePressEvent(QMouseEvent*) override { ++presses; }
};

// Counts only the requests that reach the combo itself; its line edit has a counter of its own.
class CountingCombo : public QComboBox {
public:
    int menus = 0;

protected:
    void contextMenuEvent(QContextMenuEvent*) override { ++menus; }
};

}  // namespace

TEST(ContextMenu, SwallowedOnTheControlAndItsChildrenButClicksGetThrough) {
    CountingCombo combo;
    combo.setEditable(true);
    NoContextMenu(&combo);
    // The combo takes ownership in setLineEdit, so the test does not delete it.
    auto* later = new CountingEdit;
    combo.setLineEdit(later);  // a child added after the filter was installed

    // sendEvent delivers at once and does not take ownership, so one event on the stack serves all
    // the calls.
    QContextMenuEvent menu(QContextMenuEvent::Mouse, QPoint(2, 2), QPoint(2, 2));
    QApplication::sendEvent(&combo, &menu);
    QApplication::sendEvent(later, &menu);
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(2, 2), QPointF(2, 2), Qt::RightButton, Qt::RightButton,
                      Qt::NoModifier);
    QApplication::sendEvent(later, &press);
    EXPECT_EQ(combo.menus, 0);
    EXPECT_EQ(later->menus, 0);
    EXPECT_EQ(later->presses, 1);

    // The same event on an edit without the filter is counted, which shows that the zeros above
    // come from the filter.
    CountingEdit plain;
    QApplication::sendEvent(&plain, &menu);
    EXPECT_EQ(plain.menus, 1);
}

namespace {

class ShellOpenTest : public ::testing::Test {
protected:
    void SetUp() override { Globals::CurrentError = {}; }
    // Returns the full path. The file is closed first, so the content is on disk before ShellOpen
    // looks at it. EXPECT is used because ASSERT cannot stand in a function that returns a value.
    QString Make(const QString& name, const QByteArray& content, bool executable) const {
        QFile f(dir.filePath(name));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(content);
        f.close();
        if (executable) f.setPermissions(f.permissions() | QFileDevice::ExeOwner);
        return f.fileName();
    }
    static void ExpectError(qint32 number, const char* message) {
        EXPECT_EQ(Globals::CurrentError.number, number);
        EXPECT_EQ(Globals::CurrentError.description, message);
        EXPECT_TRUE(Globals::CurrentError.source.endsWith(".GShell"));
    }
    QTemporaryDir dir;
};

}  // namespace

TEST_F(ShellOpenTest, FailuresRecordTheirErrorAndOpenNothing) {
    testsupport::DesktopScope desktop;
    // The error depends on how much of the path exists: 53 when only the file is missing, 76 when
    // its folder is missing too.
    EXPECT_FALSE(ShellExFunctions::ShellOpen(dir.filePath("missing.jpg"), "", "", "open"));
    ExpectError(53, "File not found");
    EXPECT_FALSE(ShellExFunctions::ShellOpen(dir.filePath("no/such/folder/a.jpg"), "", "", "open"));
    ExpectError(76, "Path not found");
    EXPECT_FALSE(ShellExFunctions::ShellOpen("Nimbrel", "1 2", "", "open"));  // no search of PATH or here
    ExpectError(53, "File not found");
    const QString doc = Make("a.txt", "x", false);
    EXPECT_FALSE(ShellExFunctions::ShellOpen(doc, "", "", "print"));
    ExpectError(-2147220456 + 31, "No application is associated with this file type.");
    EXPECT_FALSE(ShellExFunctions::ShellOpen("javascript:alert(1)", "", "", "open"));
    // None of the five calls above, including the one with the script address, got as far as the
    // desktop or started a program.
    EXPECT_TRUE(desktop.desktop.urls.empty());
    EXPECT_TRUE(desktop.desktop.started.empty());

    desktop.desktop.answer = false;  // the desktop has nothing that opens it
    // The print call above left the same error number and text, so without this reset the last
    // check could pass on the old error.
    Globals::CurrentError = {};
    EXPECT_FALSE(ShellExFunctions::ShellOpen(doc, "", "", "open"));
    ExpectError(-2147220456 + 31, "No application is associated with this file type.");
}

TEST_F(ShellOpenTest, DocumentsFoldersAndAddressesGoToTheDesktop) {
    testsupport::DesktopScope desktop;
    const QString photo = Make("p.jpg", "\xff\xd8", true);  // executable bit, as on a memory card
    EXPECT_TRUE(ShellExFunctions::ShellOpen(photo, "ignored", "", "open"));
    // A relative name is resolved against the given folder, and an empty verb opens as "open"
    // does: the address recorded is the same as for the full path.
    EXPECT_TRUE(ShellExFunctions::ShellOpen("p.jpg", "", dir.path(), ""));
    EXPECT_TRUE(ShellExFunctions::ShellOpen(dir.path(), "", "", "explore"));
    EXPECT_TRUE(ShellExFunctions::ShellOpen("https://example.org/maps?q=Blue Hole&x=1", "", "", "open"));
    ASSERT_EQ(desktop.desktop.urls.size(), 4u);
    EXPECT_EQ(desktop.desktop.urls[0], QUrl::fromLocalFile(photo));
    EXPECT_EQ(desktop.desktop.urls[1], QUrl::fromLocalFile(photo));
    EXPECT_EQ(desktop.desktop.urls[2], QUrl::fromLocalFile(dir.path()));
    EXPECT_EQ(desktop.desktop.urls[3].host(), "example.org");
    EXPECT_TRUE(desktop.desktop.started.empty());
    EXPECT_EQ(Globals::CurrentError.number, 0);
}

TEST_F(ShellOpenTest, ProgramsGetTheirArgumentsAsAListWithoutAShell) {
    const QString out = dir.filePath("args.txt");
    // The script writes to args.tmp and renames it when done, so args.txt is complete as soon as
    // it exists. Both names are relative and land in dir only because dir.path() is passed as the
    // working folder.
    const QString script = Make("show_args", "#!/bin/sh\nfor a in \"$@\"; do printf '[%s]\\n' \"$a\"; done > args.tmp\n"
                                             "mv args.tmp args.txt\n",
                                true);
    // Only blanks split and only double quotes group. $(touch pwned) therefore becomes the two
    // arguments "$(touch" and "pwned)", the empty quotes give an empty argument, and the single
    // quote is an ordinary character.
    EXPECT_TRUE(ShellExFunctions::ShellOpen(script, R"(Tydra102 "a b" c;touch${IFS}pwned $(touch pwned) "" 'q)", dir.path(), "open"));
    // The script runs on its own after the call, so the test looks for its file every 20 ms, for
    // 10 seconds at most.
    for (int i = 0; i < 500 && !QFile::exists(out); ++i) QThread::msleep(20);
    QFile f(out);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(QString(f.readAll()), "[Tydra102]\n[a b]\n[c;touch${IFS}pwned]\n[$(touch]\n[pwned)]\n[]\n['q]\n");
    EXPECT_FALSE(QFile::exists(dir.filePath("pwned")));
}

TEST(ShellParameters, SplitAtBlanksWithQuotesGrouping) {
    // A run of blanks or tabs counts as one split. Quotes may open inside a word, so pre"mid
    // dle"post is the single argument "premid dlepost". Empty quotes give an empty argument, while
    // an empty text gives none at all.
    const std::pair<const char*, QStringList> cases[] = {
        {"Tydra102 2.0.4 1 5000 0 Quarvel+Computer+Interface",
         {"Tydra102", "2.0.4", "1", "5000", "0", "Quarvel+Computer+Interface"}},
        {"  a\t\tb  ", {"a", "b"}},
        {R"("/home/me/My Photos/a.jpg" x)", {"/home/me/My Photos/a.jpg", "x"}},
        {R"(pre"mid dle"post "")", {"premid dlepost", ""}},
        {"", {}},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(ShellExFunctions::SplitParameters(in), out) << in;
}

TEST(ShellParameters, ErrorNumbersOfShellResults) {
    struct Case {
        int result;
        qint32 number;
    };
    // Several results share one error number: 0 and 8 give 7, 5 and 26 give 75, 29 and 30 give
    // 285. The mapping therefore cannot be reversed.
    const Case cases[] = {{0, 7}, {2, 53}, {3, 76}, {5, 75}, {8, 7}, {11, -2147220445}, {26, 75},
                          {28, 286}, {29, 285}, {30, 285}, {32, 48}, {17, -2147220439}};
    for (const Case& c : cases) EXPECT_EQ(ShellExFunctions::ShellErrorOf(c.result).number, c.number) << c.result;
    EXPECT_EQ(ShellExFunctions::ShellErrorOf(17).message,
              "An error occurred occurred whilst trying to open or print the selected file.");
}
