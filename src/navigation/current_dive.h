#pragma once
// The current-dive record: the values of the dive on which the dive cursor stands, as
// the log stores them (imperial units, 24-hour times, "yyyy/mm/dd" dates). The views,
// print jobs and exports read it instead of the row; the dive editor writes edited
// values into it before saving. Only MaxDepth is shaped by the display units.
#include <QString>
#include <QVariant>
#include <cstdint>
#include <memory>

namespace db {
class Recordset;
}

namespace MDI_Module {

struct CurrentDiveRecord {
    std::uint8_t DataType = 0;       // DATATYPE, a stored 2 read as 3
    bool IsGaugeDive = false;
    bool IsFreeDive = false;
    bool IsNormalDive = true;
    QVariant LifeTimeDiveNo = -1;    // -1 when the log has no dive
    QString DiveDate;
    QVariant LocID;
    QString LocationName;
    QVariant SiteID;
    QString DiveSite;
    std::int32_t ModelID = -1;       // -1 until a dive was loaded
    QVariant ModelSerNo;
    QVariant DiveNo;
    QString DiveTime;
    QVariant BTime;
    std::int32_t BTimeMinutes = 0;
    QString STime;
    QVariant MaxDepth;               // feet; with TDEPTH/16 added under metric display
    float AvgDepth = 0.0f;
    QVariant Vari;
    QVariant FO2, FO2Gas2, FO2Gas3, FO2Gas4;
    bool IsNitrox = false;
    QVariant CylinderSize;
    float CylinderSize2 = 0.0f, CylinderSize3 = 0.0f, CylinderSize4 = 0.0f;
    QVariant SPSI, EPSI, SPSI2, EPSI2, SPSI3, EPSI3, SPSI4, EPSI4;
    std::int32_t TID1 = 0, TID2 = 0, TID3 = 0, TID4 = 0;
    bool Tank1On = false, Tank2On = false, Tank3On = false, Tank4On = false, RecvOn = false;
    QVariant Temp;
    QString Resort, GPS, DiveBoat, Operator, Memo, Highlights, Directions;
    std::uint8_t SampleRate = 0;
    QString SampleRateText;
    QVariant Visibility, Altitude;
    QVariant Air, Surface, Minimum;
    QVariant Current, Surf, Surge, Tide, Swell;
    QVariant CurrentFt, SurfFt, SurgeFt, TideFt, SwellFt;
    QVariant Gear;
    float AirConsump = 0.0f, AirConsump2 = 0.0f, AirConsump3 = 0.0f;
    bool HasNDL = false;
    // Filled by the dive editor, the download converters and the migrations, never by
    // LoadCurrentDive.
    std::uint8_t DecoDive = 0;
    std::uint8_t Violation = 0;
    float AirConsump4 = 0.0f;
    // The cylinder links of tanks 1 to 4 (CYL1 to CYL4) are kept in
    // Globals::CurrentDiveCyl, where the common cylinder routines fill them.
};

// The one current-dive record of the program.
CurrentDiveRecord& CurrentDive();

// The models whose dives carry their own recorded settings: their units lock and
// their settings row (6685, 6687, 6766, 6768, 6769, 6771, 6772, 6776, 6778, 6789,
// 6790, 6870, 6876, 6877).
bool HasRecordedSettings(std::int32_t modelId);

// Fills the record from the dive cursor's current row, with the dive's unit and clock
// flags (LoadDiveUnits), its bar-graph zones, the Units items of the top bar and its
// settings row (DiveSettingsRS). Each field is read on its own: a failing read leaves
// that field as it was and the load goes on. Does nothing when the cursor stands on
// no row.
void LoadCurrentDive();

// The current dive's DIVE_DC_SETTINGS row as the last load or unit change left it
// (nullptr, or a recordset without a row, when there is none).
db::Recordset* DiveSettingsRS();
void SetDiveSettingsRS(std::unique_ptr<db::Recordset> rs);

// Lets the common code-to-text routines see the current dive's model and mode.
// Called once at start-up (and by tests); idempotent.
void InstallCurrentDiveFacts();

}  // namespace MDI_Module
