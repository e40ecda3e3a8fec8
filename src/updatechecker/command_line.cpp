#include "updatechecker/command_line.h"

#include "common/vb_runtime.h"
#include "updatechecker/code_tables.h"

#include <cmath>

namespace NimbrelModule {
namespace {

// The leading number of a field as a whole number; 0 when there is none or it does not
// fit a 32-bit number.
int LeadingWhole(const QString& field) {
    const double v = Runtime::RoundHalfEven(Runtime::Val(field));
    if (!std::isfinite(v) || v > 2147483647.0 || v < -2147483648.0) return 0;
    return int(v);
}

}  // namespace

std::optional<CheckerCommandLine> ParseCommandLine(const QStringList& args) {
    if (args.size() < 6) return std::nullopt;
    CheckerCommandLine line;
    line.CodeFields = args.mid(0, 7);
    line.ProductCode = args[0];
    line.OurVersion = args[1];
    line.ShowNowFlag = LeadingWhole(args[2]);
    // A code of no language of the database is English, in the texts, in the firmware
    // addresses and in what the firmware updater is given.
    line.LanguageCode = (LanguageColumnOf(LeadingWhole(args[3])) + 4) * 1000;
    line.CheckMode = LeadingWhole(args[4]);
    line.CallerTitle = QString(args[5]).replace(u'+', u' ');
    line.PassOnField = args.size() > 6 ? args[6].trimmed() : QString();
    return line;
}

int MatchProduct(CheckerCommandLine& line) {
    QString& code = line.CodeFields[0];
    if (code.endsWith(QLatin1String("beta"))) code.chop(4);
    return line.FirmwareMode() ? CheckerCodes::FindFirmware(code) : CheckerCodes::FindEdition(code);
}

int LanguageColumnOf(int languageCode) {
    const int column = (languageCode - 5000) / 1000 + 1;
    return column >= 1 && column <= 8 ? column : 1;
}

}  // namespace NimbrelModule
