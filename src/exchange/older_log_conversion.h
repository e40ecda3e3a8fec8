#pragma once
// Logs written by the earlier releases' database engine, converted into a log of the
// current format when they are opened: every table of the current schema that the
// older file holds is copied, row by row and column by column of the same name, into
// a fresh log made with the current schema; the opening then upgrades and checks it
// as any other log.
#include <QString>

namespace exchange {

class AccessTables;

// Writes the converted log at target (which must not exist), under the current
// password. False with the reason in words; no file is left then.
bool ConvertOlderEngineLog(AccessTables& older, const QString& target, QString* problem);
// The same from the file at source, read by the Access reading program; the reason
// of a failure is then the diver's message.
bool ConvertOlderEngineFile(const QString& source, const QString& target, QString* problem);
// Hands ConvertOlderEngineFile to the log store (the program does this at start).
void InstallOlderEngineConverter();

}  // namespace exchange
