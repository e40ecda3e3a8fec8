#pragma once
// The Dive Computer view (view 2): the diver picks a model and one of its devices by
// serial, sees the settings the log holds for it, edits alarms, stops, transmitters and
// the clock, and saves them into the model's staging row, from which the top bar's
// Write Settings sends them to the dive computer.
//
// The view is built afresh on every entry and after a language change. What it shows
// is the state of devicesettings::ViewState; the widgets display it, the diver's clicks
// change it through the same routines a load uses, and the save reads it back.
#include "devicesettings/control_display.h"
#include "devicesettings/screen_settings.h"
#include "devicesettings/settings_choice.h"
#include "devicesettings/view_load.h"
#include "navigation/view_form.h"

#include <QString>
#include <array>
#include <map>

class QCheckBox;
class QComboBox;
class QDateEdit;
class QLabel;
class QLineEdit;
class QRadioButton;
class QSpinBox;
class QTabWidget;

namespace devicesettings {

class DCFrm : public navigation::ViewForm {
    Q_OBJECT
public:
    explicit DCFrm(QWidget* parent = nullptr);
    ~DCFrm() override;

    int ViewNumber() const override { return navigation::kDiveComputer; }
    QString Caption() const override;
    // Entering the view: captions, model list, serial list, row.
    void InitInfo() override { Form_Activate(); }
    // A language switch builds the view again, as a fresh entry does.
    void ReloadCaptions() override;

    void Form_Activate();
    void Load_DCFrm_Contents();

    // --- The top bar's operations ------------------------------------------------------
    // Saves what the view shows into the staging row and the clock values; false when
    // nothing was saved (a refused time, a value out of range, the log refused).
    bool SaveSettings();
    // After a settings transfer: the serial list again and the row of the device.
    void DC_InitAll();
    void GetDefaultSetting();
    void GetLastSetting();
    // Starts the firmware check for the model and firmware shown.
    bool mnuCheckKestrova();

    const SettingsChoice& Choice() const { return choice_; }
    ViewState& State() { return state_; }
    std::int32_t DCModelID() const { return modelOverride_ ? modelOverride_ : choice_.DCModelID(); }
    // Tests of rules that only models the model names never map to use: loads the
    // shown row again as if it belonged to `modelId` (0: the chosen model again) with
    // `slotCount` transmitter slots (-1: the model's own).
    void ForceModel(std::int32_t modelId, int slotCount = -1);

    // --- Controls (objectName = name, arrays "Name_index") --------------------------------
    QLabel* Label1 = nullptr;
    QComboBox* Model_Combo = nullptr;
    QComboBox* Serial_Combo = nullptr;
    QLineEdit* FirmWareTxt = nullptr;
    QLabel* DCPic = nullptr;
    QTabWidget* SmartTab1 = nullptr;
    QTabWidget* SmartTab2 = nullptr;
    QTabWidget* ShortcutTab = nullptr;
    QTabWidget* DiveMainTab = nullptr;
    QTabWidget* PreviewTab = nullptr;
    std::map<int, QLabel*> OsenXPLabel2;
    QCheckBox* Check1 = nullptr;
    QCheckBox* Time_Opt = nullptr;
    QDateEdit* DateSel = nullptr;
    QLineEdit* TimeTxt = nullptr;
    QLineEdit* AMPM_Opt = nullptr;
    QSpinBox* AMPMSpin = nullptr;
    QSpinBox* ALTTime_Opt = nullptr;
    QComboBox *MaxDepthOpt = nullptr, *DTROpt = nullptr, *NiBGOpt = nullptr, *TurnPSIOpt = nullptr,
              *EndPSIOpt = nullptr, *MaxPO2Opt = nullptr, *MaxPO2GAS2Opt = nullptr, *MaxPO2GAS3Opt = nullptr,
              *ATROpt = nullptr, *FDW_EDT_Opt = nullptr, *FDW_SRT_Opt = nullptr, *FDW_RDI_Opt = nullptr,
              *SafetyStopOpt = nullptr, *StopTimeOpt = nullptr, *StopDepthOpt = nullptr, *BackLiteOpt = nullptr,
              *BLiteLevelOpt = nullptr, *SampleRateOpt = nullptr, *NDLOpt = nullptr;
    std::array<QComboBox*, 2> EDTOpt{};
    std::array<QComboBox*, 3> FreeMaxDepth{};
    std::array<QComboBox*, 2> fdw_BDSI_Opt{};
    std::array<QLineEdit*, 4> NewTIDTxt{};
    std::array<QLineEdit*, 3> NewBUDTID{};
    std::array<QLabel*, 4> TMTLbl{}, IDLbl{};
    std::array<QLabel*, 3> BUDLbl{}, BUDIDLbl{};
    std::array<QLabel*, 5> InfoLbl{};
    std::array<QLineEdit*, 4> Info{};
    std::array<QRadioButton*, 5> NormalShortCut_Opt{}, NormalDive_Opt{};
    std::array<QRadioButton*, 4> GaugeShortCut_Opt{}, FreeShortCut_Opt{};
    std::array<QRadioButton*, 2> GaugeDive_Opt{}, FreeDive_Opt{};
    std::array<QCheckBox*, 17> NormalPreview_Opt{};
    std::array<QCheckBox*, 10> GaugePreview_Opt{};
    // Box i of a switch pair ("Unit_Opt", 0).
    QCheckBox* Box(const QString& pair, int i) const;

    // --- Handlers (also what a click runs) --------------------------------------------------
    void PairClicked(const QString& pair, int index);
    void Check1_Click();
    void Time_Opt_Click();
    // False when the typed time was refused (its message shown, "01:00" put back).
    bool TimeTxt_LostFocus();
    void AMPMSpin_Change();
    void FreeMaxDepth_Click(int index);
    void NormalPreview_Opt_Click(int index);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void Build();
    void OnRowLoaded();
    void ShowState();
    void TakeControls();
    void TakePairs();
    void PutPairs();
    void Apply(const ControlDisplay& d);
    void ShowLists();
    void ShowClockGroup();
    void TimeSettingsON();
    void TimeSettingsOFF();
    void SetDateFormat();
    void ShowScreens(const SettingsRow& row);
    void ListChosen(QComboBox* list);
    int Slots() const;

    SettingsChoice choice_;
    ViewState state_;
    std::map<QString, std::array<QCheckBox*, 2>> pairs_;
    std::int32_t modelOverride_ = 0;
    int slotsOverride_ = -1;
    bool filling_ = false;
};

}  // namespace devicesettings
