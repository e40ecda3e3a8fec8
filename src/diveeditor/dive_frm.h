#pragma once
// The Dive view (view 3): the editor of the current dive. It shows the dive cursor's
// current row, takes what the diver types into the current-dive record and its own
// members (the change check), and writes them back into the dive's DIVEDATA row (the
// save). The tank pages, the recorded-settings list, the photo strip, the site and
// location pickers and the model lookup are widgets of their own that this form embeds;
// they reach the form through the public part below.
#include "diveeditor/dive_edit_record.h"
#include "diveeditor/dive_key_filter.h"
#include "navigation/current_dive.h"
#include "navigation/view_form.h"

#include <QString>
#include <QVariant>
#include <array>
#include <cstdint>
#include <map>

class QCheckBox;
class QComboBox;
class QFrame;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QSpinBox;
class QTabWidget;

namespace db {
class Recordset;
}

class TankPanel;          // tank_panel.h: SmartTab2, the four tank pages
class RecordedSettings;   // recorded_settings.h: page 1 of SmartTab1, the list Properties
class PhotoAlbum;         // photo_album.h: page 2 of SmartTab1
class SiteLocationPickers;  // site_location.h: SiteCbo and LocationCbo

class DiveFrm : public navigation::ViewForm {
public:
    explicit DiveFrm(QWidget* parent = nullptr);
    ~DiveFrm() override;

    // ViewForm
    int ViewNumber() const override { return navigation::kDive; }
    QString Caption() const override;
    void InitInfo() override;      // the activation the first time, the loader after
    bool IsAnyChange() override { return Dive_IsAnyChange(); }
    // Runs the change check while edits are pending, then the save; false (nothing
    // written) when the check refused an entry.
    bool SaveEdits() override;
    void ReloadCaptions() override;

    // Loading: activation (blank editor, cylinder lists, the dive), blanking, the loader.
    void DIVE_InitAll();
    void DIVE_ClearInfo();
    void DIVE_InitDiveInfo();
    // Change check, while edits are pending (DiveEditState 2, or 3 after a refused
    // entry): takes what the diver changed into CurrentDive and the members below and
    // answers whether anything differs from the stored dive. At an invalid entry it
    // shows the message, refills the box, sets DiveEditState 3 and answers false; the
    // edits stay pending, so the next leave or save checks again.
    bool Dive_IsAnyChange();
    // Writes into the cursor's current row the columns whose values the check changed.
    // Writes the edits; false (after a message) when nothing could be written.
    bool DIVE_Update_DiveData();
    // "Mark edited": a dive recorded by a dive computer gets bit 1 of its DATATYPE.
    void Update_DataType();

    // Validators (messages by text number, style 16, title 605).
    bool IsValidDate(const QString& text);
    bool IsValidPressure(double displayValue);   // a pressure in the display unit

    // What the embedded panels read of the form.
    bool IsRecordedDive() const;            // CurrentDive().DataType bit 0
    bool IsDL7Dive() const;                 // CurrentDive().DataType == 8
    // An edit handler touched the editor: DiveEditState <- 2 (also from 3).
    void SetEditPending();
    // A box or the memo holds other text than the load put there.
    bool TextDiffersFromLoaded() const;
    // Shows or hides page 1 (recorded settings) of SmartTab1.
    void ShowSettings();
    void HideSettings();

    // Editor members, overwritten by every load. TankBottomSeconds[n] and TankAvgDepth[n]
    // are tank n+1's time (seconds) and average depth (feet), as loaded from BTIMEn and
    // AVGDEPTHn; the tank panel fills and compares them, the save writes them.
    bool DateTimeChanged = false;
    QString FocusText;
    bool DataTypeUpgraded = false;
    std::uint8_t BTimeSeconds = 0;
    float MaxPO2Shown = 0.0f;
    std::int16_t O2EndValue = 0;
    std::array<std::int32_t, 4> TankBottomSeconds{};
    std::array<double, 4> TankAvgDepth{};
    // DiveChangeFlags element 0: the last check found a changed date or entry time.
    bool DateOrTimeChangeFound = false;

