#pragma once
// The checker's built-in code tables: the editions it knows (table A), the firmware
// codes of dive computer models (table B) and the addresses on the update server. The
// server's base address is a setting; the paths behind it are fixed.
#include <QString>
#include <QUrl>

namespace CheckerCodes {

// The built-in text of entry n: 100 and 500 (the list folders), 101-112 and 501-535
// (the codes), 1101-1112 and 1501-1535 (product titles and model names), 15000 and
// 15001 (the download addresses). "" for every other number.
QString Text(int n);

// The row n of table A (101-112) or table B (501-535) whose code equals code without
// regard to case; 0 when none does. Codes are compared in rising order.
int FindEdition(const QString& code);
int FindFirmware(const QString& code);

// The two-letter language of firmware addresses: "EN" for 5000 ... "CH" for 12000,
// "" for any other code.
QString ToLanguage(int languageCode);

}  // namespace CheckerCodes
