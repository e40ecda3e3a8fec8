// The Import command of the real main window on the shipped sample log.
#include "common/file_cipher.h"
#include "exchange/import_data_frm.h"
#include "mainwindow/journeys_fixture.h"
#include "navigation/dive_cursor.h"
#include "platform/db.h"

#include <QFile>

namespace {

using journeys::JourneyTest;
using Global_Functions::GetText;

class ImportJourney : public JourneyTest {
protected:
    int Dives() { return Count("SELECT COUNT(*) FROM DIVEDATA"); }
    QString Write(const QString& name, const QByteArray& bytes) {
        const QString path = root.path() + "/" + name;
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        return path;
    }
};

TEST_F(ImportJourney, ADl7FileAddsItsDiveToTheOpenLogAndTheCursor) {
    const int before = Dives();
    const QString file = Write("one.zxu",
                               "FSH|^~<>{}|x^^|ZXU|20240601120000|\r\n"
                               "ZRH|^~<>{}|ZZ9|42|MSWG|ThM|C|bar|L|\r\n"
                               "ZDH|1|1|I|Q2S|199901021000|20||\r\n"
                               "ZDP{\r\n|0|0|1|\r\n|1.00|10.0||||||20||200|\r\n|2.00|0.0||||||21||150|\r\nZDP}\r\n"
                               "ZDT|1|1|10.0|199901021002|20|50|\r\n");
    Text(file);          // the file dialog
    Text("Sim model");   // the new device's model
    Text("Sim maker");   // and maker
    Click("Import");
    Settle();
    EXPECT_EQ(Dives(), before + 1);
    // Renumbered: a dive of 1999 comes first in the log.
    EXPECT_EQ(Count("SELECT LIFETIMEDIVENO FROM DIVEDATA WHERE DIVEDATE = '1999/01/02'"),
              Count("SELECT MIN(LIFETIMEDIVENO) FROM DIVEDATA"));
    EXPECT_EQ(Count("SELECT COUNT(*) FROM DIVEDETAILS WHERE DIVEID = (SELECT DIVEID FROM DIVEDATA WHERE DIVEDATE = "
                    "'1999/01/02') AND NEWSPSI IN (2900, 2180)"),
              2);
    ASSERT_NE(MDI_Module::DiveListRS(), nullptr);
    EXPECT_EQ(MDI_Module::DiveListRS()->RecordCount(), before + 1);
    EXPECT_EQ(LastAsked().text, GetText(365));

    // The same file again adds nothing and asks nothing about the device.
    dialogs.dialogs.clear();
    Text(file);
    Click("Import");
    EXPECT_EQ(Dives(), before + 1);
    for (const auto& a : dialogs.dialogs.asked()) EXPECT_NE(a.request.kind, platform::DialogKind::Input);
}

TEST_F(ImportJourney, AnotherLogMergesOnceAndTheChosenFileKeepsItsBytes) {
    const int before = Dives();
    ASSERT_GT(before, 0);
    // Another log: the sample log with its dives moved to other days.
    const QString plain = root.path() + "/other.db";
    {
        auto other = Decipher(SampleLog());
        other->Execute("UPDATE DIVEDATA SET DIVEDATE = '1998/' || substr(DIVEDATE, 6)");
        other->Close();
        QFile::remove(plain);
        QFile::copy(root.path() + "/deciphered.db", plain);
    }
    const QString file = root.path() + "/Other.DLG";
    Global_Functions::CipherFile(plain, file, Globals::FileKeyText);
    const QByteArray bytes = ReadAll(file);

    Text(file);
    dialogs.dialogs.Then({2, true, {}, {}});  // Close
    Click("Import");
    Settle();
    EXPECT_EQ(Dives(), 2 * before);
    EXPECT_EQ(ReadAll(file), bytes);
    EXPECT_EQ(MDI_Module::DiveListRS()->RecordCount(), 2 * before);
    // No copy is left beside the chosen file or in the system folder.
    EXPECT_FALSE(QFileInfo::exists(file + ".import"));

    Text(file);
    dialogs.dialogs.Then({2, true, {}, {}});
    Click("Import");
    EXPECT_EQ(Dives(), 2 * before);
}

TEST_F(ImportJourney, CancellingTheFileChoiceOrAnUnknownExtensionChangesNothing) {
    const int before = Dives();
    Cancel();
    Click("Import");
    EXPECT_FALSE(MDI_Module::Nav().IsBusy);
    const QString odd = Write("reef.dlg.bak", "x");
    Text(odd);
    dialogs.dialogs.Then({1, true, {}, {}});  // Cancel: the timer runs the cancel
    Click("Import");
    EXPECT_EQ(Dives(), before);
    // A .dlg that is no log at all.
    Text(Write("junk.dlg", QByteArray(4096, 'j')));
    Click("Import");
    EXPECT_EQ(Dives(), before);
    EXPECT_EQ(dialogs.dialogs.asked().back().request.kind, platform::DialogKind::Form);
}

}  // namespace
