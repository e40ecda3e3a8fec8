#pragma once
// What the shipped files hold, written into empty databases. Every table and column
// comes from the log schema (DBUpdate::CreateCurrentSchema); the rows come from the
// text sources. A problem in the sources throws std::runtime_error naming it; a
// database failure throws db::DbError.
#include "text_sources.h"

namespace db {
class Database;
}

namespace templates {

// A new log: the current schema, the models, their factory settings, the DL7 device
// list and the rows of the look-up and register tables.
void FillNewLog(db::Database& d, const Sources& s);

// The model template: the factory settings (DC_SETTINGS), the models
// (DC_PROPERTIES), the DL7 device list (IMPORTED_DC) and the countries (COUNTRY).
void FillModelTemplate(db::Database& d, const Sources& s);

// The sample log: a new log with the sample owner, people, places, gear and dives.
void FillSampleLog(db::Database& d, const Sources& s);

}  // namespace templates
