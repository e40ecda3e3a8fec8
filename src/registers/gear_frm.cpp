/*
 * Shows and edits the gear of the current dive: a gear set, eleven kinds of item, three weights
 * and a list of accessories to tick. InitGearInfo loads the dive and Remember takes a snapshot of
 * the texts; UpdateGearInfo later compares the widgets with it and writes the differences to both
 * the chosen set's GEARS row and the dive's DIVEDATA row. Picking another set copies its stored
 * row into the view and the dive, while accessory ticks are written at once. Writes to a dive
 * depend on diveId_, the dive the view was loaded for, still being the cursor's current one.
 */
#include "registers/gear_frm.h"

#include "common/globals.h"
#include "common/message_box.h"
#include "common/program_locale.h"
#include "common/texts.h"
#include "common/typed_number.h"
#include "common/units.h"
#include "common/vb_runtime.h"
#include "common/volume_time_weight_text.h"
#include "navigation/dive_cursor.h"
#include "navigation/dive_tools.h"
#include "navigation/guard_event.h"
#include "navigation/number_box.h"
#include "navigation/nav_state.h"
#include "platform/db.h"
#include "platform/dialogs.h"
#include "registers/add_delete_menu.h"

#include <QComboBox>
#include <QEvent>
#include <QFrame>
#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMouseEvent>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <utility>

using Global_Functions::GetText;
using navigation::FrameHost;

namespace {

// Names the diver typed compare in the case of the program's language.
QString Upper(const QString& text) { return Global_Functions::UpperText(text); }


// Table and column names are spliced into the SQL text, because a placeholder can stand only for a
// value. They must therefore come from the fixed table below and never from what the diver types.
struct Category {
    const char* table;      // the register of names
    const char* column;     // the column of DIVEDATA and of GEARS (GEARS.NAME for the set)
    int caption;            // text number
    int prompt, title;      // the Add input box
};

// Index 0 is the gear set, whose register is GEARS itself and whose dive column is GEAR.
constexpr Category kCategoryDefs[GearFrm::kCategories] = {
    {"GEARS", "GEAR", 414, 267, 333},          {"REGULATORS", "REGULATOR", 493, 274, 493},
    {"ALTAIRSOURCE", "AIRSOURCE", 696, 258, 696}, {"BCS", "BC", 697, 259, 697},
    {"GAUGES", "GAUGES", 331, 266, 331},       {"SUITS", "SUIT", 546, 276, 546},
    {"BOOTS", "BOOTS", 698, 260, 698},         {"GLOVES", "GLOVES", 336, 268, 336},
    {"HOODS", "HOOD", 343, 270, 343},          {"MASKS", "MASK", 394, 272, 394},
    {"SNORKELS", "SNORKEL", 534, 275, 534},    {"FINS", "FINS", 315, 265, 315},
};

// The index into this array is shared with the captions below, the NewText4 boxes and the
// savedWeight_ snapshot, so a change of order has to be made in all of them.
constexpr const char* kWeightColumns[GearFrm::kWeights] = {"BELTWEIGHT", "INTWEIGHT", "OTHERWEIGHT"};
constexpr int kWeightCaptions[GearFrm::kWeights] = {609, 354, 446};

// What the lists show when nothing is chosen. The log stores "NONE" instead: ItemValue translates
// on the way out and SelectValue on the way in.
const QString kNoName = QStringLiteral("---");
const QString kNone = QStringLiteral("NONE");

// Names of the gear registers, of a gear set and of the default gear set have room for
// 50 characters.
constexpr int kNameLength = 50;

// The accessories' text colour: dark blue.
const QColor kAccessoryColour(0, 0, 64);

// For index 0 this gives GEAR, which is DIVEDATA's column; in GEARS the set's name is in NAME.
// Statements on GEARS therefore run over the categories from 1.
QString Column(int index) { return QString::fromLatin1(kCategoryDefs[index].column); }
QString Table(int index) { return QString::fromLatin1(kCategoryDefs[index].table); }

using platform::SystemMessage;

// The input box; an empty text when cancelled.
QString AskName(const QString& prompt, const QString& title) {
    platform::DialogRequest request;
    request.kind = platform::DialogKind::Input;
    request.text = prompt;
    request.title = title;
    const platform::DialogAnswer answer = platform::Dialogs::Current().Ask(request);
    return answer.accepted ? answer.text : QString();
}

bool Imperial() { return Globals::UnitFlag == 1; }

}  // namespace

namespace gear {

// Takes pounds, as the log stores them, whatever unit is shown. A null gives an empty box, which
// keeps a weight that was never entered apart from a weight of 0.
QString WeightText(const QVariant& pounds) {
    if (Runtime::IsNull(pounds)) return {};
    double value = 0;
    try {
        value = Runtime::ToNumber(pounds);
    } catch (const Runtime::ValueError&) {
        // A stored text that holds no number: shown as it stands.
        return pounds.toString();
    }
    // Seven significant digits, all that the single-precision column holds, rounded from
    // the exact kilograms.
    const double lb = Imperial() ? double(float(value)) : value;
    // The decimal places are counted on the figure the diver sees, not on the pounds. 10 lb shown
    // in kilograms is 4.5359237, with one digit before the point, while the same weight in pounds
    // has two.
    const double shown = Imperial() ? lb : Global_Functions::ExactKgOfLb(lb);
    return Global_Functions::WeightText(lb, Globals::UnitFlag, Global_Functions::SignificantPlaces(shown, 7));
}

double WeightNumber(const QString& text) { return Global_Functions::ParseDecimal(text); }

// The way back from WeightText's units: pounds stay as typed, and kilograms are converted to
// pounds and narrowed to single precision.
QVariant StoredWeight(double typed) {
    if (Imperial()) return QVariant(typed);
    return QVariant(float(Global_Functions::PoundsOfTyped(typed, Globals::UnitFlag)));
}

}  // namespace gear

