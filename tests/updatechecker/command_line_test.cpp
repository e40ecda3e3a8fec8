/*
 * Checks what a checker run takes from its command line before it reads anything from a server.
 * The first test calls the parser directly and needs no window or server. The others pass a whole
 * command line to Checker and look at the window it leaves: its texts, its addresses, and whether
 * it has already ended because the product code was not accepted.
 */
#include "checker_fixture.h"

using namespace checkertest;

namespace {

using StartUp = CheckerTest;

TEST(CommandLine, FieldsAndTheirReading) {
    EXPECT_FALSE(NimbrelModule::ParseCommandLine({}).has_value());
    // Five fields are one too few: the caller's title, the sixth, must be there.
    EXPECT_FALSE(NimbrelModule::ParseCommandLine(QString("Tydra102 2.0.4 1 5000 0").split(' ')).has_value());

    // The split keeps empty parts, so the double blank makes a field of its own and pushes the
    // address to field 8, where it is not read.
    auto line = NimbrelModule::ParseCommandLine(
        QString("Tydra102 2.0.4 x 6000.4 abc Quarvel+Computer+Interface  diver@example.com  extra").split(' '));
    ASSERT_TRUE(line);
    EXPECT_EQ(line->ShowNowFlag, 0);   // not a number: a background run
    EXPECT_EQ(line->LanguageCode, 6000);
    EXPECT_EQ(line->CheckMode, 0);     // not a number: software
    EXPECT_EQ(line->CallerTitle, "Quarvel Computer Interface");
    EXPECT_EQ(line->PassOnField, "");  // two blanks: field 7 is the empty one between them

    // Given as a ready list, so the blanks around the address reach the parser, which trims them.
    line = NimbrelModule::ParseCommandLine({"QVNDM", "1A.00", "0", "5000", "1", "T", " diver@example.com ", "x"});
    ASSERT_TRUE(line);
    EXPECT_EQ(line->PassOnField, "diver@example.com");
    EXPECT_TRUE(line->FirmwareMode());

    // A language code goes down to its whole thousand, 12999 to 12000; 13000 is out of range and
    // falls back to 5000.
    EXPECT_EQ(NimbrelModule::ParseCommandLine(QString("T 1 1 13000 0 T").split(' '))->LanguageCode, 5000);
    EXPECT_EQ(NimbrelModule::ParseCommandLine(QString("T 1 1 12999 0 T").split(' '))->LanguageCode, 12000);
    // The column is the thousands less 4, so 12000 gives 8; codes out of range give column 1.
    EXPECT_EQ(NimbrelModule::LanguageColumnOf(5000), 1);
    EXPECT_EQ(NimbrelModule::LanguageColumnOf(12000), 8);
    EXPECT_EQ(NimbrelModule::LanguageColumnOf(13000), 1);
    EXPECT_EQ(NimbrelModule::LanguageColumnOf(0), 1);
}

TEST_F(StartUp, TheSoftwareWelcomePageInEnglish) {
    frm_Nimbrel& w = Checker(kSoftware);
    ASSERT_FALSE(w.IsEnded());
    EXPECT_TRUE(w.isVisible());
    EXPECT_EQ(w.windowTitle(), "Quarvel Computer Interface 2.x " + GetCheckerText(1));
    EXPECT_FALSE(GetCheckerText(1).isEmpty());
    EXPECT_EQ(w.lbWelcome->text(), GetCheckerText(2) + " " + GetCheckerText(25));
    EXPECT_EQ(w.cmdNext->text(), GetCheckerText(18));
    EXPECT_EQ(w.ListURL.toString(), server.base() + "/software/Tydra102.ini");
    EXPECT_FALSE(w.lstProduct->isVisibleTo(&w));
    EXPECT_TRUE(server.requests.isEmpty());  // a shown run waits for Next
}

TEST_F(StartUp, ProductCodesAndTheirTables) {
    struct Case {
        const char* fields;
        // When false, the path and name below are not compared.
        bool runs;
        // The code keeps the spelling it was passed in; firmware paths add the language, GE for
        // 6000 and EN for 5000.
        const char* listPath;
        const char* name;
    } cases[] = {
        {"tydra102 2.0.4 1 5000 0 T", true, "/software/tydra102.ini", "Quarvel Computer Interface 2.x"},
        {"Tydra102beta 2.0.4 1 5000 0 T", true, "/software/Tydra102beta.ini", "Quarvel Computer Interface 2.x"},
        {"Tydra102BETA 2.0.4 1 5000 0 T", false, "", ""},
        {"Nothing 2.0.4 1 5000 0 T", false, "", ""},
        {"QVNDM 2.0.4 1 5000 0 T", false, "", ""},  // a firmware code in software mode
        {"QVNDM 1A.00 1 6000 1 T", true, "/firmware/QVNDM_GE_Released.ini", "TQ03"},
        {"LMTDQ 1A.00 1 5000 1 T", true, "/firmware/LMTDQ_EN_Released.ini", "KAVO1"},
    };
    for (const Case& c : cases) {
        frm_Nimbrel& w = Checker(c.fields);
        EXPECT_EQ(!w.IsEnded(), c.runs) << c.fields;
        // A refused code has ended the run by now, so there is no address to compare.
        if (!c.runs) continue;
        EXPECT_EQ(w.ListURL.path(), c.listPath) << c.fields;
        EXPECT_EQ(w.ProductName, c.name) << c.fields;
    }
    // Firmware mode: the welcome names the model, the notes page is in front.
    frm_Nimbrel& w = Checker("QVNDM 1A.00 1 5000 1 T");
    EXPECT_EQ(w.lbWelcome->text(), GetCheckerText(31) + GetCheckerText(45) + "TQ03. " + GetCheckerText(25));
    EXPECT_EQ(w.AgreementURL.path(), "/firmware/QVNDM_EN_Released.Readme");
    EXPECT_TRUE(w.NotesPageShown);
    // With the notes in front, only the way on to the agreement is open.
    EXPECT_TRUE(w.ReadNextCmd->isEnabled());
    EXPECT_FALSE(w.ReadPrevCmd->isEnabled());
}

}  // namespace
