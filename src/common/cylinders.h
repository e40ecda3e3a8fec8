#pragma once
// The cylinder of each of a dive's up to four tanks is a link (DIVE_CYLINDERS.CYL1 to
// CYL4 hold a CYLINDER_SOURCES.ID, 0 = none), kept by these routines; and the two
// defaults every freshly downloaded dive receives: the owner's cylinder and gear set.
//
// They work on the open log (Globals::LogDB) unless a database is given. Failures of
// the database reach the caller as db::DbError, except in CylinderDescription.
#include <QString>
#include <cstdint>

namespace db {
class Database;
}

namespace Global_Functions {

// Reads the dive's links into Globals::CurrentDiveCyl. Each tank whose DIVEDATA row has
// a cylinder size but no link is linked to the CYLINDER_SOURCES row of that size and
// working pressure in the current display units (Globals::UnitFlag), created when there
// is none. True when a definition was created; the dive's DIVE_CYLINDERS row then holds
// all four links.
bool LoadDiveCylinders(std::int32_t diveId);
bool LoadDiveCylinders(db::Database& log, std::int32_t diveId);

// Links cylinderId to tank tankIndex + 1 (0 to 3) of the dive.
void SaveDiveCylinder(std::int32_t diveId, std::int32_t cylinderId, int tankIndex);

// Text of the cylinder linked to tank 1 to 4 of the dive: part 1 its description,
// 2 its size with unit, 3 its working pressure with unit, its numbers with the decimal
// sign given (the text export's fixed point unless a page the diver reads asks for the
// language's). Empty for anything else, also on a database failure.
QString CylinderDescription(std::int32_t diveId, int tankNo, int part, QChar decimalSign = u'.');

// Links Globals::OwnerDefaultCylID to tanks 1 to 3 of the dive with that lifetime
// number; tank 4 keeps its link. Nothing happens when no dive has the number.
void ApplyDefaultCylinder(std::int32_t lifetimeDiveNo);

// Copies the owner's default gear set (USERINFO.DEFAULTGEAR) into the dive with that
// lifetime number. Nothing happens without an owner, a default set, such a set in
// GEARS, or when the set is named "NONE".
void ApplyDefaultGear(std::int32_t lifetimeDiveNo);

}  // namespace Global_Functions