GearFrm::GearFrm(QWidget* parent) : navigation::ViewForm(parent) {
    setObjectName(QStringLiteral("GearFrm"));
    setAutoFillBackground(true);
    QPalette p = palette();
    p.setColor(QPalette::Window, Qt::white);
    setPalette(p);

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    Header = new QLabel(this);
    Header->setObjectName(QStringLiteral("Header"));
    QFont bold = Header->font();
    bold.setBold(true);
    Header->setFont(bold);
    Header->setAutoFillBackground(true);
    QPalette header = Header->palette();
    header.setColor(QPalette::Window, QColor(192, 192, 192));
    header.setColor(QPalette::WindowText, Qt::white);
    Header->setPalette(header);
    outer->addWidget(Header);

    auto* halves = new QHBoxLayout;
    halves->setContentsMargins(8, 4, 8, 8);
    outer->addLayout(halves, 1);
    auto* left = new QGridLayout;
    halves->addLayout(left, 1);
    auto* line = new QFrame(this);
    line->setFrameShape(QFrame::VLine);
    halves->addWidget(line);
    auto* right = new QGridLayout;
    halves->addLayout(right, 1);

    // Label 0 belongs to the gear set, 1 to 3 to the weights, 4 to 14 to categories 1 to 11 (3 +
    // index), and 15 to the accessories.
    for (int i = 0; i < 16; ++i) {
        OsenXPLabel1[i] = new QLabel(this);
        OsenXPLabel1[i]->setObjectName(QStringLiteral("OsenXPLabel1_%1").arg(i));
    }
    for (int index = 0; index < kCategories; ++index) {
        auto* list = new QComboBox(this);
        list->setObjectName(QStringLiteral("Combo1_%1").arg(index));
        // A name may be typed; it joins the list when the view is saved.
        list->setEditable(true);
        // Enter in the text part must not add an entry by itself: InsertName adds it together with
        // its row in the register.
        list->setInsertPolicy(QComboBox::NoInsert);
        // An editable combo box completes typed text from its entries by default, which could turn
        // a new name into an existing one while it is being typed.
        list->setCompleter(nullptr);
        // The right button brings up only the shared Add/Delete popup.
        list->setContextMenuPolicy(Qt::NoContextMenu);
        list->lineEdit()->setContextMenuPolicy(Qt::NoContextMenu);
        // The filter goes on both widgets, since clicks on the text part reach the line edit and
        // clicks on the arrow reach the combo box.
        list->installEventFilter(this);
        list->lineEdit()->installEventFilter(this);
        // The activated signal comes from the diver's own choice and not from setCurrentIndex, so
        // filling and selecting during a load does not run Combo1_Click.
        connect(list, QOverload<int>::of(&QComboBox::activated), this,
                [this, index](int) { navigation::GuardEvent([this, index] { Combo1_Click(index); }); });
        Combo1[index] = list;
    }
    auto* numberGuard = new navigation::NumberBoxGuard(this);
    for (int w = 0; w < kWeights; ++w) {
        NewText4[w] = new QLineEdit(this);
        NewText4[w]->setObjectName(QStringLiteral("NewText4_%1").arg(w));
        NewText4[w]->installEventFilter(this);
        numberGuard->Attach(NewText4[w]);
        New_Units_Opt[w] = new QLabel(this);
        New_Units_Opt[w]->setObjectName(QStringLiteral("New_Units_Opt_%1").arg(w));
    }
    AccessoryList = new QListWidget(this);
    AccessoryList->setObjectName(QStringLiteral("AccessoryList"));
    AccessoryList->setContextMenuPolicy(Qt::NoContextMenu);
    // Mouse events in an item view are delivered to its viewport, so a filter on the list itself
    // would miss the clicks on its items.
    AccessoryList->viewport()->installEventFilter(this);
    // The signal also fires when code sets an item's tick or colour. Without the flag, filling the
    // list would write half-loaded ticks to the dive.
    connect(AccessoryList, &QListWidget::itemChanged, this, [this](QListWidgetItem*) {
        if (!AccessoryLoading) navigation::GuardEvent([this] { AccessoryList_ItemClick(); });
    });

    // Left: the gear set, the three weights, then categories 1 to 6.
    int row = 0;
    left->addWidget(OsenXPLabel1[0], row, 0);
    left->addWidget(Combo1[0], row++, 1, 1, 2);
    for (int w = 0; w < kWeights; ++w) {
        left->addWidget(OsenXPLabel1[1 + w], row, 0);
        left->addWidget(NewText4[w], row, 1);
        left->addWidget(New_Units_Opt[w], row++, 2);
    }
    for (int index = 1; index <= 6; ++index) {
        left->addWidget(OsenXPLabel1[3 + index], row, 0);
        left->addWidget(Combo1[index], row++, 1, 1, 2);
    }
    left->setRowStretch(row, 1);
    left->setColumnStretch(1, 1);
    // Right: categories 7 to 11, then the accessories.
    row = 0;
    for (int index = 7; index <= 11; ++index) {
        right->addWidget(OsenXPLabel1[3 + index], row, 0);
        right->addWidget(Combo1[index], row++, 1);
    }
    right->addWidget(OsenXPLabel1[15], row++, 0, 1, 2);
    right->addWidget(AccessoryList, row, 0, 1, 2);
    right->setRowStretch(row, 1);
    right->setColumnStretch(1, 1);

    // Must come after the widgets exist, because it sets texts on the labels, lists and accessory
    // list created above.
    ReloadCaptions();
}

GearFrm::~GearFrm() {
    // Widgets losing the focus while the view goes must not save into it.
    closing_ = true;
    // The child widgets are deleted by the base class after this destructor has run, so the filter
    // is taken off while this object is still whole.
    for (QComboBox* list : Combo1) {
        list->removeEventFilter(this);
        list->lineEdit()->removeEventFilter(this);
    }
    for (QLineEdit* box : NewText4) box->removeEventFilter(this);
    AccessoryList->viewport()->removeEventFilter(this);
    // A view that was built but never opened has not touched the navigation state, so there is
    // nothing to undo.
    if (!opened_) return;
    MDI_Module::NavState& nav = MDI_Module::Nav();
    // Reset only while the number is still this view's own; another view may already have entered
    // its number there.
    if (nav.CurrentView == navigation::kGear) nav.CurrentView = 0;
    if (nav.OpenViewNo == navigation::kGear) nav.OpenViewNo = 0;
    if (FrameHost* host = FrameHost::Current()) {
        host->SetToolVisible(QStringLiteral("Save"), false);
        host->SetViewBarItemSelected(QStringLiteral("Gear"), false);
    }
}

