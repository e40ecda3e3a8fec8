/*
 * Collects the names from the model template's COUNTRY table in one pass, treating a failure as
 * the end of the list.
 */
#include "registers/country_list.h"

#include "logstore/model_template.h"
#include "platform/db.h"

#include <exception>

namespace Registers {

QStringList LoadCountries() {
    // Declared outside the try block, so an exception part way through keeps the names already
    // read.
    QStringList names;
    try {
        logstore::ModelTemplate tpl;
        auto rs = tpl.database().OpenRecordset(QStringLiteral("SELECT COUNTRYNAME FROM COUNTRY ORDER BY COUNTRYNAME"),
                                               db::RecordsetType::Snapshot);
        for (; !rs->IsEOF(); rs->MoveNext()) names << rs->Field(0).toString();
    } catch (const std::exception&) {
        // The list stays as far as it was read.
    }
    return names;
}

}  // namespace Registers
