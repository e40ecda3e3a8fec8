#pragma once
// The Location view (view 5): where and in which conditions the current dive took
// place: the number boxes (visibility, altitude, the three temperatures, the speed of
// the current and the heights of surge, swell, surf and tide), the two free texts, the
// unit labels, and the lists of sites, locations, sea conditions, names and dive types.
//
// Every value is stored imperial (feet, degrees Fahrenheit, knots) and shown in the
// unit system of Globals::UnitFlag. A save writes a column only when the diver changed
// its box since the load: what a box can show of a stored value (rounded, converted,
// nothing for a missing one) never replaces the stored value by itself.
#include "navigation/view_form.h"

#include <QPoint>
#include <QString>
#include <QVariant>
#include <array>
#include <cstdint>
#include <vector>

class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QTabWidget;

class LocationFrm : public navigation::ViewForm {
    Q_OBJECT
public:
    explicit LocationFrm(QWidget* parent = nullptr);
    ~LocationFrm() override;

    int ViewNumber() const override { return navigation::kLocation; }
    QString Caption() const override;
    // The first call opens the view; each later one follows a change of the current
    // dive or of the unit system.
    void InitInfo() override;
    bool IsAnyChange() override;
    // Writes the diver's edits into the current dive; false when the log refused (the
    // failure was shown and nothing of the row was stored).
    bool SaveEdits() override;
    void InitUnit() override { LOCATION_Init_AllInfo(); }
    // A language switch: the captions, and the lists' words too when no edit is pending
    // (the lists are then filled again; pending edits keep their lists as they are).
    void ReloadCaptions() override;

    void Form_Load();
    // Loads the view for the current dive; nothing happens while no dive is current.
    void LOCATION_Init_AllInfo();
    void LOCATION_Load_LocationInfo();
    // Saves the view into the current dive. Throws when the log refuses the row.
    void LOCATION_Update_LocationData();
    // The writes of one save, inside the transaction LOCATION_Update_LocationData holds.
    void StoreLocationData();
    void Load_Resource();

    // The five sea condition lists (current, surge, swell, surf, tide), each filled from
    // its look-up table with the dive's choice selected.
    void LOCATION_Init_CurrentList() { InitConditionList(0); }
    void LOCATION_Init_SurgeList() { InitConditionList(1); }
    void LOCATION_Init_SwellList() { InitConditionList(2); }
    void LOCATION_Init_SurfList() { InitConditionList(3); }
    void LOCATION_Init_TideList() { InitConditionList(4); }
    // Writes the choice of condition list `index` (0 to 4) into the current dive when
    // the diver changed it. A refused write is shown; the dive keeps its old value.
    void UpdateLocationCombos(int index);

    // The four name lists (resort, operator, dive boat, GPS position), Combo[5] to
    // Combo[8], filled from their tables with the dive's names shown.
    void LOCATION_Init_Combo_5_8();
    // Takes a name typed into name list `index` (5 to 8) into the list and its table
    // when the list lacks it (letter case aside); true when a row was added.
    bool UpdateCombo(int index);
    // Enter in a name list: takes the typed name in and saves the view.
    void Combo_KeyDown(int index, int key);

    // Dive site and location: the lists (entries carry the register ID as data, "---"
    // with 0 first), the location's address, and the country list from the model
    // template.
    void LOCATION_Load_Site();
    void LOCATION_Load_Location();
    void Load_Location_Info(std::int32_t locId);
    void LoadCountries();
    // Stores the address boxes into the selected location when the diver changed them.
    void LOCATION_Update_Location();
    // Takes the list's text as the dive's site or location, adding a name the register
    // lacks (letter case aside), and writes the dive's link. Throws when the log refuses.
    void UpdateSiteCbo();
    void UpdateLocationCbo();
    void SiteCbo_Click(int index);
    void LocationCbo_Click(int index);