QString GearFrm::Caption() const { return GetText(333); }

// Changes texts only and leaves lists, boxes and ticks alone, so it can run again without losing
// what the diver has entered.
void GearFrm::ReloadCaptions() {
    Header->setText(Global_Functions::UpperText(GetText(334)));
    setWindowTitle(Caption());
    const QString colon = QStringLiteral(":");
    OsenXPLabel1[0]->setText(GetText(414) + colon);
    for (int w = 0; w < kWeights; ++w) OsenXPLabel1[1 + w]->setText(GetText(kWeightCaptions[w]) + colon);
    for (int index = 1; index < kCategories; ++index)
        OsenXPLabel1[3 + index]->setText(GetText(kCategoryDefs[index].caption) + colon);
    OsenXPLabel1[15]->setText(GetText(101) + colon);
    const QString tip = GetText(581);
    for (QComboBox* list : Combo1) list->setToolTip(tip);
    AccessoryList->setToolTip(tip);
}

// A later call loads the current dive afresh and drops unsaved edits, so a caller that wants to
// keep them must run SaveEdits first.
void GearFrm::InitInfo() {
    if (!opened_) {
        Form_Load();
        return;
    }
    InitGearInfo();
}

void GearFrm::Form_Load() {
    opened_ = true;
    WeightChanged = false;
    GearSetName.clear();
    ReloadCaptions();
    AccessoryLoading = false;
    MDI_Module::NavState& nav = MDI_Module::Nav();
    nav.CurrentView = navigation::kGear;
    nav.OpenViewNo = navigation::kGear;
    if (FrameHost* host = FrameHost::Current()) {
        host->SetToolVisible(QStringLiteral("Save"), true);
        host->SetToolVisible(QStringLiteral("Units"), true);
    }
    MDI_Module::ShowStatusBar();
    InitGearInfo();
}

// --- loading ---

void GearFrm::SetUnitLabels() {
    const QString unit = Global_Functions::UnitLabel(Imperial() ? 1 : 0, 8);
    for (QLabel* label : New_Units_Opt) label->setText(unit);
}

void GearFrm::ClearInfo() {
    for (QComboBox* list : Combo1) list->clear();
    for (QLineEdit* box : NewText4) box->clear();
}

// Refills one list from its register, with "---" as the first entry. SelectValue and Combo1_Click
// count on that position.
void GearFrm::FillList(int index) {
    QComboBox* list = Combo1[index];
    list->clear();
    auto rs = Globals::LogDB->OpenRecordset(
        QStringLiteral("SELECT DISTINCT NAME FROM %1 ORDER BY NAME ASC").arg(Table(index)), db::RecordsetType::Snapshot);
    // A register without rows leaves the list without entries, not even "---".
    if (rs->IsEOF()) return;
    list->setUpdatesEnabled(false);
    list->addItem(kNoName);
    for (; !rs->IsEOF(); rs->MoveNext()) {
        const QVariant name = rs->Field(0);
        // Null, blank and "NONE" names all mean no item, which the "---" entry already offers.
        if (Runtime::IsNull(name)) continue;
        const QString text = name.toString();
        if (text.isEmpty() || text == kNone) continue;
        list->addItem(text);
    }
    // Adding the first entry to an empty combo box makes it current. This undoes that, so the list
    // shows no choice until SelectValue makes one.
    list->setCurrentIndex(-1);
    list->setUpdatesEnabled(true);
}

// Shows a stored name in a list that FillList has just filled. The search is exact and skips entry
// 0, the "---". Note that merely showing a dive can write to the log: a name the register lacks is
// inserted into it again.
void GearFrm::SelectValue(int index, const QVariant& value) {
    QComboBox* list = Combo1[index];
    const QString text = Runtime::IsNull(value) ? QString() : value.toString();
    for (int i = 1; i < list->count(); ++i) {
        if (list->itemText(i) == text) {
            list->setCurrentIndex(i);
            return;
        }
    }
    // A name the register lacks (deleted while dives still name it) goes back into it.
    // No name at all (missing, blank or "NONE") is "---".
    if (!text.trimmed().isEmpty() && Upper(text) != kNone) {
        list->addItem(text);
        list->setCurrentIndex(list->count() - 1);
        // A register that holds the name in another letter case (the list shows one
        // spelling of each name) gains no further row on every visit.
        db::Database& log = *Globals::LogDB;
        // The list search above is exact, but this comparison ignores letter case. With "Aqua" in
        // the dive and "AQUA" in the register, "Aqua" joins the list for this visit and no row is
        // inserted.
        if (Runtime::IsNull(log.Scalar(QStringLiteral("SELECT NAME FROM %1 WHERE NAME = ? LIMIT 1").arg(Table(index)), {text})))
            log.Execute(QStringLiteral("INSERT INTO %1 (NAME) VALUES (?)").arg(Table(index)), {text});
        return;
    }
    // Entry 0 is "---". An empty register has no entries at all, so there the selection and the
    // text are both blank.
    list->setCurrentIndex(list->count() > 0 ? 0 : -1);
    if (list->count() == 0) list->setEditText(QString());
}

// Takes the snapshot that IsAnyChange and UpdateGearInfo compare with. It has to follow each load,
// or the values just loaded would count as the diver's edits.
void GearFrm::Remember() {
    for (int index = 0; index < kCategories; ++index) savedText_[index] = Combo1[index]->currentText();
    for (int w = 0; w < kWeights; ++w) savedWeight_[w] = NewText4[w]->text();
}

