#pragma once
// The tank pages of the Dive view (SmartTab2): up to four tanks, each with an On/Off
// pair, a transmitter ID, a cylinder list with the cylinder's size and working
// pressure, the time at the tank, its average depth, start and end pressure, the gas
// and the surface air consumption.
//
// The panel owns everything about its own boxes: selecting the text on entry, the key
// filter, the recomputation after every edit, the range checks when a pressure box is
// left, and the immediate write of a tank's air consumption. The form reacts to its
// own boxes and hands the panel the two it depends on (the model name and the dive's
// bottom time). What the panel writes at once, outside the save of the dive: the air
// consumption of a tank whose values the diver edited or whose cylinder the diver
// picked, the cylinder link of a tank, and the owner's default cylinder.
//
// Boxes carry the form's names: "NewText3_<index>", "Check1_0", "TIDTxt_2",
// "Combo1_1", "NewCylList_3", "New_Units_Opt_<index>", "Newlbl_<index>".
#include <QString>
#include <QWidget>
#include <array>
#include <cstdint>
#include <functional>
#include <map>

class DiveFrm;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QTabWidget;
class QToolButton;

namespace db {
class Recordset;
}

class TankPanel : public QWidget {
    Q_OBJECT
public:
    TankPanel(DiveFrm& form, QWidget* parent = nullptr);

    // --- what the form calls, in this order on a load ---
    // Blank boxes of tank 1's size and pressures, transmitter boxes "0", every On box
    // unticked and its Off box ticked; the current dive's transmitter IDs and On flags 0.
    void Clear();
    // The four FO2 lists for CurrentDive().ModelID (DIVE_InitBreathingGas).
    void InitBreathingGas();
    // The four cylinder lists from CYLINDER_SOURCES (DIVE_InitCylinder). A database
    // failure reaches the caller.
    void InitCylinder();
    // Tank times and average depths of the row, the single-tank repair of a missing
    // tank-1 time or depth (written through the dive cursor), the form's
    // TankBottomSeconds and TankAvgDepth. Selects tank 1's page (DiveTankTab 1).
    void LoadTimesAndDepths(const db::Recordset& row);
    // The FO2 lists' selections, CurrentDive's gases and IsNitrox.
    void LoadGases(const db::Recordset& row);
    // Pressures, unit labels, the pages offered by model, each offered tank's cylinder
    // (Globals::CurrentDiveCyl must hold the dive's links), transmitters and On/Off
    // pairs with their cascade.
    void LoadTanks(const db::Recordset& row);

    // The change check's share: every box of every tank compared with the stored row
    // at the precision it is shown; only what the diver changed is taken into
    // CurrentDive, TankBottomSeconds and TankAvgDepth. A changed measured value (gas,
    // transmitter, On box; pressures of the models whose pressures are recorded)
    // marks a recorded dive edited (form.Update_DataType()). A pressure out of range:
    // IsValidPressure's message, the stored value back in the box, the focus there,
    // Invalid.
    enum class TankTakeResult { Unchanged, Changed, Invalid };
    TankTakeResult TakeEdits(const db::Recordset& row);

    // Texts by number (tab captions, On/Off, row labels, tool tips, list headings).
    void ReloadCaptions();

    // --- the form's boxes that the panel depends on ---
    // Key released in the model name box (9) of a dive typed by hand: shows the tank
    // pages the typed name suggests. Nothing for a dive recorded by a dive computer.
    void ModelNameTyped(const QString& text);
    // Key released in the dive's bottom-time box (11): with only tank 1's page offered
    // the text is copied into tank 1's time box and tank 1 is recomputed.
    void DiveBottomTimeTyped(const QString& text);
    // The dive's average depth typed by hand: a single tank's average depth follows it.
    void DiveAverageDepthTyped(const QString& text);
    // True for the NewText3 indexes the panel holds (5-7, 15-21, 23-30, 32-34, 36-42).
    static bool OwnsBox(int index);

    // --- operations and handlers named as the form knows them ---
    void EnDis_ableTankInfo();
    // Selects the tank's cylinder (an ID no entry carries selects "---") and applies it
    // as a pick; at a load (fromLoad) a tank without a cylinder keeps and shows its
    // stored air consumption, and nothing is written but a link to a cylinder that no
    // longer exists (set to 0).
    void Init_CylinderInfo(int tankIndex, std::int32_t cylinderId, bool fromLoad = false);
    // The diver picked an entry of tank index + 1's cylinder list.
    void NewCylList_Click(int index);
    // Makes the cylinder of the selected tank page the owner's default.
    void DefaultCmd_Click();
    // Leaves the Dive view (offering its edits for saving first) and shows the
    // cylinder dialog; the Dive view opens again when the dialog has closed.
    void CylOptCmd_Click();
    // A click on box (0 On, 1 Off) of tank (1 to 4).
    void Check_Click(int tank, int box);
    void Combo1_Click(int index);
    void Combo1_LostFocus(int index);
    void TIDTxt_Edited(int index);
    // The recomputation after a key in one of the panel's boxes.
    void Update_DiveDetails_Screen(int index);

