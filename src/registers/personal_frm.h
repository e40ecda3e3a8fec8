#pragma once
// The owner's record view (view 1, the first view shown after a log opens): the log
// owner's personal, emergency-contact and medical data (the USERINFO row of USERTYPE
// 1) in one property grid, with the line of the owner's latest certification, whose
// drop-down is the certifications window, and the lifetime number of the first dive,
// whose change renumbers every dive. Loading it sets the owner's name (and the main
// window's caption from it), the owner's default cylinder and the print font.
#include "navigation/view_form.h"
#include "registers/licenses_frm.h"

#include <QPointer>
#include <QVariant>
#include <cstdint>

class QLabel;

namespace platform {
class PropertyGrid;
}

class PersonalFrm : public navigation::ViewForm {
    Q_OBJECT
public:
    explicit PersonalFrm(QWidget* parent = nullptr);
    ~PersonalFrm() override;

    int ViewNumber() const override { return navigation::kPersonal; }
    QString Caption() const override;
    // The view's opening: the view numbers, the print font, the frame's tools, the grid
    // and the owner's row.
    void InitInfo() override;
    // True when an item or a certification was edited since the view was loaded or saved.
    bool IsAnyChange() override;
    // Closes the certifications window (writing its cards) and saves the owner's row;
    // false when a write failed (reported), so the view stays with its edits.
    bool SaveEdits() override;
    void ReloadCaptions() override;

    void Load_PersonalFrm_Contents();
    // Builds the grid's 25 items.
    void Personal_InitPInfo();
    void Personal_InitAll();
    // Loads the owner's row into the grid and sets OwnerName, the main window's caption,
    // the default cylinder and the certification line.
    void Personal_InitInfo();
    // Writes the grid into the owner's row (adding the row when the log has none), the
    // older logs' unit preferences, then takes the first lifetime number. False when the
    // owner's row could not be written (reported).
    bool SaveInfo();
    void LoadCountries();
    // Shifts every stored lifetime number by FirstLTDN - PrevFirstLTDN. False when the
    // log refused it (reported; no number changed).
    bool ReindexLTDN();
    // Sets the LICENSES item to the owner's latest certification.
    void ShowLatestLicense();
    // Writes the cards of the certification list and closes it; on a failure the list
    // and its edits are kept (false).
    bool WriteLicenses();

    // The certifications window while it is dropped down, else nullptr.
    LicensesFrm* Licenses() const { return licenses_; }

    QLabel* Label1;
    platform::PropertyGrid* PInfo;

public Q_SLOTS:
    // The main window's shared popup commands: they go to the certifications window.
    void mnuAdd();
    void mnuDelete();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void PInfo_ItemValueChanged(const QString& key);
    void PInfo_ItemDropDown(const QString& key, QWidget** window);
    void PInfo_DropDownClosed(const QString& key, QWidget* window);
    void PInfo_KeyUp(int key, Qt::KeyboardModifiers modifiers);
    void PInfo_Apply();
    void CheckEmail();
    void FitGrid();
    void SetMainCaption();
    bool WriteOwnerRow();
    void WriteLegacyUnits();
    // The first lifetime number.
    void RejectFirstLTDN();
    void CheckFirstLTDNChange();
    void CheckFirstLTDNTyping();
    void SaveFirstLTDN();

    std::int32_t ownerUserId_ = 0;   // USERID of the owner's row; 0 while the log has none
    QVariant storedEmail_;           // the e-mail address as the owner's row holds it
    bool edited_ = false;
    bool licensesWriteFailed_ = false;
    QPointer<LicensesFrm> licenses_;
};