// Loads the view from the dive at the cursor. The pending flags and the stored ticks are reset
// first, so that nothing left from the previous dive can be saved into this one.
void GearFrm::InitGearInfo() {
    SetUnitLabels();
    ClearInfo();
    AccessoryList->clear();
    storedTicks_.clear();
    accessoriesByName_ = false;
    wholeSet_ = false;
    defaultPending_ = false;
    // Stands for no dive until an ID has been read. With it OnLoadedDive and IsAnyChange answer
    // false, so an empty view neither writes nor asks to be saved.
    diveId_ = -1;
    db::Recordset* dive = MDI_Module::DiveListRS();
    // Without an open log or a current row the view stays blank; the snapshots are still taken, so
    // that they match the blank widgets.
    if (!Globals::LogDB || !dive || !MDI_Module::CursorOnRow()) {
        Remember();
        LoadedText = savedText_;
        return;
    }
    diveId_ = Runtime::CLng(Runtime::ToNumber(dive->Field(QStringLiteral("DIVEID"))));
    // A list or box that cannot be read is left empty and the next one is loaded.
    for (int index = 0; index < kCategories; ++index) {
        try {
            FillList(index);
            SelectValue(index, dive->Field(Column(index)));
        } catch (const std::exception&) {
        }
    }
    for (int w = 0; w < kWeights; ++w) {
        try {
            NewText4[w]->setText(gear::WeightText(dive->Field(QString::fromLatin1(kWeightColumns[w]))));
        } catch (const std::exception&) {
        }
    }
    Remember();
    // Kept apart from savedText_: this copy lets Combo1_Click ignore a choice that changes
    // nothing, while savedText_ moves on with each save.
    LoadedText = savedText_;
    try {
        LoadAccessoryInfo();
    } catch (const std::exception&) {
    }
    const QString set = Combo1[0]->currentText();
    // Without a gear set the items, weights and accessories are locked, and the diver has to
    // choose or add a set first.
    if (set == kNoName || set == kNone) {
        GearSetName.clear();
        DisableEdit();
    } else {
        GearSetName = set;
        EnableEdit();
    }
}

// Guards writes against a cursor that has moved on. If the view was loaded for dive 12 and the
// cursor now stands on dive 13, this is false, and the old values go into neither dive.
bool GearFrm::OnLoadedDive() const {
    db::Recordset* dive = MDI_Module::DiveListRS();
    if (diveId_ <= 0 || !dive || !MDI_Module::CursorOnRow()) return false;
    return Runtime::CLng(Runtime::ToNumber(dive->Field(QStringLiteral("DIVEID")))) == diveId_;
}

// Starts at 1 so that the gear set's own list stays usable; it is the way to unlock the rest.
void GearFrm::DisableEdit() {
    for (int index = 1; index < kCategories; ++index) Combo1[index]->setEnabled(false);
    for (QLineEdit* box : NewText4) box->setEnabled(false);
    AccessoryList->setEnabled(false);
}

void GearFrm::EnableEdit() {
    for (int index = 1; index < kCategories; ++index) Combo1[index]->setEnabled(true);
    for (QLineEdit* box : NewText4) box->setEnabled(true);
    AccessoryList->setEnabled(true);
}

// --- choosing and saving ---

QString GearFrm::ItemValue(int index) const {
    // A blank text or "---" becomes "NONE"; a real name goes to the log exactly as it is shown,
    // with its letter case.
    const QString text = Combo1[index]->currentText();
    return text.trimmed().isEmpty() || text == kNoName ? kNone : text;
}

bool GearFrm::GearSetChosen() const {
    const QComboBox* list = Combo1[0];
    const QString text = list->currentText();
    return list->count() > 0 && !text.isEmpty() && text != kNoName;
}

// Runs when the diver picks an entry. Another gear set is loaded whole by LoadLastGearInfo; other
// choices go first into the dive's column and then, through UpdateGearInfo, into the chosen set.
void GearFrm::Combo1_Click(int index) {
    QComboBox* list = Combo1[index];
    if (list->currentText() == LoadedText[index]) return;
    if (index == 0) {
        if (list->currentIndex() == 0) {
            // The set is forgotten here so that picking it again is not mistaken for no change.
            // The dive's GEAR column becomes "NONE" in UpdateEachGearInfo below, and
            // UpdateGearInfo then stops because no set is chosen.
            LoadedText[0].clear();
            DisableEdit();
        } else {
            EnableEdit();
            const QString text = list->currentText();
            // GearSetName still holds the last set after "---" was picked. Going from set A to
            // "---" and back to A therefore skips the load and copies the view into A, while going
            // to set B loads B.
            if (!text.trimmed().isEmpty() && text != GearSetName) {
                GearSetName = text;
                // The next save records the choice as the owner's default, also when the
                // set has no row to load.
                defaultPending_ = true;
                LoadLastGearInfo();
                EnableEdit();
                return;
            }
            // The set shown before is chosen again: what the view shows goes into it.
            wholeSet_ = true;
            defaultPending_ = true;
        }
    }
    // The dive's column is written first. For an item the snapshot is left as it was, so
    // UpdateGearInfo still sees the difference and carries the choice into the gear set too.
    UpdateEachGearInfo(index);
    UpdateGearInfo();
}

void GearFrm::UpdateEachGearInfo(int index) {
    if (!OnLoadedDive()) return;
    Globals::LogDB->Execute(QStringLiteral("UPDATE DIVEDATA SET %1 = ? WHERE DIVEID = ?").arg(Column(index)),
                            {ItemValue(index), diveId_});
    // Only the set's slot is brought up to date here, because UpdateGearInfo renews the slots from
    // 1 upwards. Without this line the view would still report a change after the set was stored.
    if (index == 0) savedText_[0] = Combo1[0]->currentText();
}

