#pragma once
// The countries the diver picks from come from the model template's COUNTRY table,
// read afresh at each call through a private deciphered copy of the template that is
// removed before the call returns.
#include <QStringList>

namespace Registers {

// The country names in the database's text order (case ignored). A missing or
// unreadable template, or one without the table, gives the names read so far
// (usually none) and shows nothing.
QStringList LoadCountries();

}  // namespace Registers
