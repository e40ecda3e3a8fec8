#pragma once
// The updater's built-in table of the dive computer models it knows, and the
// identification of a woken dive computer against the firmware file.
#include <QString>
#include <vector>

namespace firmwareloader {

struct UpdaterModel {
    const char* text;        // the row as the table holds it: code|name|[memory|]model ID|revision
    int profileFirstPage;    // the second table's value (read as hexadecimal)
    int profileEndMargin;    // the third table's value (read as hexadecimal)
};

// The 28 rows in table order.
const std::vector<UpdaterModel>& UpdaterModels();
// Row i (1 to 28) of the table's text, "" outside.
QString UpdaterModelText(int i);

// The first row (1 to 28) whose text contains code without regard to case; 0 for none.
int FindModelRow(const QString& code);
// The model ID of row i (the field after the memory field; rows without a memory field
// have it in third place); 0 when the row has none.
int ModelIdOfRow(int i);
// The memory size in blocks of row i, 0 for a row without the field.
int MemoryOfRow(int i);

// What the identification keeps of an accepted dive computer.
struct Identification {
    int profileFirstPage = 0;   // UpdProfileFirstPage
    int profileEndMargin = 0;   // UpdProfileEndMargin
    QString deviceRevision;     // UpdDeviceRevision
};

// Functions.IdentifyModel: folds doubled blanks of identity in place, then accepts the
// dive computer when the identity has at least three tokens, contains the firmware's
// model code and that code names a row of the table. On acceptance fills id (the
// revision only with three or four tokens; with more it keeps what id held).
bool IdentifyModel(QString& identity, const QString& modelCodes, Identification& id);

}  // namespace firmwareloader