// Copies the stored row of the set named by GearSetName into the lists and boxes, and then into
// the dive. If the register has no such row, it returns with the view as it was.
void GearFrm::LoadLastGearInfo() {
    db::Database& log = *Globals::LogDB;
    QStringList columns;
    for (int index = 1; index < kCategories; ++index) columns << Column(index);
    for (const char* w : kWeightColumns) columns << QString::fromLatin1(w);
    // Several rows may carry the same name. The one with the lowest rowid is taken, the same rule
    // UpdateGearInfo uses, so a set is read from the row it is saved to.
    auto set = log.OpenRecordset(
        QStringLiteral("SELECT %1 FROM GEARS WHERE NAME = ? ORDER BY rowid LIMIT 1").arg(columns.join(QStringLiteral(", "))),
        db::RecordsetType::Snapshot, {GearSetName});
    if (set->IsEOF()) return;
    SetUnitLabels();
    for (int index = 1; index < kCategories; ++index) Combo1[index]->clear();
    for (QLineEdit* box : NewText4) box->clear();
    for (int index = 1; index < kCategories; ++index) {
        try {
            FillList(index);
            SelectValue(index, set->Field(Column(index)));
        } catch (const std::exception&) {
        }
    }
    // The stored values are kept beside the formatted texts. The dive receives these, so a weight
    // shown in kilograms is not rounded and converted back on its way from the set.
    std::array<QVariant, kWeights> weights;
    for (int w = 0; w < kWeights; ++w) {
        weights[w] = set->Field(QString::fromLatin1(kWeightColumns[w]));
        NewText4[w]->setText(gear::WeightText(weights[w]));
    }
    for (int index = 0; index < kCategories; ++index) LoadedText[index] = Combo1[index]->currentText();
    // The set goes into the dive as it is stored: its items, its name and its weights (a
    // set without a weight leaves the dive without one).
    if (OnLoadedDive()) {
        QStringList assignments;
        QVariantList params;
        for (int index = 0; index < kCategories; ++index) {
            assignments << Column(index) + QStringLiteral(" = ?");
            params << (index == 0 ? QVariant(GearSetName) : QVariant(ItemValue(index)));
        }
        for (int w = 0; w < kWeights; ++w) {
            assignments << QString::fromLatin1(kWeightColumns[w]) + QStringLiteral(" = ?");
            params << weights[w];
        }
        params << diveId_;
        log.Execute(QStringLiteral("UPDATE DIVEDATA SET %1 WHERE DIVEID = ?").arg(assignments.join(QStringLiteral(", "))),
                    params);
        // The dive now holds what the view shows, so the loaded values must not count as edits.
        Remember();
        defaultPending_ = true;
        // The view was just filled from the set's row, so there is nothing to copy back into it.
        wholeSet_ = false;
    }
}

// Saves what differs from the snapshot into the gear set, the dive and the owner's default. It
// needs a chosen set and the loaded dive at the cursor; otherwise it returns without writing, and
// the differences remain.
void GearFrm::UpdateGearInfo() {
    // A change of focus during a save can call this method again through eventFilter. The flag
    // turns that inner call away, and closing_ does the same while the view is being destroyed.
    if (saving_ || closing_) return;
    saving_ = true;
    // The destructor clears the flag on each way out, including the early returns and an
    // exception. A flag left set would block later saves.
    struct Reset {
        bool& flag;
        ~Reset() { flag = false; }
    } reset{saving_};

    SetUnitLabels();
    if (!GearSetChosen()) {
        DisableEdit();
        return;
    }
    if (!OnLoadedDive()) return;
    db::Database& log = *Globals::LogDB;
    const QString name = Combo1[0]->currentText();

    // Collects the changed categories. The gear set itself is not among them; its column in the
    // dive is written by UpdateEachGearInfo or LoadLastGearInfo.
    std::vector<int> items;
    for (int index = 1; index < kCategories; ++index)
        if (Combo1[index]->currentText() != savedText_[index]) items.push_back(index);
    std::vector<int> weights;
    std::array<QVariant, kWeights> typed;
    for (int w = 0; w < kWeights; ++w) {
        if (NewText4[w]->text() == savedWeight_[w]) continue;
        // A text that is no number is refused, and the weight stays as it was.
        if (navigation::RefuseUnreadableNumber(NewText4[w], savedWeight_[w])) continue;
        // A negative number leaves the weight as it was.
        const double number = gear::WeightNumber(NewText4[w]->text());
        if (number < 0) continue;
        typed[w] = gear::StoredWeight(number);
        weights.push_back(w);
    }
    // The two flags count as work even when no text differs: a set that was just made or chosen
    // again still needs its row filled, and a newly chosen one still has to become the default.
    const bool any = wholeSet_ || defaultPending_ || !items.empty() || !weights.empty();
    if (!any) {
        EnableEdit();
        WeightChanged = false;
        return;
    }

    // One transaction spans the set and the dive, so a failure before Commit cannot leave the two
    // disagreeing about the same change.
    db::Transaction transaction(log);
    // The chosen set: the diver's changes, or all it shows when the set was just made or
    // chosen again.
    const QVariant setRow = log.Scalar(QStringLiteral("SELECT rowid FROM GEARS WHERE NAME = ? ORDER BY rowid LIMIT 1"), {name});
    if (!Runtime::IsNull(setRow)) {
        QStringList assignments;
        QVariantList params;
        for (int index = 1; index < kCategories; ++index) {
            // Normally only the changed items go into the set, so its other columns keep their
            // stored values. With wholeSet_ the eleven items are written as shown.
            if (!wholeSet_ && std::find(items.begin(), items.end(), index) == items.end()) continue;
            assignments << Column(index) + QStringLiteral(" = ?");
            params << ItemValue(index);
        }
        for (int w = 0; w < kWeights; ++w) {
            const bool edited = std::find(weights.begin(), weights.end(), w) != weights.end();
            if (!edited && !wholeSet_) continue;
            QVariant value = typed[w];
            if (!edited) {
                // Not typed: the set takes the dive's own weight, unconverted, unless the box
                // holds a negative number, which leaves the set's weight as it was.
                if (gear::WeightNumber(NewText4[w]->text()) < 0) continue;
                // Reading the dive's column avoids a detour through the box, whose text is rounded
                // and may be in kilograms. A dive without a weight gives the set a null.
                value = log.Scalar(QStringLiteral("SELECT %1 FROM DIVEDATA WHERE DIVEID = ?").arg(kWeightColumns[w]), {diveId_});
            }
            assignments << QString::fromLatin1(kWeightColumns[w]) + QStringLiteral(" = ?");
            params << value;
        }
        if (!assignments.isEmpty()) {
            params << setRow;
            log.Execute(QStringLiteral("UPDATE GEARS SET %1 WHERE rowid = ?").arg(assignments.join(QStringLiteral(", "))),
                        params);
        }
    }
    // The dive: the items and weights the diver changed.
    {
        QStringList assignments;
        QVariantList params;
        for (int index : items) {
            assignments << Column(index) + QStringLiteral(" = ?");
            params << ItemValue(index);
        }
        for (int w : weights) {
            assignments << QString::fromLatin1(kWeightColumns[w]) + QStringLiteral(" = ?");
            params << typed[w];
        }
        if (!assignments.isEmpty()) {
            params << diveId_;
            log.Execute(QStringLiteral("UPDATE DIVEDATA SET %1 WHERE DIVEID = ?").arg(assignments.join(QStringLiteral(", "))),
                        params);
        }
    }
    // The owner's default gear set, as the set's name stands. A name the column cannot
    // hold leaves the default as it was.
    if (name.size() <= kNameLength) {
        // The inner transaction and its catch keep the default apart from the rest: if the log
        // refuses it, the set and the dive are still committed.
        try {
            db::Transaction inner(log);
            log.Execute(QStringLiteral("UPDATE USERINFO SET DEFAULTGEAR = ? WHERE USERTYPE = 1"), {name});
            inner.Commit();
        } catch (const db::DbError&) {
        }
    }
    transaction.Commit();

    // The snapshot moves on only after the commit. If a statement above throws, the differences
    // and both flags remain, and the next save tries again.
    for (int index = 1; index < kCategories; ++index) savedText_[index] = Combo1[index]->currentText();
    for (int w = 0; w < kWeights; ++w) savedWeight_[w] = NewText4[w]->text();
    wholeSet_ = false;
    defaultPending_ = false;
    EnableEdit();
    WeightChanged = false;
}

