#pragma once
// The checker's command line: six or seven fields, each its own argument (a field is
// never split again, so a blank inside one cannot move the others).
//   1 product code (an edition of table A, optionally followed by "beta", or a
//     firmware code of table B)   2 the installed version or firmware revision
//   3 show-now flag (1: window at once)   4 language code (5000 English ... 12000; one
//     whose column (code - 5000) \ 1000 + 1 is no language is read as 5000)
//   5 mode (0 software, anything else firmware)   6 the caller's title, "+" for blanks
//   7 optional: the e-mail address handed on to the firmware updater
#include <QString>
#include <QStringList>
#include <optional>

namespace NimbrelModule {

struct CheckerCommandLine {
    QStringList CodeFields;  // the fields as given; element 0 loses a trailing "beta"
    QString ProductCode;     // field 1 unchanged
    QString OurVersion;
    int ShowNowFlag = 0;
    int LanguageCode = 5000;
    int CheckMode = 0;
    QString CallerTitle;     // "+" turned back into blanks
    QString PassOnField;     // trimmed, "" when absent

    bool FirmwareMode() const { return CheckMode != 0; }
    bool BackgroundRun() const { return ShowNowFlag != 1; }
};

// The fields read from args (the program's arguments without its own name); nothing
// when there are fewer than six.
std::optional<CheckerCommandLine> ParseCommandLine(const QStringList& args);

// The product's table row: the first field, a trailing "beta" (exact case) cut off,
// matched without regard to case against table A (software mode) or table B (firmware
// mode). 0 when it is in neither.
int MatchProduct(CheckerCommandLine& line);

// The column of the checker's texts: (code - 5000) \ 1000 + 1, English (1) for a code
// whose column would fall outside 1 to 8.
int LanguageColumnOf(int languageCode);

}  // namespace NimbrelModule
