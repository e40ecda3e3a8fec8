#pragma once
// The dive site and location pickers of the Dive view: two editable lists, SiteCbo over
// DIVESITES and LocationCbo over LOCATIONS, each headed by "---" (none). The dive's link
// (DIVEDATA.SITEID / LOCID) is written the moment the diver acts: an entry picked, a
// typed name confirmed with Enter or by leaving the list, an entry added through the
// popup. A typed name the register lacks becomes a register row (once; names compare
// without regard to case, beyond ASCII too). A right click opens the Add/Delete popup.
//
// The two lists are created as children of the parent widget given; the form places
// them in its layout.
#include <QObject>
#include <QString>
#include <QVariant>
#include <cstdint>

class DiveEditRecord;
class QComboBox;
class QMenu;
class QWidget;

class SiteLocationPickers : public QObject {
    Q_OBJECT
public:
    enum ListKind : int { kNoList = 0, kSiteList = 1, kLocationList = 2 };

    explicit SiteLocationPickers(QWidget* parent);

    QComboBox* SiteCbo() const { return site_; }
    QComboBox* LocationCbo() const { return location_; }
    QMenu* Popup() const { return popup_; }

    // Texts by number: the tool tips and the popup's items.
    void ReloadCaptions();

    // Rebuild a list from its register, "---" first, and select "---". A database
    // failure reaches the caller.
    void LOCATION_Load_Site();
    void LOCATION_Load_Location();
    // Selects the dive's entries (an ID of no entry, 0, negative or null: "---").
    // Writes nothing.
    void LoadDiveSite(const QVariant& siteId, const QVariant& locId);

    // Resolve the typed name to a register entry (adding one when needed) and link the
    // dive. False when the log failed on the way: the message (text 299) was shown and
    // the dive's stored link is unchanged. Run by Enter, by leaving the list, and by
    // the change check, site before location.
    bool UpdateSiteCbo();
    bool UpdateLocationCbo();

    // The popup's commands for the list that opened it (PopupListKind).
    void mnuAdd();
    void mnuDelete();
    // A mouse button released over a list: sets the Delete item's enabled state and,
    // for the right button, opens the popup at globalPos.
    void ListMouseUp(ListKind list, Qt::MouseButton button, const QPoint& globalPos);

    int PopupListKind = kNoList;

    // The record of what the view loaded: a list the diver did not change is not
    // resolved again. Without one, every call resolves the list's text.
    void SetEditRecord(const DiveEditRecord* record) { record_ = record; }

    // The ID of the selected entry of a list (0 for "---" or no selection).
    static std::int32_t SelectedId(const QComboBox* list);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct Register;
    void LoadList(const Register& reg);
    void Pick(const Register& reg, int index);
    bool UpdateTyped(const Register& reg);
    void Add(const Register& reg);
    void Delete(const Register& reg);
    const Register& RegisterOf(int kind) const;
    QComboBox* ListOf(const Register& reg) const;

    QComboBox* site_ = nullptr;
    QComboBox* location_ = nullptr;
    QMenu* popup_ = nullptr;
    bool leaving_ = false;   // the list is being left; the selection it makes is no pick
    quint64 lastRelease_ = 0;
    const DiveEditRecord* record_ = nullptr;
};