// Compares texts with the snapshot, so an edit that is typed and then undone is no change.
// Accessory ticks are not considered, because UpdateAccessory stores them as they are clicked.
bool GearFrm::IsAnyChange() {
    if (diveId_ <= 0) return false;
    for (int index = 0; index < kCategories; ++index)
        if (Combo1[index]->currentText() != savedText_[index]) return true;
    for (int w = 0; w < kWeights; ++w)
        if (NewText4[w]->text() != savedWeight_[w]) return true;
    return wholeSet_ || defaultPending_;
}

bool GearFrm::SaveEdits() {
    return navigation::GuardEvent([this] {
        // Must come first: it enters newly typed names in their registers and corrects letter
        // case, and UpdateGearInfo then saves the names as they finally stand.
        UpdateAll();
        UpdateGearInfo();
    });
}

void GearFrm::UpdateAll() {
    for (int index = 0; index < kCategories; ++index) UpdateCombo(index);
}

// Settles a text typed into one list: a known name selects its entry, an unknown one is added
// through InsertName, and a blank or "---" is left alone.
void GearFrm::UpdateCombo(int index) {
    PopupListIndex = index;
    const QString name = Combo1[index]->currentText();
    if (name.isEmpty() || name == kNoName) return;
    QComboBox* list = Combo1[index];
    // The entry shown as it stands, else the first that differs only in letter case.
    int found = list->findText(name, Qt::MatchFixedString | Qt::MatchCaseSensitive);
    for (int i = 0; i < list->count() && found < 0; ++i)
        if (Upper(list->itemText(i)) == Upper(name)) found = i;
    if (found < 0) {
        InsertName(index, name);
        return;
    }
    // Adopts the list's spelling. If "Aqua" is listed and the diver typed "aqua", the text becomes
    // "Aqua" and no second row is made.
    if (list->currentIndex() != found || list->currentText() != list->itemText(found)) list->setCurrentIndex(found);
}

// Adds a name to the list and its register, then stores it in the dive and the gear set. Callers
// look for an existing entry first, since nothing here checks for duplicates.
void GearFrm::InsertName(int index, const QString& name) {
    QComboBox* list = Combo1[index];
    list->addItem(name);
    // The new entry must be current before the updates below, because they take the value to store
    // from the list's current text.
    list->setCurrentIndex(list->count() - 1);
    // For index 0 the register is GEARS itself. This creates the set's row with nothing but a
    // name, and UpdateGearInfo finds it by that name and fills the other columns, as wholeSet_
    // asks.
    Globals::LogDB->Execute(QStringLiteral("INSERT INTO %1 (NAME) VALUES (?)").arg(Table(index)), {name});
    if (index == 0) {
        // A new gear set is made from what the view shows.
        GearSetName = name;
        LoadedText[0] = name;
        wholeSet_ = true;
        defaultPending_ = true;
        EnableEdit();
    }
    UpdateEachGearInfo(index);
    UpdateGearInfo();
}

// --- the Add/Delete popup ---

void GearFrm::Combo1_MouseUp(int index, Qt::MouseButton button, const QPoint& globalPos) {
    // Set on the release of any button, so the shared menu's Delete command matches this list
    // before the popup opens. There is nothing to delete behind "---".
    Registers::SetAddDeleteMenuDeleteEnabled(Combo1[index]->currentText() != kNoName);
    if (button != Qt::RightButton) return;
    // The menu commands arrive without saying which list was clicked; mnuAdd and mnuDelete read it
    // from here.
    PopupListIndex = index;
    Registers::PopUpAddDeleteMenu(globalPos);
}

