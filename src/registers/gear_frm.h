#pragma once
// The Gear view (view 7): what the diver wore on the current dive. A gear set (a named
// row of GEARS) holds one item of each of eleven categories and three weights; choosing
// a set copies it into the dive, and a save writes what the diver changed into both the
// dive and the chosen set and remembers the set as the owner's default. The accessory
// check list keeps the dive's accessories as link rows.
//
// Weights are stored in pounds and shown in the unit system of Globals::UnitFlag. A
// save writes a column only when the diver changed what the view showed of it, so a
// visit without edits leaves the log as it was (a missing weight stays missing, a
// weight that shows rounded keeps its stored value).
#include "navigation/view_form.h"

#include <QString>
#include <QVariant>
#include <array>
#include <cstdint>
#include <vector>

class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QListWidgetItem;

class GearFrm : public navigation::ViewForm {
    Q_OBJECT
public:
    // Category 0 is the gear set; 1 to 11 the items (regulator ... fins).
    static constexpr int kCategories = 12;
    static constexpr int kWeights = 3;
    // What PopupListIndex holds while the popup serves the accessory list.
    static constexpr int kAccessoryPopup = 13;

    explicit GearFrm(QWidget* parent = nullptr);
    ~GearFrm() override;

    int ViewNumber() const override { return navigation::kGear; }
    QString Caption() const override;
    // The first call opens the view; each later one follows a change of the current
    // dive or of the unit system.
    void InitInfo() override;
    bool IsAnyChange() override;
    // Takes typed names into their lists (UpdateAll) and saves the view; false when the
    // log refused (the failure was shown).
    bool SaveEdits() override;
    void InitUnit() override { InitGearInfo(); }
    void ReloadCaptions() override;

    void Form_Load();
    // Loads the view for the current dive; nothing is shown while no dive is current.
    void InitGearInfo();
    // Saves the view: with a gear set chosen, the diver's changes go into the set's row
    // and the dive, and the set becomes the owner's default. Throws when the log refuses.
    void UpdateGearInfo();
    // Writes category list `index` into the current dive ("NONE" for no item).
    void UpdateEachGearInfo(int index);
    // Loads the set named GearSetName into the lists, the boxes and the dive.
    void LoadLastGearInfo();
    void ClearInfo();
    void DisableEdit();
    void EnableEdit();
    // UpdateCombo for every category list.
    void UpdateAll();
    // Takes a name typed into a category list into the list and its register when the
    // list lacks it (letter case aside); the dive and the view are then saved.
    void UpdateCombo(int index);
    // The diver chose an entry in a category list.
    void Combo1_Click(int index);
    // A mouse button released over a category list.
    void Combo1_MouseUp(int index, Qt::MouseButton button, const QPoint& globalPos);

    // The accessory register as a check list, the dive's accessories ticked.
    void LoadAccessoryInfo();
    // Stores the ticks as the dive's links when they differ from what is stored.
    void UpdateAccessory();
    void AccessoryList_ItemClick();
    void AccessoryList_MouseDown(Qt::MouseButton button, const QPoint& globalPos);

    QLabel* Header;
    std::array<QComboBox*, kCategories> Combo1{};
    std::array<QLineEdit*, kWeights> NewText4{};
    std::array<QLabel*, kWeights> New_Units_Opt{};
    std::array<QLabel*, 16> OsenXPLabel1{};
    QListWidget* AccessoryList;

    QString GearSetName;
    std::array<QString, kCategories> LoadedText;
    bool WeightChanged = false;
    int PopupListIndex = 0;
    bool AccessoryLoading = false;

public Q_SLOTS:
    // The shared Add/Delete popup's commands, for the list it was opened over.
    void mnuAdd();
    void mnuDelete();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // The list's text as the dive and the gear set store it: "NONE" for no item.
    QString ItemValue(int index) const;
    void SetUnitLabels();
    void FillList(int index);
    void SelectValue(int index, const QVariant& value);
    // Whether the dive's row may be written: it is the row the view was loaded from.
    bool OnLoadedDive() const;
    bool GearSetChosen() const;
    void InsertName(int index, const QString& name);
    std::vector<int> TickedAccessories() const;
    void AddAccessory(const QString& name);
    void DeleteAccessory();
    void DeleteCategoryName(int index);
    void Remember();

    // What the view showed of the dive when it was loaded or last saved: the baseline
    // of every save.
    std::int32_t diveId_ = -1;
    std::array<QString, kCategories> savedText_;
    std::array<QString, kWeights> savedWeight_;
    // The dive's links as stored, in list order.
    std::vector<int> storedTicks_;
    // The next save fills the whole gear set row (a set just added, or chosen again).
    bool wholeSet_ = false;
    // A gear set was chosen: the next save records it as the owner's default.
    bool defaultPending_ = false;
    // An Add put the accessory list in name order until the next load of a dive.
    bool accessoriesByName_ = false;
    bool opened_ = false;
    bool saving_ = false;
    bool closing_ = false;
};

namespace gear {
// What a weight box shows of a stored weight (pounds) in the unit system in force: a
// plain decimal number of at most seven significant digits; empty for no weight.
QString WeightText(const QVariant& pounds);
// The number a weight box holds: the number its text begins with, blanks ignored; 0
// when it begins with none.
double WeightNumber(const QString& text);
// The stored weight (pounds) for a number typed in the unit system in force.
QVariant StoredWeight(double typed);
}  // namespace gear