    // What the last load (or save) left in the view: the one record of what was loaded
    // and shown, against which every box is compared.
    const DiveEditRecord& Loaded() const { return record_; }

    TankPanel* Tanks() const { return tanks_; }
    PhotoAlbum* Photos() const { return photos_; }
    RecordedSettings* Settings() const { return settings_; }
    SiteLocationPickers* Places() const { return places_; }

    // The tank panel, photo album, recorded settings and pickers keep their own boxes
    // and handlers (tank_panel.h, photo_album.h, recorded_settings.h, site_location.h);
    // the form calls them in the loader's, the check's and the save's order and hands
    // the panel the two boxes of its own that the tanks follow (model name, bottom time).

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool BoxEvent(QObject* watched, QEvent* event);
    // Construction, captions, activation.
    void BuildControls();
    void Load_DiveFrm_Contents();
    void Form_Activate();
    void AttachBoxHandlers();

    // Entry handlers.
    void Masked1_GotFocus(int index);
    void Masked1_LostFocus(int index);
    void AMPMSpin_Change();
    void UpdateTime();
    void NewText3_KeyUp(int index);
    void NewText3_LostFocus(int index);
    void ModeBox_Clicked(QCheckBox* box);
    void FlagBox_Clicked(QCheckBox* box);
    void FlagBox_LostFocus(QCheckBox* box);
    void TakeMode();
    void ApplyModeView();
    double BottomTimeMinutes() const;
    bool IsLocked() const;
    void ShowExitTime(double minutes);

    // Loading, checking, saving.
    void LoadRow(const db::Recordset& row);
    void RememberLoaded();
    bool RunCheck(db::Recordset& row);
    bool Fail(QWidget* focus);
    bool BoxEdited(int index, bool leading) const;
    bool TakeDate(bool& changed);
    // The guard on the dive number of the day (at most 127): message 694, the held number
    // back in the box and the focus there; false when it refused the box's number.
    bool DiveNumberAccepted();
    bool TakeTimes(bool& changed);
    void ShowMessage16(int textNumber);

    TankPanel* tanks_ = nullptr;
    PhotoAlbum* photos_ = nullptr;
    RecordedSettings* settings_ = nullptr;
    SiteLocationPickers* places_ = nullptr;

    QLabel* header_ = nullptr;
    std::map<int, QLineEdit*> text3_;          // the form's own NewText3 boxes
    std::map<int, QLabel*> label3_;            // OsenXPLabel3
    std::map<int, QLabel*> units_;             // New_Units_Opt of the form's rows
    QLabel* label1_[2] = {};                   // OsenXPLabel1: site, location
    QLineEdit* masked_[3] = {};                // Masked1: date, entry time, surface interval
    QLineEdit* ampm_[2] = {};                  // AMPMTxt: entry, exit
    QSpinBox* ampmSpin_ = nullptr;
    QFrame* frame1_ = nullptr;
    QTabWidget* tab1_ = nullptr;               // SmartTab1: settings, photos, memo
    QTabWidget* tab3_ = nullptr;               // SmartTab3: origin, mode, decompression
    QPlainTextEdit* memo_ = nullptr;           // MemoTxt
    QCheckBox* dataTypeCheck_[4] = {};
    QCheckBox* normal_ = nullptr;
    QCheckBox* gauge_ = nullptr;
    QCheckBox* free_ = nullptr;
    QCheckBox* noDeco_ = nullptr;
    QCheckBox* deco_ = nullptr;
    QCheckBox* viol_ = nullptr;
    diveeditor::NumberKeyFilter* keyFilter_ = nullptr;

    bool activated_ = false;
    bool inHandler_ = false;                   // a handler's own message or refill runs
    std::uint8_t spinValueAtPress_ = 0;        // SpinValueAtPress
    // The dive as the last load (or save) left it, and what the boxes showed then: the
    // check takes a box over only when the diver changed it, so a value the box cannot
    // show exactly ("---", a rounded temperature) is never written back.
    DiveEditRecord record_;
    bool depthEdited_ = false;
    bool modeShown_ = false;                   // MAXPO2 and O2END boxes are shown
};
