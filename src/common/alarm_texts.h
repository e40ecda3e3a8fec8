#pragma once
// Words for the coded values of a profile sample (alarm and violation flags, the
// ascent-rate and air-time segments), by the model that recorded the dive, and the
// look-ups that turn a dive's condition, location and site IDs into words.
// The code routines return a text for every input and raise nothing.
#include <QString>
#include <QVariant>

#include "common/current_dive_facts.h"

namespace Global_Functions {

// Alarm text of a sample's status flags for the sample table and the text export,
// by the current dive's model; unitFlag 1 chooses the imperial wording.
QString ViolationText(const QVariant& flags, int unitFlag);
// The same for a dive named by its facts rather than the current one (the export of
// dives that are not current).
QString ViolationText(const QVariant& flags, int unitFlag, const CurrentDiveFacts& dive);
// Alarm text of the status flags for the printed sample table, by the current dive's
// model and Globals::UnitFlag.
QString Po2Text(const QVariant& flags);
// Ascent-rate band of a segment: scale is the bar's segment count (5 gives six bands,
// any other four); depth is the sample depth in feet.
QString AscentRateBandText(const QVariant& scale, const QVariant& segment, int unitFlag,
                           const QVariant& depthFeet);
// Air-time band of a segment, "0", "1 - 5", ... ">= 60".
QString RangeText(const QVariant& segment);

// The condition word in the user's language; a word it does not list comes back as it
// stands. A null word is replaced by the empty text in the caller's variable too.
QString ConditionWordText(QVariant& word);
QString ConditionWordText(const QString& word);

// The word of a condition table row by its ID; empty when there is no row. Database
// failures (no open log, a missing table) reach the caller as db::DbError.
QString GetCurrentName(const QVariant& id);
QString GetSurgeName(const QVariant& id);
QString GetSurfName(const QVariant& id);
QString GetSwellName(const QVariant& id);
QString GetTideName(const QVariant& id);

// Names of a dive's location and dive site; empty for an empty ID (a location ID below
// 1, a site ID of 0), a missing row or an empty name.
QString GetLocationName(const QVariant& locationId);
QString GetDiveSiteName(const QVariant& siteId);

}  // namespace Global_Functions
