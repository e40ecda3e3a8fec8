#pragma once
// The checker's texts by number. Its own numbers 1 to 46 are rows 5901 to 5946 of the
// suite's language database (5900 + n); the checker opens that database like the dive
// log does and reads the column of the language its command line names.
#include <QString>

namespace NimbrelModule {

// Opens the language database and takes column `column` (1 English ... 8 Chinese).
void OpenCheckerLanguage(int column);
// The checker's text n (1 to 46); "" for a number it does not have.
QString GetCheckerText(int n);

// Messages of the checker's own checks, by their rows in the language database.
enum CheckerMessage {
    kDownloadMismatch = 5908,   // size or checksum of a download wrong
    kSaveFailed = 5924,         // the download could not be saved (%1 the reason)
    kConfirmFirmware = 5932,    // go on: the dive log closes, the firmware updater starts
    kConfirmSoftware = 5933,    // go on: the dive log closes, the folder of the setup opens
    kUpdaterMissing = 5948,     // no firmware updater (%1 the folder of the saved file)
    kCallerStaying = 5949,      // the dive log did not close
    kUncheckable = 5971,        // the list gives neither size nor checksum: nothing is downloaded
    kListRefused = 5972,        // the list names a field that is not allowed
    kTooLarge = 5973,           // the server sent more than the limit (%1 the limit in KB)
    kSizeOnlyFirmware = 6540,   // the list gives no checksum: hand the file to the updater anyway? (No)
    kSizeOnlySoftware = 6541,   // the list gives no checksum: open the folder with the file anyway? (No)
    kServerError = 6542,        // the server answered with an error (%1 the HTTP status)
    kServerCutShort = 6543,     // the server answered, but what it sent was cut short each time
    kRedirectRefused = 6876,    // the server sent the read on to an address that is not allowed (%1)
    kRedirectUnreached = 6877,  // the server sent the read on to an address that could not be reached (%1)
    kRedirectLoop = 6878        // the server sent the read on and on without end
};
QString MessageText(CheckerMessage m);

}  // namespace NimbrelModule
