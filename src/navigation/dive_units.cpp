/*
 * Decides the unit system and clock a dive is shown in, from rows of DIVE_DC_SETTINGS.
 * LoadDiveUnits turns a row into the global flags, while ApplyUnitSystem goes the other way and
 * stores a newly chosen system in the default row, unless the model keeps its clock. Both pick
 * their path from CurrentDive(), so that record must be up to date before either is called.
 * GetDiveUnits looks a dive up by its lifetime number and changes no flag.
 */
#include "navigation/dive_units.h"

#include "common/globals.h"
#include "common/model_tables.h"
#include "common/units.h"
#include "navigation/current_dive.h"
#include "navigation/nav_state.h"
#include "platform/db.h"

#include <algorithm>
#include <initializer_list>

namespace MDI_Module {
namespace {

using Global_Functions::InvertSettingFlag;

bool In(std::int32_t modelId, std::initializer_list<std::int32_t> models) {
    return std::find(models.begin(), models.end(), modelId) != models.end();
}

// Models whose recorded UNITS GetDiveUnits trusts for a downloaded dive.
bool HasTrustedUnits(std::int32_t modelId) {
    return In(modelId, {6685, 6687, 6766, 6768, 6769, 6771, 6772, 6776, 6789, 6790, 6870, 6876, 6877});
}

// A Dynaset, because the callers add or edit the row through it; GetDiveUnits only reads and uses
// Snapshots.
std::unique_ptr<db::Recordset> OpenSettingsRow(db::Database& log, std::int32_t diveId) {
    return log.OpenRecordset(QStringLiteral("SELECT * FROM DIVE_DC_SETTINGS WHERE DIVEID = ?"),
                             db::RecordsetType::Dynaset, {diveId});
}

void FollowUnitFlag() {
    Nav().DateFlag = Globals::UnitFlag;
    Nav().RateUnitFlag = Globals::UnitFlag;
}

}  // namespace

bool HasOwnUnitsRow(std::int32_t modelId) {
    return HasRecordedSettings(modelId) || modelId == 6871;
}

void LoadDiveUnits(std::int32_t diveId) {
    const CurrentDiveRecord& dive = CurrentDive();
    // The default row stays chosen for DataType 0 even when the model has its own row, whereas
    // DataType 8 takes diveId whatever the model.
    std::int32_t key = -1;
    if (dive.DataType == 8 || (dive.DataType != 0 && HasOwnUnitsRow(dive.ModelID))) key = diveId;

    db::Database& log = Global_Functions::OpenLog();
    auto rs = OpenSettingsRow(log, key);
    if (!rs->IsEOF()) {
        Globals::UnitFlag = InvertSettingFlag(rs->Field(QStringLiteral("UNITS")));
        Globals::HourFlag = InvertSettingFlag(rs->Field(QStringLiteral("HOUR")));
        FollowUnitFlag();
    } else {
        // Imperial with the 24-hour clock, stored so that the next load agrees.
        Globals::UnitFlag = 1;
        // HourFlag 0 means the 24-hour clock and is inverted to HOUR 1 below, just as UnitFlag 1
        // becomes UNITS 0.
        Globals::HourFlag = 0;
        FollowUnitFlag();
        rs->AddNew();
        rs->SetField(QStringLiteral("DIVEID"), key);
        rs->SetField(QStringLiteral("UNITS"), InvertSettingFlag(Globals::UnitFlag));
        rs->SetField(QStringLiteral("HOUR"), InvertSettingFlag(Globals::HourFlag));
        rs->Update();
        // Reads the added row back, so that the recordset handed over below stands on it.
        rs->Requery();
    }
    SetDiveSettingsRS(std::move(rs));
}

std::uint8_t GetDiveUnits(std::int32_t lifetimeNo) {
    db::Database& log = Global_Functions::OpenLog();
    const std::uint8_t present = InvertSettingFlag(Globals::UnitFlag);
    auto dive = log.OpenRecordset(
        QStringLiteral("SELECT DIVEID, DATATYPE, MODELID FROM DIVEDATA WHERE LIFETIMEDIVENO = ?"),
        db::RecordsetType::Snapshot, {lifetimeNo});
    if (dive->IsEOF()) return present;
    // Only bit 0 counts: DATATYPE 1 or 3 passes, while 0 and 8 fall back to the present units.
    const bool recorded = (dive->Field(1).toInt() & 1) != 0;
    if (!recorded || !HasTrustedUnits(dive->Field(2).toInt())) return present;
    auto settings = log.OpenRecordset(QStringLiteral("SELECT UNITS FROM DIVE_DC_SETTINGS WHERE DIVEID = ?"),
                                      db::RecordsetType::Snapshot, {dive->Field(0)});
    if (settings->IsEOF()) return present;
    return std::uint8_t(settings->Field(0).toInt());
}

void ApplyUnitSystem() {
    const std::int32_t model = CurrentDive().ModelID;
    // Dives of these models keep the clock they recorded; before any dive was loaded
    // there is no dive whose default row could be meant.
    const bool keepsClock = HasRecordedSettings(model) || model == -1;
    Nav().RateUnitFlag = Globals::UnitFlag;
    // The clock follows the units: UnitFlag 0 (metric) gives HourFlag 0, stored below as UNITS 1
    // and HOUR 1; UnitFlag 1 gives UNITS 0 and HOUR 0.
    if (!keepsClock) Globals::HourFlag = Globals::UnitFlag;
    Nav().DateFlag = Globals::UnitFlag;
    // From here on only the default row is concerned, so a kept clock leaves it and DiveSettingsRS
    // untouched.
    if (keepsClock) return;

    db::Database& log = Global_Functions::OpenLog();
    auto rs = OpenSettingsRow(log, -1);
    const bool adding = rs->IsEOF();
    if (adding) {
        rs->AddNew();
        rs->SetField(QStringLiteral("DIVEID"), -1);
    } else {
        rs->Edit();
    }
    rs->SetField(QStringLiteral("HOUR"), InvertSettingFlag(Globals::HourFlag));
    rs->SetField(QStringLiteral("UNITS"), InvertSettingFlag(Globals::UnitFlag));
    rs->Update();
    if (adding) rs->Requery();
    SetDiveSettingsRS(std::move(rs));
}

}  // namespace MDI_Module