    // The cylinder dialog of the equipment views, shown modally by CylOptCmd; until one
    // is installed the button is disabled. nullptr removes it.
    static void SetCylinderDialog(std::function<void()> showModal);
    static bool CylinderDialogInstalled();

    // --- state ---
    int DiveTankTab = 1;                              // the page selected, 1 to 4
    std::array<float, 4> TankWorkingPSI{};            // working pressure of each tank's cylinder
    std::array<std::uint8_t, 4> TankCylinderUnits{1, 1, 1, 1};  // 1 cu ft / psi, else litres / bar

    // --- controls ---
    QTabWidget* SmartTab2() const { return tabs_; }
    QCheckBox* Check(int tank, int box) const { return checks_[tank - 1][box]; }
    QLineEdit* TIDTxt(int index) const { return tid_[index]; }
    QComboBox* Combo1(int index) const { return gas_[index]; }
    QComboBox* NewCylList(int index) const { return cyl_[index]; }
    QLineEdit* Box(int index) const;
    QLabel* UnitLabel(int index) const;
    QLabel* Newlbl(int index) const;
    QToolButton* CylOptCmd() const { return cylOptCmd_; }
    QToolButton* DefaultCmd() const { return defaultCmd_; }
    // The five Tab-separated columns of an entry of a cylinder list: ID, description,
    // size with unit, working pressure with unit, units.
    QString CylinderEntryText(int index, int row) const;
    // Whether the page of tank n (1 to 4) is offered.
    bool IsTankShown(int tank) const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void BuildControls();
    void PlaceOverlays();
    void SetCylinderListHeadings();
    QLineEdit* MakeBox(int index, QWidget* parent);
    void ShowTank(int tank, bool shown);
    // Start or end pressure of each tank from its box, in psi.
    void ReadPressures(std::array<double, 4>& start, std::array<double, 4>& end) const;
    double TankSize(int t) const;
    void SetTankSize(int t, double size);
    // Air consumption of tank t (0 to 3) from pressures in psi: held, shown and, unless
    // write is false, written into the dive's row.
    // Works out a tank's air consumption into the record and shows it; nothing is
    // written to the log before the save.
    void RecomputeSac(int t, double startPsi, double endPsi);
    // The tank's air consumption (cubic feet a minute) from its pressures, cylinder,
    // time and average depth; 0 while one of them is missing.
    float SacOfInputs(int t, double startPsi, double endPsi) const;
    void ShowSac(int t);
    // The text number naming what tank t's air consumption still needs (bottom time,
    // average depth, cylinder size, working pressure); 0 when nothing is missing or the
    // tank gives no consumption to work out (no gas used).
    int MissingSacInput(int t) const;
    // The tank's air consumption for what its boxes hold now.
    void RefreshSac(int t);
    bool BoxLeft(int index);   // the range checks when a pressure box is left
    // Every box and the cylinder of tank t (0 to 3) are as the load showed them.
    bool TankAsLoaded(int t) const;
    // A value of tank t changed: its air consumption is worked out and written, or, when
    // the tank is back as loaded, the stored one comes back.
    void TankValuesChanged(int t, double startPsi, double endPsi);
    std::int32_t SelectedCylinderId(int index, bool* hasSelection = nullptr) const;
    void ApplyCylinder(int t, bool fromLoad);

    DiveFrm& form_;
    QTabWidget* tabs_ = nullptr;
    std::array<std::array<QCheckBox*, 2>, 4> checks_{};
    std::array<QLineEdit*, 4> tid_{};
    std::array<QComboBox*, 4> gas_{};
    std::array<QComboBox*, 4> cyl_{};
    std::map<int, QLineEdit*> boxes_;
    std::map<int, QLabel*> units_;
    std::map<int, QLabel*> labels_;
    QToolButton* cylOptCmd_ = nullptr;
    QToolButton* defaultCmd_ = nullptr;

    // What the last load left, so the change check takes only the diver's changes.
    bool perTankLayout_ = false;
    bool checkingBox_ = false;   // a lost-focus check is showing its message
    // The tank's air consumption was written since the load (by a pick or an edit).
    // The text of each box when the tank was last worked out: a box left or touched
    // without a change recomputes and writes nothing.
    std::map<int, QString> handledText_;
    std::map<int, QString> enteredText_;   // the text when the box got the focus
    void RememberTexts();
};