void GearFrm::mnuAdd() {
    navigation::GuardEvent([this] {
        const int index = PopupListIndex;
        const bool accessory = index == kAccessoryPopup;
        // Accepts the accessory marker or a category index. With another value no list is meant,
        // and the command does nothing.
        if (!accessory && (index < 0 || index >= kCategories)) return;
        const int prompt = accessory ? 257 : kCategoryDefs[index].prompt;
        const int title = accessory ? 415 : kCategoryDefs[index].title;
        const QString name = AskName(GetText(prompt) + QLatin1Char(':'), GetText(title));
        if (name.isEmpty() || name == kNoName) return;
        if (accessory) {
            AddAccessory(name);
            return;
        }
        if (name.size() > kNameLength) {
            SystemMessage(GetText(5611), platform::MsgStyle::Warning, GetText(title));
            return;
        }
        QComboBox* list = Combo1[index];
        // A name that differs only in letter case counts as present: adding "aqua" beside "Aqua"
        // selects the existing entry and inserts no row.
        for (int i = 0; i < list->count(); ++i) {
            if (Upper(list->itemText(i)) == Upper(name)) {
                list->setCurrentIndex(i);
                return;
            }
        }
        InsertName(index, name);
    });
}

void GearFrm::AddAccessory(const QString& name) {
    db::Database& log = *Globals::LogDB;
    // The register's names compare without regard to case.
    if (Runtime::IsNull(log.Scalar(QStringLiteral("SELECT ID FROM ACCESSORYDATA WHERE ACCESSORY = ? LIMIT 1"), {name})))
        log.Execute(QStringLiteral("INSERT INTO ACCESSORYDATA (ACCESSORY) VALUES (?)"), {name});
    // Stays set until InitGearInfo runs again, so after an addition the list is in name order for
    // the rest of this visit to the dive.
    accessoriesByName_ = true;
    LoadAccessoryInfo();
}

void GearFrm::mnuDelete() {
    navigation::GuardEvent([this] {
        if (PopupListIndex == kAccessoryPopup)
            DeleteAccessory();
        else if (PopupListIndex >= 0 && PopupListIndex < kCategories)
            DeleteCategoryName(PopupListIndex);
    });
}

void GearFrm::DeleteAccessory() {
    // Delete acts on the selected row, not on the ticked ones; a tick only says that the accessory
    // was used on this dive.
    QListWidgetItem* chosen = nullptr;
    for (int i = 0; i < AccessoryList->count() && !chosen; ++i)
        if (AccessoryList->item(i)->isSelected()) chosen = AccessoryList->item(i);
    if (!chosen) return;
    const QString name = chosen->text();
    if (name.isEmpty() || name == kNone) return;
    if (!CustomMsg_Function::ConfirmLoss(GetText(5613).arg(name), 20, GetText(183))) return;
    db::Database& log = *Globals::LogDB;
    try {
        // Every register row of that name goes, and with each its links on every dive.
        std::vector<QVariant> ids;
        auto rs = log.OpenRecordset(QStringLiteral("SELECT ID FROM ACCESSORYDATA WHERE ACCESSORY = ?"),
                                    db::RecordsetType::Snapshot, {name});
        for (; !rs->IsEOF(); rs->MoveNext()) ids.push_back(rs->Field(0));
        // The chosen row's own ID is added in case the search by name does not return it. An ID
        // that appears twice does no harm, as the second pass finds nothing left to delete.
        ids.push_back(chosen->data(Qt::UserRole));
        db::Transaction transaction(log);
        for (const QVariant& id : ids) {
            log.Execute(QStringLiteral("DELETE FROM ACCESSORY WHERE ACCESSORYID = ?"), {id});
            log.Execute(QStringLiteral("DELETE FROM ACCESSORYDATA WHERE ID = ?"), {id});
        }
        transaction.Commit();
    } catch (const std::exception&) {
        SystemMessage(GetText(283), platform::MsgStyle::Error, GetText(183));
    }
    // Runs after success and failure alike, so the list shows what the log now holds.
    try {
        LoadAccessoryInfo();
    } catch (const std::exception&) {
    }
}

// Removes a name from its register and from the loaded dive. Another dive that still names it
// keeps it, and SelectValue puts the name back into the register when that dive is shown.
void GearFrm::DeleteCategoryName(int index) {
    QComboBox* list = Combo1[index];
    const QString name = list->currentText();
    if (name.isEmpty() || name == kNone) return;
    int entry = -1;
    // The text must match an entry exactly; something typed but not yet in the list has no row to
    // delete.
    for (int i = 0; i < list->count() && entry < 0; ++i)
        if (list->itemText(i) == name) entry = i;
    if (entry < 0) return;
    if (!CustomMsg_Function::ConfirmLoss(GetText(5612).arg(name), 20, GetText(192))) return;
    db::Database& log = *Globals::LogDB;
    try {
        // The shown dive lets go of the name; other dives and gear sets keep theirs.
        db::Transaction transaction(log);
        if (OnLoadedDive())
            log.Execute(QStringLiteral("UPDATE DIVEDATA SET %1 = ? WHERE DIVEID = ?").arg(Column(index)), {kNone, diveId_});
        log.Execute(QStringLiteral("DELETE FROM %1 WHERE NAME = ?").arg(Table(index)), {name});
        transaction.Commit();
    } catch (const std::exception&) {
        SystemMessage(GetText(289), platform::MsgStyle::Error, GetText(192));
        return;
    }
    list->removeItem(entry);
    list->setCurrentIndex(-1);
    // Loads the whole view again, since the dive's column and the register have both changed.
    InitGearInfo();
}

// --- accessories ---

