/*
 * Checks the rules between a fetched list and a download: which version is newer, which list
 * records are usable, what addresses and file names a record gives, and how notes and agreement
 * text are shown. JudgeUpdateList turns raw bytes into a record, and that record then feeds
 * DownloadUrl, TargetFileName, NotesFileName and NotesText. Tests that touch CheckerSettings or
 * the code tables run in the fixture, the others need no setup.
 */
#include "checker_fixture.h"
#include "updatechecker/checker_settings.h"
#include "updatechecker/code_tables.h"
#include "updatechecker/update_list.h"
#include "updatechecker/versions.h"

#include <QCryptographicHash>
#include <QUrlQuery>
#include <gtest/gtest.h>
#include <string>

using namespace NimbrelModule;

namespace {

using Settings = checkertest::CheckerTest;

// Numeric parts count as numbers, so 2.0.10 is newer than 2.0.4 although it sorts before it as
// text. A missing part equals 0, and leading zeros or outer spaces change nothing. The 20-digit
// parts are larger than 64 bits hold and must still leave the second part to decide.
TEST(Versions, AreComparedByParts) {
    struct Case {
        const char* ours;
        const char* released;
        bool newer;
    } cases[] = {
        {"2.0.4", "2.0.5", true},   {"2.0.4", "2.0.4", false}, {"2.0.4", "2.0.10", true},
        {"2.0.10", "2.0.4", false}, {"2.0.4", "2.0.3", false}, {"1A.00", "1B.00", true},
        {"1B.00", "1A.00", false},  {"1A.00", "1A.01", true},  {"2.0", "2.0.0", false},
        {"2.0", "2.0.1", true},     {"2.1", "10.0", true},     {"2.0.04", "2.0.4", false},
        {"2.0.4", " 2.0.5 ", true}, {"99999999999999999999.1", "99999999999999999999.2", true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(IsNewer(QString::fromLatin1(c.ours), QString::fromLatin1(c.released)), c.newer)
            << c.ours << " / " << c.released;
}

TEST(UpdateList, AFullRecordGivesItsFieldsAndTheSizeInBytes) {
    const UpdateRecord r = JudgeUpdateList("2.0.5|March 2013|17|notes|2048|more notes");
    ASSERT_EQ(r.verdict, ListVerdict::Usable);
    EXPECT_EQ(r.version, "2.0.5");
    EXPECT_EQ(r.date, "March 2013");
    EXPECT_EQ(r.folder, "17");
    EXPECT_TRUE(r.sizeGiven);
    // The fifth field is in KB: 2048 * 1024 = 2097152.
    EXPECT_EQ(r.expectedSize, 2097152);
    EXPECT_TRUE(r.sha256.isEmpty());

    // Four fields are a list, three are not; a size field that starts with a letter is 0.
    EXPECT_EQ(JudgeUpdateList("2.0.5|d|17|n").verdict, ListVerdict::Usable);
    EXPECT_FALSE(JudgeUpdateList("2.0.5|d|17|n").sizeGiven);
    EXPECT_EQ(JudgeUpdateList("2.0.5|d|17").verdict, ListVerdict::NoList);
    EXPECT_EQ(JudgeUpdateList("").verdict, ListVerdict::NoList);
    EXPECT_EQ(JudgeUpdateList("1B.00|d|9|x|New display\nfonts").expectedSize, 0);
    // The number at the start counts and the text after it is passed over: 12.5 * 1024 = 12800.
    EXPECT_EQ(JudgeUpdateList("1B.00|d|9|x|12.5 KB: notes").expectedSize, 12800);
}

// The version and folder end up in a query and in file names, so a slash, "..", "&", "#", an inner
// space or an empty folder refuses the whole record instead of being repaired. Sizes such as -5
// and 9e12 and a seventh field that is no checksum refuse it too.
TEST(UpdateList, FieldsThatCouldChangeAnAddressOrAFileAreRefused) {
    const std::string hostile[] = {
        "../../.bashrc|d|17|n|1|n",  "/etc/passwd|d|17|n|1|n",   "2.0.5&f=x|d|17|n|1|n", "2.0.5#x|d|17|n|1|n",
        "2.0.5|d|../17|n|1|n",       "2.0.5|d|17/../../x|n|1|n", "2.0.5|d|a&b=c|n|1|n",   "2.0.5|d||n|1|n",
        "2.0 .5|d|17|n|1|n",         "..|d|17|n|1|n",            "2.0.5|d|17|n|9e12|n",   "2.0.5|d|17|n|-5|n",
        "2.0.5|d|17|n|1|n|not-a-sum",
        // two different checksums: which one the file must have cannot be told
        "2.0.5|d|17|n|1|" + std::string(64, 'a') + "|" + std::string(64, 'b'),
    };
    for (const std::string& body : hostile)
        EXPECT_EQ(JudgeUpdateList(QByteArray::fromStdString(body)).verdict, ListVerdict::Refused) << body;
    // Control characters of the date field are dropped, not shown.
    EXPECT_EQ(JudgeUpdateList("2.0.5|May\r\n\x01 2024|17|n").date, "May 2024");
}

TEST_F(Settings, AddressesAndFileNamesOfARelease) {
    // Folder 17, code Tydra102 and version 2.0.5 make the single value f, /17/Tydra102.2.0.5.exe.
    // The spaces around the version in the list must be gone by then, or they would stand in the
    // name.
    const UpdateRecord r = JudgeUpdateList(" 2.0.5 |March 2013|17|notes|2048|more");
    const QUrl software = DownloadUrl(false, "Tydra102", r);
    EXPECT_EQ(software.path(), "/download.php");
    EXPECT_EQ(QUrlQuery(software).queryItemValue("f", QUrl::FullyDecoded), "/17/Tydra102.2.0.5.exe");
    EXPECT_EQ(software.toString().left(software.toString().indexOf("/download")), CheckerSettings::ServerBase());
    const QUrl firmware = DownloadUrl(true, "QVNDM", JudgeUpdateList("1B.00|d|9|n|300"));
    EXPECT_EQ(firmware.path(), "/download2.php");
    EXPECT_EQ(QUrlQuery(firmware).queryItemValue("f", QUrl::FullyDecoded), "/9/QVNDM.1B.00.FWR");

    EXPECT_EQ(TargetFileName(false, "Quarvel Computer Interface 2.x", r), "Quarvel_Computer_Interface_2.x_2.0.5_Setup.exe");
    EXPECT_EQ(TargetFileName(true, "TQ03", JudgeUpdateList("1B.00|d|9|n")), "TQ03.1B.00.FWR");
    EXPECT_EQ(NotesFileName("Quarvel Computer Interface 2.x", r), "Quarvel Computer Interface 2.x.2.0.5.Release.txt");

    EXPECT_EQ(PathInside("/tmp/d", "a.txt"), "/tmp/d/a.txt");
    // Each of these gives an empty path instead of one outside the folder, so a caller has to test
    // for empty before it writes.
    for (const char* bad : {"../a", "x/y", "..", "", "/etc/passwd"}) EXPECT_EQ(PathInside("/tmp/d", bad), "") << bad;
}

TEST(UpdateList, NotesAndAgreementText) {
    // Software notes: field 4 then field 6, LF as CR LF.
    EXPECT_EQ(NotesText(false, JudgeUpdateList("2.0.5|d|17|a\nb|1|c")).toLatin1(), QByteArray("a\r\nb" "c"));
    // For firmware the fifth field is both size and notes, so its leading number stays in the
    // text.
    EXPECT_EQ(NotesText(true, JudgeUpdateList("1B.00|d|9|x|12 new\nfonts")), "12 new\r\nfonts");

    struct Case {
        QByteArray body;
        QString shown;
    } cases[] = {
        {"one\r\ntwo", "one\r\ntwo"},        // two lines
        {"one\r\n\r\ntwo", "one\r\n\r\ntwo"},  // one blank line between them
        {"one\r\n", "one\r\n"},              // one line break at the end
        {"end", "end"},                      // the last letter stays
        {"caf\xe9", QString::fromLatin1("caf\xe9")},
    };
    for (const Case& c : cases) EXPECT_EQ(AgreementText(c.body), c.shown) << c.body.constData();
    EXPECT_EQ(MyStrConv("a\r\nb"), "a\r\n\r\nb");
}

// A code plus 1000 gives a second name for the same entry, as 107 Tydra102 and 1107 Quarvel
// Computer Interface 2.x. The finders ignore case. The language codes that match are whole
// thousands: 6500 and 13000 give an empty text, as do the table codes 113 and 536.
TEST_F(Settings, CodeTablesAndLanguages) {
    EXPECT_EQ(CheckerCodes::Text(107), "Tydra102");
    EXPECT_EQ(CheckerCodes::Text(1107), "Quarvel Computer Interface 2.x");
    EXPECT_EQ(CheckerCodes::Text(524), "QVNDM");
    EXPECT_EQ(CheckerCodes::Text(1524), "TQ03");
    EXPECT_EQ(CheckerCodes::Text(1526), "KAVO1");
    EXPECT_EQ(CheckerCodes::Text(113), "");
    EXPECT_EQ(CheckerCodes::Text(536), "");
    EXPECT_EQ(CheckerCodes::Text(100), CheckerSettings::ServerBase() + "/software/");
    EXPECT_EQ(CheckerCodes::FindFirmware("lmtdq"), 526);
    EXPECT_EQ(CheckerCodes::FindEdition("TYDRA102"), 107);
    EXPECT_EQ(CheckerCodes::ToLanguage(5000), "EN");
    EXPECT_EQ(CheckerCodes::ToLanguage(6000), "GE");
    EXPECT_EQ(CheckerCodes::ToLanguage(12000), "CH");
    EXPECT_EQ(CheckerCodes::ToLanguage(6500), "");
    EXPECT_EQ(CheckerCodes::ToLanguage(13000), "");
}

TEST_F(Settings, OnlyHttpsLeavesThisComputer) {
    EXPECT_TRUE(CheckerSettings::IsAllowedAddress(QUrl("https://update.example.com/software/x.ini")));
    EXPECT_TRUE(CheckerSettings::IsAllowedAddress(QUrl("http://127.0.0.1:8080/x")));
    EXPECT_TRUE(CheckerSettings::IsAllowedAddress(QUrl("http://localhost/x")));
    EXPECT_FALSE(CheckerSettings::IsAllowedAddress(QUrl("http://update.example.com/x")));
    EXPECT_FALSE(CheckerSettings::IsAllowedAddress(QUrl("file:///etc/passwd")));
    EXPECT_FALSE(CheckerSettings::IsAllowedAddress(QUrl("ftp://update.example.com/x")));
}

}  // namespace
