#pragma once
// The program's built-in text table: fixed texts by entry number that do not depend
// on the language. The cipher key text (9999) and the two database passwords (10000,
// 20001) are settings: their shipped defaults lie in the data file secrets.ini, group
// [Secrets], names FileKeyText, OldDBPassword and DBPassword; the same group in the
// user's settings file (Tydra2.ini) overrides them. Never log or show these values.
#include <QString>

namespace BuiltIn {

// The entry's text; "" for an entry the table does not hold (or a secret that is
// neither shipped nor set).
QString Text(int n);

}  // namespace BuiltIn

namespace Global_Functions {

// Loads entries 9999, 10000 and 20001 into Globals::FileKeyText, OldDBPassword and
// DBPassword. False when any of them is empty (the shipped data file is missing and
// the settings do not give it).
bool LoadBuiltInSecrets();

}  // namespace Global_Functions