    // Dive types: the built-in names (English, as stored) with their text numbers.
    static constexpr int kBuiltInTypes = 19;
    void Init_DiveType_Array();
    // The text a stored type name is shown with: a built-in name (letter case aside)
    // in the language of the program, any other as stored; empty for a type that is
    // not offered in that language.
    QString To_DiveType_Language(const QString& stored) const;
    // The check list of the log's types, with the current dive's types ticked.
    void LOCATION_Init_DiveType();
    void LOCATION_Load_DiveType();
    // Stores the ticks of the listed types as the dive's links when they differ from
    // what is stored; the links of types the list does not show stay. Throws when the
    // log refuses (nothing of the rewrite is then stored).
    void LOCATION_Update_DiveType();
    // A mouse button released over the list stores the ticks at once.
    void DiveTypeList_MouseUp();

    // The ten number boxes: 0 visibility, 1 altitude, 2 air, 3 surface and 4 minimum
    // temperature, 5 current, 6 surge, 7 swell, 8 surf, 9 tide.
    static constexpr int kBoxes = 10;
    QLabel* Header;
    QComboBox* SiteCbo;
    QComboBox* LocationCbo;
    std::array<QLineEdit*, 2> NewSiteTxt{};    // city, province
    QComboBox* CountryCbo;
    std::array<QLabel*, 12> OsenXPLabel4{};    // captions of site, location and address (0, 6, 9, 10, 11)
    std::array<QLineEdit*, kBoxes> NewText4{};
    std::array<QLabel*, kBoxes> New_Units_Opt{};
    std::array<QLabel*, kBoxes> BoxCaption{};
    // 0 to 4: the sea condition lists; the entries carry the look-up row's ID as data.
    // 5 to 8: the name lists, which take typing.
    static constexpr int kConditions = 5;
    static constexpr int kCombos = 9;
    std::array<QComboBox*, kCombos> Combo{};
    std::array<QLabel*, kCombos> OsenXPCBOLbl{};
    QLabel* TemperatureHeading;
    QTabWidget* SiteTab;
    QListWidget* DiveTypeList;
    QPlainTextEdit* HighliteTxt;
    QPlainTextEdit* DirectionTxt;

    // What the Add and Delete popup serves (0 while none).
    int PopupListKind = 0;
    int PopupComboIndex = 0;
    std::array<QString, kBuiltInTypes> DiveTypeNames;
    std::array<int, kBuiltInTypes> DiveTypeTextNos{};

    // Opens the main window's Add/Delete popup for a list (kind 1 sites, 2 locations,
    // 3 dive types, 4 the name list of `comboIndex`), its Delete item enabled when the
    // list holds something to delete.
    void OpenPopup(int kind, int comboIndex, bool deleteEnabled, const QPoint& globalPos);

public Q_SLOTS:
    // The popup's commands, for the list it was opened over.
    void mnuAdd();
    void mnuDelete();
    // Opens the web map search for the place as the view shows it, saved or not.
    void GetGoogleMaps();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct Loaded {
        std::int32_t diveId = -1;
        std::array<QString, kBoxes> shown;
        std::array<int, kConditions> conditionIndex{-1, -1, -1, -1, -1};
        // What each name list showed (index 5 to 8 used).
        std::array<QString, kCombos> names;
        QString highlights, directions;
        // The dive's ticks in the list as loaded or last stored, by list row.
        std::vector<bool> typeTicks;
        QString site, location;
        int siteIndex = -1, locationIndex = -1;
        // The address as shown for the location of addressLoc.
        std::int32_t addressLoc = 0;
        QString city, province, country;
    };
    bool Edited() const;
    void InitConditionList(int index);
    void InitNameList(int index);
    bool NameEdited(int index) const;
    std::vector<bool> TypeTicks() const;
    void FillPlaceList(bool site);
    void TakeTypedPlace(bool site);
    bool PlaceEdited(bool site) const;
    bool AddressEdited() const;
    void AddPlace(bool site);
    void DeletePlace(bool site);
    void AddDiveType();
    void DeleteDiveType();
    void AddName(int index);
    void DeleteName(int index);
    QString NameListLabel(int index) const;
    // Whether the dive's row may be written: it is the row the view was loaded from.
    bool OnLoadedDive() const;

    Loaded loaded_;
    bool opened_ = false;
};

namespace location {
// What number box `box` shows of a stored (imperial) value in the unit system in
// force; an empty text for a column without a value.
QString ShownValue(int box, const QVariant& stored);
// The value a save stores for the text typed into number box `box`.
QVariant StoredValue(int box, const QString& typed);
}  // namespace location