void GearFrm::LoadAccessoryInfo() {
    // Building the items and setting their ticks fires itemChanged repeatedly; the flag keeps
    // those signals from reaching UpdateAccessory.
    AccessoryLoading = true;
    struct Reset {
        bool& flag;
        ~Reset() { flag = false; }
    } reset{AccessoryLoading};
    AccessoryList->clear();
    storedTicks_.clear();
    db::Database& log = *Globals::LogDB;
    // The register in its stored order, or in name order after an Add.
    auto rs = log.OpenRecordset(accessoriesByName_
                                    ? QStringLiteral("SELECT ID, ACCESSORY FROM ACCESSORYDATA ORDER BY ACCESSORY, ID")
                                    : QStringLiteral("SELECT ID, ACCESSORY FROM ACCESSORYDATA ORDER BY rowid"),
                                db::RecordsetType::Snapshot);
    if (rs->IsEOF()) return;
    for (; !rs->IsEOF(); rs->MoveNext()) {
        auto* item = new QListWidgetItem(rs->Field(1).toString(), AccessoryList);
        item->setData(Qt::UserRole, rs->Field(0));
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        item->setCheckState(Qt::Unchecked);
        item->setForeground(kAccessoryColour);
    }
    // Without a loaded dive the register is listed with no ticks.
    if (diveId_ <= 0) return;
    auto links = log.OpenRecordset(
        QStringLiteral("SELECT ACCESSORYID FROM ACCESSORY WHERE DIVEID = ? AND ACCESSORYID > 0 ORDER BY ACCESSORYID"),
        db::RecordsetType::Snapshot, {diveId_});
    for (; !links->IsEOF(); links->MoveNext()) {
        const QVariant id = links->Field(0);
        if (Runtime::IsNull(id)) continue;
        for (int i = 0; i < AccessoryList->count(); ++i) {
            QListWidgetItem* item = AccessoryList->item(i);
            // Compared as numbers, so that the two IDs match even if the database hands them over
            // as different types.
            if (Runtime::ToNumber(item->data(Qt::UserRole)) == Runtime::ToNumber(id)) {
                item->setCheckState(Qt::Checked);
                break;
            }
        }
    }
    // Taken from the list and not from the links read. A link whose accessory is no longer
    // registered has no item to tick, and counting it would make an untouched list look changed.
    storedTicks_ = TickedAccessories();
}

// Returns the IDs in list order. UpdateAccessory compares two such vectors directly, which works
// because both are built from the same list in the same order.
std::vector<int> GearFrm::TickedAccessories() const {
    std::vector<int> ids;
    for (int i = 0; i < AccessoryList->count(); ++i) {
        const QListWidgetItem* item = AccessoryList->item(i);
        if (item->checkState() == Qt::Checked) ids.push_back(Runtime::CLng(Runtime::ToNumber(item->data(Qt::UserRole))));
    }
    return ids;
}

void GearFrm::AccessoryList_ItemClick() {
    if (AccessoryLoading) return;
    UpdateAccessory();
}

void GearFrm::UpdateAccessory() {
    if (!OnLoadedDive()) return;
    const std::vector<int> ticked = TickedAccessories();
    // The signal also comes for changes other than a tick; without a real difference the links are
    // not rewritten.
    if (ticked == storedTicks_) return;
    db::Database& log = *Globals::LogDB;
    try {
        // The dive's links are replaced as a whole or not at all.
        db::Transaction transaction(log);
        log.Execute(QStringLiteral("DELETE FROM ACCESSORY WHERE DIVEID = ?"), {diveId_});
        // Each link also records the name of the gear set shown at the time of the click.
        const QString set = Combo1[0]->currentText();
        for (int id : ticked)
            log.Execute(QStringLiteral("INSERT INTO ACCESSORY (GEAR, DIVEID, ACCESSORYID) VALUES (?, ?, ?)"),
                        {set, diveId_, id});
        transaction.Commit();
        // Updated only after the commit, so a failed write leaves the old ticks as the basis for
        // comparison until the list is reloaded below.
        storedTicks_ = ticked;
    } catch (const std::exception&) {
        SystemMessage(GetText(5610), platform::MsgStyle::Error, GetText(183));
        // The list shows again what is stored.
        LoadAccessoryInfo();
    }
}

void GearFrm::AccessoryList_MouseDown(Qt::MouseButton button, const QPoint& globalPos) {
    Registers::SetAddDeleteMenuDeleteEnabled(AccessoryList->count() > 0);
    if (button != Qt::RightButton) return;
    PopupListIndex = kAccessoryPopup;
    Registers::PopUpAddDeleteMenu(globalPos);
}

// --- events ---

bool GearFrm::eventFilter(QObject* watched, QEvent* event) {
    if (closing_) return false;
    const QEvent::Type type = event->type();
    if (type == QEvent::MouseButtonRelease || type == QEvent::MouseButtonPress) {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        const QPoint at = mouse->globalPosition().toPoint();
        const Qt::MouseButton button = mouse->button();
        // The accessory list answers to the press and the combo boxes to the release, each leading
        // to its own handler and the same shared menu.
        if (type == QEvent::MouseButtonPress && watched == AccessoryList->viewport()) {
            navigation::GuardEvent([&] { AccessoryList_MouseDown(button, at); });
        } else if (type == QEvent::MouseButtonRelease) {
            for (int index = 0; index < kCategories; ++index) {
                if (watched == Combo1[index] || watched == Combo1[index]->lineEdit()) {
                    navigation::GuardEvent([&] { Combo1_MouseUp(index, button, at); });
                    break;
                }
            }
        }
    }
    for (int w = 0; w < kWeights; ++w) {
        QLineEdit* box = NewText4[w];
        if (watched != box) continue;
        if (type == QEvent::FocusIn) {
            // The whole text is selected, once the box has taken the focus.
            QTimer::singleShot(0, box, [box] { box->selectAll(); });
        } else if (type == QEvent::KeyPress) {
            // Any key counts, even one that leaves the text as it was. That costs little, because
            // UpdateGearInfo compares the text with the snapshot before it writes.
            WeightChanged = true;
        } else if (type == QEvent::FocusOut && WeightChanged) {
            // Leaving a box after a key press saves at once; merely tabbing through the weights
            // does not.
            navigation::GuardEvent([this] { UpdateGearInfo(); });
        }
        break;
    }
    // The event is passed on, so the widgets still handle their own clicks, keys and focus
    // changes.
    return navigation::ViewForm::eventFilter(watched, event);
}
