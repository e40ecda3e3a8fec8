/*
 * Copies the row under the dive cursor into one program-wide record and derives the dive mode, the
 * nitrox flag, the state of the unit tools and the settings recordset from it. The order inside
 * LoadCurrentDive matters, because later steps use the data type, model and dive ID read earlier.
 * The record is reused from dive to dive and not cleared first, so a failed read leaves the
 * previous dive's value in that field. Other code reaches the data through CurrentDive and
 * DiveSettingsRS, or through the facts callback, which reads the record anew at each call.
 */
#include "navigation/current_dive.h"

#include "common/alarm_texts.h"
#include "common/current_dive_facts.h"
#include "common/globals.h"
#include "common/model_tables.h"
#include "common/setting_texts.h"
#include "common/units.h"
#include "common/vb_runtime.h"
#include "navigation/dive_cursor.h"
#include "navigation/dive_units.h"
#include "navigation/pass_over.h"
#include "navigation/view_form.h"
#include "platform/db.h"

#include <algorithm>

namespace MDI_Module {
namespace {

// Owns the settings recordset for the whole program; it starts out as nullptr and is created on
// first use.
std::unique_ptr<db::Recordset>& SettingsSlot() {
    static std::unique_ptr<db::Recordset> rs;
    return rs;
}

// The limit is exclusive: 20 does not pass, 21 does. A null percentage never passes.
bool Above20(const QVariant& percent) { return !percent.isNull() && percent.toDouble() > 20.0; }

}  // namespace

// Every caller gets the same object, so a value changed through this reference is seen by all
// other readers at once.
CurrentDiveRecord& CurrentDive() {
    static CurrentDiveRecord record;
    return record;
}

// LoadCurrentDive uses this answer twice, for locking the unit tools and for choosing the settings
// row, so a change to the list affects both. The initial ModelID of -1 is not listed and gives
// false.
bool HasRecordedSettings(std::int32_t modelId) {
    static constexpr std::int32_t kModels[] = {6685, 6687, 6766, 6768, 6769, 6771, 6772,
                                               6776, 6778, 6789, 6790, 6870, 6876, 6877};
    return std::find(std::begin(kModels), std::end(kModels), modelId) != std::end(kModels);
}

// The pointer is only lent: the slot keeps ownership, and the next SetDiveSettingsRS makes it
// invalid.
db::Recordset* DiveSettingsRS() { return SettingsSlot().get(); }
// Takes ownership and destroys the recordset held before, so pointers fetched earlier must not be
// used afterwards.
void SetDiveSettingsRS(std::unique_ptr<db::Recordset> rs) { SettingsSlot() = std::move(rs); }

void LoadCurrentDive() {
    db::Recordset* row = DiveListRS();
    // Leaves before anything is changed, so the record still describes the dive loaded last.
    if (!row || row->IsEOF() || row->IsBOF()) return;
    // Each field is loaded on its own: a column that cannot be read leaves its field as
    // it was, and the load goes on with the next one.
    CurrentDiveRecord& d = CurrentDive();
    auto f = [row](const char* column) { return row->Field(QString::fromLatin1(column)); };
    // Through these three helpers a null column becomes an empty text, 0 or false. Fields assigned
    // straight from f keep the null, so readers can still tell "not recorded" from zero.
    auto text = [&](const char* column) { return f(column).toString(); };
    auto single = [&](const char* column) { return f(column).toFloat(); };
    auto flag = [&](const char* column) { return f(column).toInt() != 0; };

    // Reset outright because the block below is skipped for data type 8, which would otherwise
    // inherit the mode of the dive before.
    d.IsFreeDive = false;
    d.IsGaugeDive = false;
    d.IsNormalDive = true;
    PassOver([&] {
        const int type = f("DATATYPE").toInt();
        d.DataType = std::uint8_t(type == 2 ? 3 : type);
    });
    if (d.DataType != 8) {
        // The quotient picks the mode: 16 to 31 is gauge, 32 to 47 is free, and anything else is
        // normal. A type of 18 gives 1 and so gauge, 35 gives 2 and so free, 3 gives 0 and so
        // normal.
        const int mode = d.DataType / 16;
        d.IsGaugeDive = mode == 1;
        d.IsFreeDive = mode == 2;
        d.IsNormalDive = !d.IsGaugeDive && !d.IsFreeDive;
    }
    PassOver([&] { d.LifeTimeDiveNo = f("LIFETIMEDIVENO"); });
    PassOver([&] { d.DiveDate = text("DIVEDATE"); });
    // The IDs are read before the names, which are looked up from them.
    PassOver([&] { d.LocID = f("LOCID"); });
    PassOver([&] { d.LocationName = Global_Functions::GetLocationName(d.LocID); });
    PassOver([&] { d.SiteID = f("SITEID"); });
    PassOver([&] { d.DiveSite = Global_Functions::GetDiveSiteName(d.SiteID); });
    PassOver([&] { d.ModelID = f("MODELID").toInt(); });
    PassOver([&] { d.ModelSerNo = f("MODELSERNO"); });

    // Kept outside the guarded reads because both the unit flags and the settings query at the end
    // need it. If the read fails it stays empty, and LoadDiveUnits gets 0.
    QVariant diveId;
    PassOver([&] { diveId = f("DIVEID"); });
    PassOver([&] { LoadDiveUnits(diveId.toInt()); });
    // Without a frame host only the tool states are skipped; the rest of the record is still
    // loaded.
    if (navigation::FrameHost* host = navigation::FrameHost::Current()) {
        // Read after LoadDiveUnits so that the check marks follow this dive's units.
        const bool imperial = Globals::UnitFlag == 1;
        host->SetToolChecked(QStringLiteral("Imperial"), imperial);
        host->SetToolChecked(QStringLiteral("Metric"), !imperial);
        // A listed model locks the units only with a nonzero data type: model 6766 with type 3 is
        // locked, with type 0 it can still be switched.
        const bool locked = HasRecordedSettings(d.ModelID) && d.DataType != 0;
        host->SetToolEnabled(QStringLiteral("Imperial"), !locked);
        host->SetToolEnabled(QStringLiteral("Metric"), !locked);
    }

    PassOver([&] { d.DiveNo = f("DIVENO"); });
    PassOver([&] { d.DiveTime = text("DIVETIME"); });
    PassOver([&] { d.BTime = f("BTIME"); });
    // Halves go to the even neighbour: 42.5 becomes 42 and 43.5 becomes 44.
    PassOver([&] { d.BTimeMinutes = std::int32_t(Runtime::RoundHalfEven(d.BTime.toDouble())); });
    // A row with NEWDAY 1 gets "00:00" whatever its STIME column holds.
    PassOver([&] { d.STime = f("NEWDAY").toInt() == 1 ? QStringLiteral("00:00") : text("STIME"); });
    PassOver([&] {
        // The whole feet and the sixteenths of a foot, in both unit systems.
        const auto feet = Global_Functions::StoredDepthFeet(f("MDEPTH"), f("TDEPTH"));
        // When no depth can be formed the field is emptied, so the previous dive's depth does not
        // remain.
        d.MaxDepth = feet ? QVariant(*feet) : QVariant();
    });
    PassOver([&] { d.AvgDepth = single("AVGDEPTH"); });
    PassOver([&] { d.Vari = f("VARI"); });
    PassOver([&] { d.FO2 = f("FO2"); });
    PassOver([&] { d.FO2Gas2 = f("FO2GAS2"); });
    PassOver([&] { d.FO2Gas3 = f("FO2GAS3"); });
    PassOver([&] { d.FO2Gas4 = f("FO2GAS4"); });
    // Has to follow both the gas reads and the mode flags. A gas of 32 percent sets it on a normal
    // dive, but not on a gauge or free dive.
    d.IsNitrox = (Above20(d.FO2) || Above20(d.FO2Gas2) || Above20(d.FO2Gas3)) && !d.IsGaugeDive && !d.IsFreeDive;

    PassOver([&] { d.CylinderSize = f("CYLINDERSIZE"); });
    PassOver([&] { d.CylinderSize2 = single("CYLINDERSIZE2"); });
    PassOver([&] { d.CylinderSize3 = single("CYLINDERSIZE3"); });
    PassOver([&] { d.CylinderSize4 = single("CYLINDERSIZE4"); });
    PassOver([&] { d.SPSI = f("SPSI"); });
    PassOver([&] { d.EPSI = f("EPSI"); });
    PassOver([&] { d.SPSI2 = f("SPSI2"); });
    PassOver([&] { d.EPSI2 = f("EPSI2"); });
    PassOver([&] { d.SPSI3 = f("SPSI3"); });
    PassOver([&] { d.EPSI3 = f("EPSI3"); });
    PassOver([&] { d.SPSI4 = f("SPSI4"); });
    PassOver([&] { d.EPSI4 = f("EPSI4"); });
    PassOver([&] { d.TID1 = f("TID1").toInt(); });
    PassOver([&] { d.TID2 = f("TID2").toInt(); });
    PassOver([&] { d.TID3 = f("TID3").toInt(); });
    PassOver([&] { d.TID4 = f("TID4").toInt(); });
    PassOver([&] { d.Tank1On = flag("TANK1ON"); });
    PassOver([&] { d.Tank2On = flag("TANK2ON"); });
    PassOver([&] { d.Tank3On = flag("TANK3ON"); });
    PassOver([&] { d.Tank4On = flag("TANK4ON"); });
    PassOver([&] { d.RecvOn = flag("RECVON"); });

    PassOver([&] { d.Temp = f("TEMP"); });
    PassOver([&] { d.Resort = text("RESORT"); });
    PassOver([&] { d.GPS = text("GPS"); });
    PassOver([&] { d.DiveBoat = text("DIVEBOAT"); });
    PassOver([&] { d.Operator = text("OPERATOR"); });
    PassOver([&] { d.Memo = text("MEMO"); });
    PassOver([&] { d.Highlights = text("HIGHLIGHTS"); });
    PassOver([&] { d.Directions = text("DIRECTIONS"); });
    PassOver([&] { d.SampleRate = std::uint8_t(f("SNAPSHOT").toInt()); });
    // Data type 8 gets a duration text made from three other columns; the other types need
    // SampleRate and ModelID, both loaded above.
    PassOver([&] {
        d.SampleRateText = d.DataType == 8
                               ? Global_Functions::DurationText(f("PSIGROUPIN"), f("PSIGROUPOUT"), f("N1"))
                               : Global_Functions::SettingValueText(d.SampleRate, d.ModelID);
    });

    PassOver([&] { d.Visibility = f("VISIBILITY"); });
    PassOver([&] { d.Altitude = f("ALTITUDE"); });
    PassOver([&] { d.Air = f("AIR"); });
    PassOver([&] { d.Surface = f("SURFACE"); });
    PassOver([&] { d.Minimum = f("MINIMUM"); });
    PassOver([&] { d.SurgeFt = f("SURGE_FT"); });
    PassOver([&] { d.SurfFt = f("SURF_FT"); });
    PassOver([&] { d.TideFt = f("TIDE_FT"); });
    PassOver([&] { d.SwellFt = f("SWELL_FT"); });
    PassOver([&] { d.CurrentFt = f("CURRENT_FT"); });
    PassOver([&] { d.Current = f("CURRENT"); });
    PassOver([&] { d.Surf = f("SURF"); });
    PassOver([&] { d.Surge = f("SURGE"); });
    PassOver([&] { d.Tide = f("TIDE"); });
    PassOver([&] { d.Swell = f("SWELL"); });
    PassOver([&] { d.Gear = f("GEAR"); });
    PassOver([&] { d.AirConsump = single("AIRCONSUMP"); });
    PassOver([&] { d.AirConsump2 = single("AIRCONSUMP2"); });
    PassOver([&] { d.AirConsump3 = single("AIRCONSUMP3"); });

    PassOver([&] { Global_Functions::LoadBarGraphZones(d.ModelID); });

    // Type 8 looks up its own row whatever the model, type 0 never does, and other types do so
    // only for a listed model. Otherwise the query runs with the key -1 in place of the dive ID.
    const bool ownRow = d.DataType != 0 && (d.DataType == 8 || HasRecordedSettings(d.ModelID));
    const QVariant key = ownRow ? diveId : QVariant(-1);
    // Cleared before the query, so a failed open or a missing row leaves false and not the
    // previous dive's answer.
    d.HasNDL = false;
    PassOver([&] {
        // The new recordset is opened before the old one is replaced, so if opening throws, the
        // slot still holds the earlier recordset.
        SetDiveSettingsRS(Global_Functions::OpenLog().OpenRecordset(
            QStringLiteral("SELECT * FROM DIVE_DC_SETTINGS WHERE DIVEID = ?"), db::RecordsetType::Dynaset, {key}));
        db::Recordset* settings = DiveSettingsRS();
        if (!settings->IsEOF()) d.HasNDL = settings->Field(QStringLiteral("NDL")).toInt() != 0 && !d.IsGaugeDive;
    });
}

void InstallCurrentDiveFacts() {
    // The callback captures nothing and reads the record when it is called, so it need not be
    // installed again after a load.
    Global_Functions::SetCurrentDiveFactsSource([] {
        const CurrentDiveRecord& d = CurrentDive();
        Global_Functions::CurrentDiveFacts facts;
        // While no dive has been loaded, the facts keep their own default model instead of
        // receiving -1.
        if (d.ModelID != -1) facts.ModelID = d.ModelID;
        facts.IsFreeDive = d.IsFreeDive;
        facts.IsGaugeDive = d.IsGaugeDive;
        return facts;
    });
}

}  // namespace MDI_Module
