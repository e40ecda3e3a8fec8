/*
 * Shows the place, conditions, dive types and notes of the current dive and writes changes back.
 * LOCATION_Init_AllInfo fills the lists and boxes from the registers and the dive cursor's row,
 * and each loader records in loaded_ what it put on screen. Edited compares the widgets with
 * loaded_, and LOCATION_Update_LocationData stores just the differences in one transaction,
 * provided the cursor is still on the loaded dive. Dive type ticks, the Add/Delete menu and Enter
 * in a place list write at once, outside that save. Whoever adds a field must therefore extend its
 * loader, Edited and StoreLocationData together.
 */
#include "registers/location_frm.h"

#include "common/alarm_texts.h"
#include "common/globals.h"
#include "common/message_box.h"
#include "common/program_locale.h"
#include "common/temperature_pressure_text.h"
#include "common/texts.h"
#include "common/typed_number.h"
#include "common/units.h"
#include "common/vb_runtime.h"
#include "common/volume_time_weight_text.h"
#include "navigation/current_dive.h"
#include "navigation/dive_cursor.h"
#include "navigation/guard_event.h"
#include "navigation/number_box.h"
#include "navigation/nav_state.h"
#include "navigation/view_form.h"
#include "platform/db.h"
#include "platform/desktop.h"
#include "platform/dialogs.h"
#include "registers/add_delete_menu.h"
#include "registers/country_list.h"
#include "registers/map_lookup.h"

#include <QComboBox>
#include <QEvent>
#include <QFrame>
#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QTabWidget>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <utility>
#include <vector>

using Global_Functions::GetText;
using navigation::FrameHost;

namespace {

// Names the diver typed compare in the case of the program's language.
QString Upper(const QString& text) { return Global_Functions::UpperText(text); }


// The values index NewText4, kBoxDefs and loaded_.shown, so their order must match kBoxDefs. The
// order on screen is separate and comes from kOrder in the constructor.
enum Box { kVisibility, kAltitude, kAir, kSurface, kMinimum, kCurrent, kSurge, kSwell, kSurf, kTide };

// Selects the conversion pair: ShownValue and StoredValue each switch on it, and a new kind needs
// a case in both or its box shows and stores nothing.
enum class Quantity { Length, Temperature, Speed };

// Ties one number box to its field in the dive row, its conversion, its unit label and its
// caption. The same column name is used for loading and for saving.
struct BoxDef {
    const char* column;
    Quantity quantity;
    int unitKind;     // for Global_Functions::UnitLabel
    int caption;      // text number
};

// In the order of the boxes' indexes.
constexpr BoxDef kBoxDefs[LocationFrm::kBoxes] = {
    {"VISIBILITY", Quantity::Length, 1, 602},      {"ALTITUDE", Quantity::Length, 1, 117},
    {"AIR", Quantity::Temperature, 2, 627},        {"SURFACE", Quantity::Temperature, 2, 548},
    {"MINIMUM", Quantity::Temperature, 2, 408},    {"CURRENT_FT", Quantity::Speed, 5, 170},
    {"SURGE_FT", Quantity::Length, 1, 551},        {"SWELL_FT", Quantity::Length, 1, 552},
    {"SURF_FT", Quantity::Length, 1, 547},         {"TIDE_FT", Quantity::Length, 1, 576},
};

// A condition list is a table of ID and word. The dive row holds the ID of the chosen word in
// diveColumn, with 0 for no choice.
struct ConditionDef {
    const char* table;
    const char* textColumn;
    const char* diveColumn;
};

// In the order of the condition lists.
constexpr ConditionDef kConditionDefs[LocationFrm::kConditions] = {
    {"CURRENTS", "CURRENT", "CURRENT"}, {"SURGES", "SURGE", "SURGE"}, {"SWELLS", "SWELL", "SWELL"},
    {"SURFS", "SURF", "SURF"},          {"TIDES", "TIDE", "TIDE"},
};

// The number boxes beside the condition lists.
constexpr int kConditionBox[LocationFrm::kConditions] = {kCurrent, kSurge, kSwell, kSurf, kTide};

// Unlike a condition, a name is kept in the dive row as text, not as an ID. Deleting a name from
// its table therefore leaves the text in other dives intact.
struct NameListDef {
    const char* table;
    const char* diveColumn;
    int caption;
};

// Combo[5] to Combo[8].
constexpr NameListDef kNameDefs[4] = {
    {"RESORTS", "RESORT", 495}, {"OPERATORS", "OPERATOR", 445}, {"DIVEBOATS", "DIVEBOAT", 197}, {"GPSS", "GPS", 337}};
// The condition lists and the name lists share the Combo array, conditions first. This is the
// offset between a Combo index and its kNameDefs entry.
constexpr int kFirstName = LocationFrm::kConditions;

// Doubles as the range check for the name list methods: index 5 gives RESORTS, 8 gives GPSS, and 4
// or 9 gives null, on which the callers do nothing.
const NameListDef* NameDef(int index) {
    return index >= kFirstName && index < LocationFrm::kCombos ? &kNameDefs[index - kFirstName] : nullptr;
}

// The first entry of the place and name lists, meaning no choice. It is also compared as text,
// because a user can type it or leave it standing in an editable list.
const QString kNoName = QStringLiteral("---");

bool Imperial() { return Globals::UnitFlag == 1; }

// The shown numbers take the decimal sign of the program's language (Format's own).
const QStringView kPoint;

using platform::SystemMessage;

// The input box; an empty text when cancelled.
QString AskName(const QString& prompt, const QString& title) {
    // A cancelled box and an accepted empty text come back the same, and the Add methods treat
    // both as nothing to do.
    platform::DialogRequest request;
    request.kind = platform::DialogKind::Input;
    request.text = prompt;
    request.title = title;
    const platform::DialogAnswer answer = platform::Dialogs::Current().Ask(request);
    return answer.accepted ? answer.text : QString();
}

// Site and location names have room for 50 characters.
constexpr int kPlaceNameLength = 50;

bool HasCurrentDive() { return MDI_Module::Nav().CurrentDiveID > 0; }

}  // namespace

namespace location {

// What a number box shows of a stored (imperial) value in the unit system in force.
// A column without a value shows an empty box in both systems.
QString ShownValue(int box, const QVariant& stored) {
    if (Runtime::IsNull(stored)) return {};
    const BoxDef& def = kBoxDefs[box];
    switch (def.quantity) {
    case Quantity::Length:
        if (Imperial()) return Runtime::Format(stored, u"####0", kPoint);
        return Runtime::Format(QVariant(Global_Functions::FeetToMeters(stored)), u"###.0", kPoint);
    case Quantity::Temperature:
        // 0 °F and below is what a log holds for a temperature that was not taken.
        if (Runtime::ToNumber(stored) <= 0) return QStringLiteral("0");
        if (Imperial()) return Runtime::Format(stored, u"###", kPoint);
        // The box's own pattern, of the exact Celsius: 77 °F reads 25.0, 80 °F 26.7.
        return Runtime::Format(Global_Functions::ExactCelsiusOfFahrenheit(Runtime::ToNumber(stored)), u"###.0", kPoint);
    case Quantity::Speed:
        // The thousandths of a knot the log keeps, in both systems: a current typed as
        // 2.5 knots reads 2.5, not 3.
        try {
            // Three decimals match the precision kept in the log, so showing a speed does not lose
            // digits that a later edit would then write back rounded.
            return Global_Functions::SpeedText(Runtime::ToNumber(stored), Globals::UnitFlag, 3);
        } catch (const Runtime::ValueError&) {
            return stored.toString();   // a stored text that holds no number, as it stands
        }
    }
    return {};
}

// The value to store for what the diver typed into a box. An emptied temperature box
// stores no value: an empty box is no reading of 0 °C or 0 °F.
QVariant StoredValue(int box, const QString& typed) {
    // The inverse of ShownValue: it takes the text in the unit system in force and returns the
    // imperial value. It does not check that the text is a number; StoreLocationData does that
    // before calling.
    const BoxDef& def = kBoxDefs[box];
    const double number = Global_Functions::ParseDecimal(typed);
    switch (def.quantity) {
    case Quantity::Length:
        return QVariant(Global_Functions::FromDisplayDepth(QVariant(number)));
    case Quantity::Temperature:
        // The log keeps whole degrees Fahrenheit.
        if (typed.trimmed().isEmpty()) return QVariant();
        // Rounding to whole degrees also absorbs the decimal lost on display: 80 °F shows as 26.7
        // °C, and 26.7 typed again is 80.06 °F, stored as 80.
        return QVariant(Runtime::CLng(Global_Functions::StoredFahrenheit(Runtime::CSng(number), Imperial() ? 1 : 0)));
    case Quantity::Speed: {
        // Knots rounded to the three places the log keeps (not cut: the km/h the box
        // shows, typed again, find the same knots).
        return QVariant(Runtime::CSng(Global_Functions::ReadSpeed(typed, Globals::UnitFlag).value));
    }
    }
    return {};
}

}  // namespace location

// Builds the widgets and their captions only. No dive is read and no toolbar is touched until
// Form_Load, which is why the destructor has nothing to undo for a view that was never opened.
LocationFrm::LocationFrm(QWidget* parent) : navigation::ViewForm(parent) {
    setObjectName(QStringLiteral("LocationFrm"));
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

    auto* leftColumn = new QVBoxLayout;
    halves->addLayout(leftColumn, 1);
    auto* place = new QGridLayout;
    leftColumn->addLayout(place);
    auto* left = new QGridLayout;
    leftColumn->addLayout(left, 1);
    auto placeList = [this](const char* name, bool editable) {
        auto* list = new QComboBox(this);
        list->setObjectName(QString::fromLatin1(name));
        list->setEditable(editable);
        list->setContextMenuPolicy(Qt::NoContextMenu);
        if (editable) {
            // The combo box must not insert or complete entries by itself: a typed name becomes an
            // entry only through TakeTypedPlace, which also gives it an ID. A completer could turn
            // a new name into a similar existing one.
            list->setInsertPolicy(QComboBox::NoInsert);
            list->setCompleter(nullptr);
            // The line edit's standard menu is switched off because a right click there opens the
            // Add/Delete menu from eventFilter.
            list->lineEdit()->setContextMenuPolicy(Qt::NoContextMenu);
            list->lineEdit()->installEventFilter(this);
        }
        return list;
    };
    SiteCbo = placeList("SiteCbo", true);
    LocationCbo = placeList("LocationCbo", true);
    CountryCbo = placeList("CountryCbo", false);
    for (int i = 0; i < 2; ++i) {
        NewSiteTxt[i] = new QLineEdit(this);
        NewSiteTxt[i]->setObjectName(QStringLiteral("NewSiteTxt_%1").arg(i));
        NewSiteTxt[i]->installEventFilter(this);
    }
    // The label indexes have gaps. The same five indexes appear in placeCaptions below and in
    // Load_Resource, and an index used there but not created here would have no label.
    for (int i : {0, 6, 9, 10, 11}) {
        OsenXPLabel4[i] = new QLabel(this);
        OsenXPLabel4[i]->setObjectName(QStringLiteral("OsenXPLabel4_%1").arg(i));
    }
    QWidget* const placeFields[] = {SiteCbo, LocationCbo, NewSiteTxt[0], NewSiteTxt[1], CountryCbo};
    const int placeCaptions[] = {0, 6, 9, 10, 11};
    for (int r = 0; r < 5; ++r) {
        place->addWidget(OsenXPLabel4[placeCaptions[r]], r, 0);
        place->addWidget(placeFields[r], r, 1);
    }
    place->setColumnStretch(1, 1);
    // The activated signal comes only from a choice by the user, not from setCurrentIndex. Filling
    // a list in FillPlaceList therefore does not change the current dive's IDs.
    connect(SiteCbo, QOverload<int>::of(&QComboBox::activated), this,
            [this](int index) { navigation::GuardEvent([this, index] { SiteCbo_Click(index); }); });
    connect(LocationCbo, QOverload<int>::of(&QComboBox::activated), this,
            [this](int index) { navigation::GuardEvent([this, index] { LocationCbo_Click(index); }); });
    auto* line = new QFrame(this);
    line->setFrameShape(QFrame::VLine);
    halves->addWidget(line);
    auto* right = new QVBoxLayout;
    halves->addLayout(right, 1);

    TemperatureHeading = new QLabel(this);
    TemperatureHeading->setObjectName(QStringLiteral("TemperatureHeading"));
    // Temperatures first, under their heading, then visibility and altitude, then the
    // five sea conditions.
    static const int kOrder[kBoxes] = {kAir, kSurface, kMinimum, kVisibility, kAltitude,
                                       kCurrent, kSurge, kSwell, kSurf, kTide};
    int row = 0;
    left->addWidget(TemperatureHeading, row++, 0, 1, 4);
    auto* numberGuard = new navigation::NumberBoxGuard(this);
    for (int box : kOrder) {
        if (box == kVisibility) ++row;  // a gap below the temperature group
        BoxCaption[box] = new QLabel(this);
        BoxCaption[box]->setObjectName(QStringLiteral("BoxCaption_%1").arg(box));
        NewText4[box] = new QLineEdit(this);
        NewText4[box]->setObjectName(QStringLiteral("NewText4_%1").arg(box));
        NewText4[box]->installEventFilter(this);
        // The guard watches typing in the box, while the event filter installed just before it
        // selects the text on focus. Both are needed on each number box.
        numberGuard->Attach(NewText4[box]);
        New_Units_Opt[box] = new QLabel(this);
        New_Units_Opt[box]->setObjectName(QStringLiteral("New_Units_Opt_%1").arg(box));
        left->addWidget(BoxCaption[box], row, 0);
        // Creates the condition list that belongs beside this number box, if there is one. Each
        // box named in kConditionBox must occur in kOrder, or its Combo entry would never be
        // created, and later code uses those entries without a null test.
        for (int c = 0; c < kConditions; ++c) {
            if (kConditionBox[c] != box) continue;
            Combo[c] = new QComboBox(this);
            Combo[c]->setObjectName(QStringLiteral("Combo_%1").arg(c));
            Combo[c]->setEditable(false);
            Combo[c]->setContextMenuPolicy(Qt::NoContextMenu);
            left->addWidget(Combo[c], row, 1);
        }
        left->addWidget(NewText4[box], row, 2);
        left->addWidget(New_Units_Opt[box], row, 3);
        ++row;
    }
    // The empty row after the last box takes the spare height, so the rows above stay together at
    // the top.
    left->setRowStretch(row, 1);

    SiteTab = new QTabWidget(this);
    SiteTab->setObjectName(QStringLiteral("SiteTab"));
    DiveTypeList = new QListWidget(SiteTab);
    DiveTypeList->setObjectName(QStringLiteral("DiveTypeList"));
    DiveTypeList->setContextMenuPolicy(Qt::NoContextMenu);
    DiveTypeList->viewport()->installEventFilter(this);
    // Without tracking, Qt sends move events only while a button is held, and the tool tip set in
    // eventFilter would not appear on plain hovering.
    DiveTypeList->viewport()->setMouseTracking(true);
    SiteTab->addTab(DiveTypeList, QString());
    HighliteTxt = new QPlainTextEdit(SiteTab);
    HighliteTxt->setObjectName(QStringLiteral("HighliteTxt"));
    SiteTab->addTab(HighliteTxt, QString());
    DirectionTxt = new QPlainTextEdit(SiteTab);
    DirectionTxt->setObjectName(QStringLiteral("DirectionTxt"));
    SiteTab->addTab(DirectionTxt, QString());
    right->addWidget(SiteTab, 1);
    auto* names = new QGridLayout;
    right->addLayout(names);
    for (int index = kFirstName; index < kCombos; ++index) {
        OsenXPCBOLbl[index] = new QLabel(this);
        OsenXPCBOLbl[index]->setObjectName(QStringLiteral("OsenXPCBOLbl_%1").arg(index));
        Combo[index] = new QComboBox(this);
        Combo[index]->setObjectName(QStringLiteral("Combo_%1").arg(index));
        Combo[index]->setEditable(true);
        Combo[index]->setInsertPolicy(QComboBox::NoInsert);
        Combo[index]->setContextMenuPolicy(Qt::NoContextMenu);
        Combo[index]->lineEdit()->setContextMenuPolicy(Qt::NoContextMenu);
        Combo[index]->lineEdit()->installEventFilter(this);
        // Lays the four lists out two by two, each caption above its list. For the fourth, at is
        // 3, so the caption goes to row 2, column 1 and the list to row 3, column 1.
        const int at = index - kFirstName;
        names->addWidget(OsenXPCBOLbl[index], (at / 2) * 2, at % 2);
        names->addWidget(Combo[index], (at / 2) * 2 + 1, at % 2);
    }

    Load_Resource();
}

LocationFrm::~LocationFrm() {
    // Closing: the view's tools go (the "Units" tool stays), and so does its mark.
    if (!opened_) return;
    MDI_Module::NavState& nav = MDI_Module::Nav();
    // The marks are cleared only while they still name this view, so that another view which has
    // already taken over keeps its own.
    if (nav.CurrentView == navigation::kLocation) nav.CurrentView = 0;
    if (nav.OpenViewNo == navigation::kLocation) nav.OpenViewNo = 0;
    if (FrameHost* host = FrameHost::Current()) {
        host->SetToolVisible(QStringLiteral("GoogleMaps"), false);
        host->SetToolVisible(QStringLiteral("Save"), false);
        host->SetViewBarItemSelected(QStringLiteral("Location"), false);
    }
}

QString LocationFrm::Caption() const { return GetText(382); }

// The first call opens the view and later calls only refill it. A refill replaces everything on
// screen, so edits to be kept have to be saved before it.
void LocationFrm::InitInfo() {
    if (!opened_) {
        Form_Load();
        return;
    }
    LOCATION_Init_AllInfo();
}

// The order matters. Countries must be listed before a location's address is loaded, because its
// country is looked up in that list, and the dive type names must be set before the types are
// translated. opened_ is set first so that the destructor undoes the toolbar changes made here.
void LocationFrm::Form_Load() {
    opened_ = true;
    PopupListKind = 0;
    MDI_Module::NavState& nav = MDI_Module::Nav();
    if (FrameHost* host = FrameHost::Current()) {
        host->SetToolVisible(QStringLiteral("GoogleMaps"), true);
        host->SetToolVisible(QStringLiteral("Save"), true);
        nav.OpenViewNo = navigation::kLocation;
        nav.CurrentView = navigation::kLocation;
        host->SetToolVisible(QStringLiteral("Units"), true);
        host->SetStatusBarVisible(true);
    } else {
        nav.OpenViewNo = navigation::kLocation;
        nav.CurrentView = navigation::kLocation;
    }
    Load_Resource();
    LoadCountries();
    Init_DiveType_Array();
    LOCATION_Init_AllInfo();
}

void LocationFrm::LoadCountries() {
    // A template without countries leaves the list as it was.
    const QStringList countries = Registers::LoadCountries();
    if (countries.isEmpty()) return;
    CountryCbo->setUpdatesEnabled(false);
    CountryCbo->clear();
    CountryCbo->addItems(countries);
    // Filling an empty, non-editable combo box selects its first item, so the selection is removed
    // again. Otherwise the first country would look like the location's own.
    CountryCbo->setCurrentIndex(-1);
    CountryCbo->setUpdatesEnabled(true);
}

// Lists the whole register and selects the entry the dive row refers to. Without a dive row, with
// a null or zero ID, or with an ID no longer in the register, the selection stays on "---".
void LocationFrm::FillPlaceList(bool site) {
    QComboBox* list = site ? SiteCbo : LocationCbo;
    const QString sql = site ? QStringLiteral("SELECT SITEID, DIVESITE FROM DIVESITES ORDER BY DIVESITE ASC")
                             : QStringLiteral("SELECT LOCID, LOCATIONNAME FROM LOCATIONS ORDER BY LOCATIONNAME ASC");
    auto rs = Globals::LogDB->OpenRecordset(sql, db::RecordsetType::Snapshot);
    db::Recordset* dive = MDI_Module::DiveListRS();
    const bool onRow = dive && MDI_Module::CursorOnRow();
    const QVariant stored = onRow ? dive->Field(site ? QStringLiteral("SITEID") : QStringLiteral("LOCID")) : QVariant();
    const double wanted = Runtime::IsNull(stored) ? 0 : Runtime::ToNumber(stored);
    list->setUpdatesEnabled(false);
    list->clear();
    // Carries ID 0, the same value a dive holds for no place, so choosing it and saving clears the
    // link with no special case.
    list->addItem(kNoName, 0);
    int selected = 0;
    for (; !rs->IsEOF(); rs->MoveNext()) {
        const QVariant id = rs->Field(0);
        list->addItem(rs->Field(1).toString(), id);
        if (wanted > 0 && Runtime::ToNumber(id) == wanted) selected = list->count() - 1;
    }
    list->setCurrentIndex(selected);
    list->setUpdatesEnabled(true);
    if (site) {
        // Index and text are both recorded because PlaceEdited needs both to recognise a change.
        loaded_.siteIndex = selected;
        loaded_.site = list->currentText();
    } else {
        loaded_.locationIndex = selected;
        loaded_.location = list->currentText();
    }
}

void LocationFrm::LOCATION_Load_Site() { FillPlaceList(true); }

void LocationFrm::LOCATION_Load_Location() {
    FillPlaceList(false);
    // Comes after the list is filled, since the address is read for the entry now selected. With
    // "---" the ID is 0, which empties and disables the address boxes.
    Load_Location_Info(Runtime::CLng(Runtime::ToNumber(LocationCbo->currentData())));
}

void LocationFrm::Load_Location_Info(std::int32_t locId) {
    NewSiteTxt[0]->clear();
    NewSiteTxt[1]->clear();
    CountryCbo->setCurrentIndex(-1);
    const bool any = locId > 0;
    NewSiteTxt[0]->setEnabled(any);
    NewSiteTxt[1]->setEnabled(any);
    CountryCbo->setEnabled(any);
    // Remembers whose address the boxes hold. LOCATION_Update_Location and TakeTypedPlace compare
    // with it, so that an address is not written to a different location.
    loaded_.addressLoc = locId;
    if (any) {
        auto rs = Globals::LogDB->OpenRecordset(
            QStringLiteral("SELECT CITY, PROVINCE, COUNTRY FROM LOCATIONS WHERE LOCID = ?"), db::RecordsetType::Snapshot,
            {locId});
        if (!rs->IsEOF()) {
            // MatchFixedString ignores case. A country that is not in the list gives index -1,
            // which leaves nothing selected.
            CountryCbo->setCurrentIndex(CountryCbo->findText(rs->Field(2).toString(), Qt::MatchFixedString));
            NewSiteTxt[0]->setText(rs->Field(0).toString());
            NewSiteTxt[1]->setText(rs->Field(1).toString());
        }
    }
    // The values are read back from the widgets rather than taken from the record, so any change a
    // widget makes to a text while showing it does not count as an edit.
    loaded_.city = NewSiteTxt[0]->text();
    loaded_.province = NewSiteTxt[1]->text();
    loaded_.country = CountryCbo->currentText();
}

bool LocationFrm::AddressEdited() const {
    return NewSiteTxt[0]->text() != loaded_.city || NewSiteTxt[1]->text() != loaded_.province ||
           CountryCbo->currentText() != loaded_.country;
}

void LocationFrm::LOCATION_Update_Location() {
    if (LocationCbo->currentIndex() < 0) return;
    const std::int32_t locId = Runtime::CLng(Runtime::ToNumber(LocationCbo->currentData()));
    // Skips "---", an address that belongs to another location than the one selected, and an
    // unchanged address. The ID test matters because the list and the boxes can differ until the
    // location has been taken over.
    if (locId <= 0 || locId != loaded_.addressLoc || !AddressEdited()) return;
    Globals::LogDB->Execute(QStringLiteral("UPDATE LOCATIONS SET CITY = ?, PROVINCE = ?, COUNTRY = ? WHERE LOCID = ?"),
                            {NewSiteTxt[0]->text(), NewSiteTxt[1]->text(), CountryCbo->currentText(), locId});
    loaded_.city = NewSiteTxt[0]->text();
    loaded_.province = NewSiteTxt[1]->text();
    loaded_.country = CountryCbo->currentText();
}

bool LocationFrm::PlaceEdited(bool site) const {
    const QComboBox* list = site ? SiteCbo : LocationCbo;
    // Typing in the box changes the text but not the index, while picking one of two entries with
    // the same name changes only the index. Either difference counts as an edit.
    return site ? list->currentIndex() != loaded_.siteIndex || list->currentText() != loaded_.site
                : list->currentIndex() != loaded_.locationIndex || list->currentText() != loaded_.location;
}

// Turns the text in the list into an ID and links the dive to it. An empty text or "---" gives 0,
// a known name gives its lowest ID, and a new name is inserted first. The text decides, not the
// selected row. It runs on Enter and also inside a save, where its transaction lies within the
// outer one.
void LocationFrm::TakeTypedPlace(bool site) {
    QComboBox* list = site ? SiteCbo : LocationCbo;
    const QString table = site ? QStringLiteral("DIVESITES") : QStringLiteral("LOCATIONS");
    const QString idColumn = site ? QStringLiteral("SITEID") : QStringLiteral("LOCID");
    const QString nameColumn = site ? QStringLiteral("DIVESITE") : QStringLiteral("LOCATIONNAME");
    db::Database& log = *Globals::LogDB;
    // A new entry and the dive's link to it are stored together, or neither is.
    db::Transaction transaction(log);
    const QString name = list->currentText().trimmed();
    std::int32_t id = 0;
    bool added = false;
    if (!name.isEmpty() && name != kNoName) {
        // Names compare without regard to case (the column's collation).
        const QString find = QStringLiteral("SELECT %1 FROM %2 WHERE %3 = ? ORDER BY %1 LIMIT 1").arg(idColumn, table, nameColumn);
        QVariant found = log.Scalar(find, {name});
        if (Runtime::IsNull(found)) {
            if (site)
                log.Execute(QStringLiteral("INSERT INTO DIVESITES (DIVESITE) VALUES (?)"), {name});
            else
                log.Execute(QStringLiteral("INSERT INTO LOCATIONS (LOCATIONNAME, CITY, PROVINCE, COUNTRY) VALUES (?, '', '', '')"),
                            {name});
            // The same query is run again to get the new row's ID, so both branches end with the
            // ID that a later lookup of this name would find.
            found = log.Scalar(find, {name});
            added = true;
        }
        if (!Runtime::IsNull(found)) id = Runtime::CLng(Runtime::ToNumber(found));
    }
    const std::int32_t dive = MDI_Module::Nav().CurrentDiveID;
    if (dive > 0)
        log.Execute(QStringLiteral("UPDATE DIVEDATA SET %1 = ? WHERE DIVEID = ?").arg(idColumn), {id, dive});
    // Committed before the current dive's ID is changed in memory, so a failed write leaves the
    // two in agreement.
    transaction.Commit();
    if (site)
        MDI_Module::CurrentDive().SiteID = id;
    else
        MDI_Module::CurrentDive().LocID = id;
    // The list shows the dive's entry (the register afresh when a row was added), and
    // that is what the next save compares with.
    if (added) {
        FillPlaceList(site);
    } else {
        // ID 0 finds the "---" row. An ID the list does not hold gives -1, which is raised to 0 so
        // that something is always selected.
        list->setCurrentIndex(std::max(0, list->findData(id)));
        (site ? loaded_.siteIndex : loaded_.locationIndex) = list->currentIndex();
        (site ? loaded_.site : loaded_.location) = list->currentText();
    }
    // The address boxes keep what the diver typed for the location they show.
    if (!site && id != loaded_.addressLoc) Load_Location_Info(id);
}

void LocationFrm::UpdateSiteCbo() { TakeTypedPlace(true); }

void LocationFrm::UpdateLocationCbo() { TakeTypedPlace(false); }

// Changes only the ID in memory. The dive row follows at the next save, where PlaceEdited sees the
// new index and UpdateSiteCbo writes it.
void LocationFrm::SiteCbo_Click(int index) {
    MDI_Module::CurrentDive().SiteID = Runtime::CLng(Runtime::ToNumber(SiteCbo->itemData(index)));
}

void LocationFrm::LocationCbo_Click(int index) {
    const std::int32_t id = Runtime::CLng(Runtime::ToNumber(LocationCbo->itemData(index)));
    MDI_Module::CurrentDive().LocID = id;
    // The address shown changes with the pick at once, replacing whatever stood in the boxes for
    // the previous location.
    Load_Location_Info(id);
}

// The two tables are parallel: the name at an index is the stored English text, and the number
// beside it is its translation, so "Cavern" at index 4 goes with 734. Changing the order also
// affects the test for index 4 in To_DiveType_Language.
void LocationFrm::Init_DiveType_Array() {
    static const char* const kNames[kBuiltInTypes] = {
        "Night",    "Deep",        "Wreck", "Cave",   "Cavern",  "Photography",       "Boat",
        "Altitude", "DPV",         "Training", "Fresh Water", "Rescue", "Drift", "Drysuit",
        "Search & Recovery", "Ice", "Rebreather", "Videography", "Fish ID"};
    static const int kTexts[kBuiltInTypes] = {422, 180, 612, 138, 734, 461, 132, 117, 240, 586,
                                              325, 494, 241, 242, 517, 345, 489, 599, 320};
    for (int i = 0; i < kBuiltInTypes; ++i) {
        DiveTypeNames[i] = QString::fromLatin1(kNames[i]);
        DiveTypeTextNos[i] = kTexts[i];
    }
}

// Built-in names are matched without regard to case and translated. A type added by the user
// matches none and is shown as stored. An empty result tells the caller to leave the type out.
QString LocationFrm::To_DiveType_Language(const QString& stored) const {
    const QString upper = Upper(stored);
    for (int i = 0; i < kBuiltInTypes; ++i) {
        if (Upper(DiveTypeNames[i]) != upper) continue;
        // German has one word for cave and cavern: the cavern is not offered.
        if (Globals::UILanguageID == 2 && i == 4) return {};
        return GetText(DiveTypeTextNos[i]);
    }
    return stored;
}

void LocationFrm::LOCATION_Init_DiveType() {
    DiveTypeList->clear();
    auto rs = Globals::LogDB->OpenRecordset(QStringLiteral("SELECT ID, TYPEDATA FROM DIVETYPEDATA ORDER BY TYPEDATA"),
                                            db::RecordsetType::Snapshot);
    for (; !rs->IsEOF(); rs->MoveNext()) {
        const QString text = To_DiveType_Language(rs->Field(1).toString());
        if (text.isEmpty()) continue;
        auto* item = new QListWidgetItem(text, DiveTypeList);
        // The row's ID travels with the item, because the text shown may be a translation that
        // cannot be looked up in the table.
        item->setData(Qt::UserRole, rs->Field(0));
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
        // Qt draws a check box only for an item that has a check state, so an unticked type still
        // needs one set.
        item->setCheckState(Qt::Unchecked);
    }
    LOCATION_Load_DiveType();
}

// Clears the ticks and the recorded state together first, so that with no current dive the two
// agree. Links to types the list does not show are passed over.
void LocationFrm::LOCATION_Load_DiveType() {
    for (int i = 0; i < DiveTypeList->count(); ++i) DiveTypeList->item(i)->setCheckState(Qt::Unchecked);
    loaded_.typeTicks.assign(size_t(DiveTypeList->count()), false);
    if (!HasCurrentDive()) return;
    try {
        auto rs = Globals::LogDB->OpenRecordset(QStringLiteral("SELECT TYPEID FROM DIVETYPES WHERE DIVEID = ?"),
                                                db::RecordsetType::Snapshot, {MDI_Module::Nav().CurrentDiveID});
        for (; !rs->IsEOF(); rs->MoveNext()) {
            const qint64 id = rs->Field(0).toLongLong();
            for (int i = 0; i < DiveTypeList->count(); ++i)
                if (DiveTypeList->item(i)->data(Qt::UserRole).toLongLong() == id)
                    DiveTypeList->item(i)->setCheckState(Qt::Checked);
        }
    } catch (const std::exception&) {
        // The ticks that could be read are shown.
    }
    // Recorded from the ticks on screen, also after a failed read, so that a type whose link could
    // not be read does not count as unticked by the user.
    loaded_.typeTicks = TypeTicks();
}

std::vector<bool> LocationFrm::TypeTicks() const {
    std::vector<bool> ticks(size_t(DiveTypeList->count()), false);
    for (int i = 0; i < DiveTypeList->count(); ++i) ticks[size_t(i)] = DiveTypeList->item(i)->checkState() == Qt::Checked;
    return ticks;
}

void LocationFrm::LOCATION_Update_DiveType() {
    const std::int32_t dive = MDI_Module::Nav().CurrentDiveID;
    // Refuses to write when another dive than the loaded one has become current, because the ticks
    // belong to the loaded one.
    if (dive < 1 || (loaded_.diveId > 0 && dive != loaded_.diveId)) return;
    const std::vector<bool> ticks = TypeTicks();
    if (ticks == loaded_.typeTicks) return;
    db::Database& log = *Globals::LogDB;
    db::Transaction transaction(log);
    // Goes through the listed types only, so a link to a type that is not shown, such as the
    // cavern in German, survives. Deleting before inserting leaves exactly one row for a ticked
    // type, even if there were duplicates.
    for (int i = 0; i < DiveTypeList->count(); ++i) {
        const QVariant type = DiveTypeList->item(i)->data(Qt::UserRole);
        log.Execute(QStringLiteral("DELETE FROM DIVETYPES WHERE DIVEID = ? AND TYPEID = ?"), {dive, type});
        if (ticks[size_t(i)])
            log.Execute(QStringLiteral("INSERT INTO DIVETYPES (DIVEID, TYPEID) VALUES (?, ?)"), {dive, type});
    }
    transaction.Commit();
    loaded_.typeTicks = ticks;
}

// Ticks are stored on each click and do not wait for Save. After a failure the stored ticks are
// shown again and the exception goes on to the caller.
void LocationFrm::DiveTypeList_MouseUp() {
    if (!HasCurrentDive()) return;
    try {
        LOCATION_Update_DiveType();
    } catch (...) {
        // The list shows what is stored again.
        LOCATION_Load_DiveType();
        throw;
    }
}

void LocationFrm::ReloadCaptions() {
    Load_Resource();
    // A refill translates the list entries and units but would discard unsaved edits. With edits
    // pending, only the captions change and the entries stay as they are until the next fill.
    if (opened_ && !IsAnyChange()) LOCATION_Init_AllInfo();
}

void LocationFrm::Load_Resource() {
    Header->setText(Global_Functions::UpperText(GetText(382)));
    setWindowTitle(Caption());
    TemperatureHeading->setText(GetText(566));
    const int placeTexts[][2] = {{0, 217}, {6, 382}, {9, 140}, {10, 540}, {11, 165}};
    // Each pair is a label index and a text number. The indexes must be among those created in the
    // constructor.
    for (const auto& [label, text] : placeTexts) OsenXPLabel4[label]->setText(GetText(text) + QLatin1Char(':'));
    SiteCbo->setToolTip(GetText(581));
    LocationCbo->setToolTip(GetText(581));
    for (int index = kFirstName; index < kCombos; ++index) {
        OsenXPCBOLbl[index]->setText(GetText(NameDef(index)->caption) + QLatin1Char(':'));
        Combo[index]->setToolTip(GetText(581));
    }
    for (int box = 0; box < kBoxes; ++box) BoxCaption[box]->setText(GetText(kBoxDefs[box].caption) + QLatin1Char(':'));
    SiteTab->setTabText(0, GetText(222));
    SiteTab->setTabText(1, GetText(341));
    SiteTab->setTabText(2, GetText(195));
}

// Does nothing without a current dive, so the view then keeps what it showed. The location comes
// last because its selected entry decides which address is loaded.
void LocationFrm::LOCATION_Init_AllInfo() {
    if (!HasCurrentDive()) return;
    LOCATION_Init_DiveType();
    LOCATION_Init_CurrentList();
    LOCATION_Init_SurgeList();
    LOCATION_Init_SwellList();
    LOCATION_Init_SurfList();
    LOCATION_Init_TideList();
    LOCATION_Init_Combo_5_8();
    LOCATION_Load_LocationInfo();
    LOCATION_Load_Site();
    LOCATION_Load_Location();
}

void LocationFrm::LOCATION_Init_Combo_5_8() {
    for (int index = kFirstName; index < kCombos; ++index) InitNameList(index);
}

void LocationFrm::InitNameList(int index) {
    const NameListDef* def = NameDef(index);
    if (!def) return;
    QComboBox* list = Combo[index];
    list->clear();
    list->addItem(kNoName);
    db::Recordset* dive = MDI_Module::DiveListRS();
    const QString stored = dive && MDI_Module::CursorOnRow()
                               ? dive->Field(QString::fromLatin1(def->diveColumn)).toString()
                               : QString();
    int selected = 0;
    auto rs = Globals::LogDB->OpenRecordset(
        QStringLiteral("SELECT DISTINCT NAME FROM %1 ORDER BY NAME").arg(QLatin1String(def->table)),
        db::RecordsetType::Snapshot);
    for (; !rs->IsEOF(); rs->MoveNext()) {
        const QString name = rs->Field(0).toString();
        // NONE is a marker for no name, which DeleteName also writes into a dive. It is left out
        // because "---" already stands for it.
        if (Upper(name) == QLatin1String("NONE")) continue;
        list->addItem(name);
        if (!stored.isEmpty() && Upper(name) == Upper(stored)) selected = list->count() - 1;
    }
    list->setCurrentIndex(selected);
    // A stored name the list lacks (deleted from it, or brought in by an import) is
    // shown as it is and kept.
    if (selected == 0 && !stored.isEmpty() && Upper(stored) != QLatin1String("NONE")) list->setEditText(stored);
    // Taken after the stored name has been put into the edit field, so that a name missing from
    // the list does not look like an edit made by the user.
    loaded_.names[index] = list->currentText();
}

bool LocationFrm::NameEdited(int index) const { return Combo[index]->currentText() != loaded_.names[index]; }

// Returns true only when a new row went into the table. If the name is known in another case, the
// list's spelling replaces the typed one. "---" matches the first entry and so is never inserted
// as a name.
bool LocationFrm::UpdateCombo(int index) {
    const NameListDef* def = NameDef(index);
    if (!def) return false;
    QComboBox* list = Combo[index];
    const QString name = list->currentText().trimmed();
    if (name.isEmpty()) return false;
    for (int i = 0; i < list->count(); ++i) {
        if (Upper(list->itemText(i)) == Upper(name)) {
            list->setCurrentIndex(i);
            return false;
        }
    }
    Globals::LogDB->Execute(QStringLiteral("INSERT INTO %1 (NAME) VALUES (?)").arg(QLatin1String(def->table)), {name});
    list->addItem(name);
    list->setCurrentIndex(list->count() - 1);
    return true;
}

void LocationFrm::Combo_KeyDown(int index, int key) {
    if (!NameDef(index) || (key != Qt::Key_Return && key != Qt::Key_Enter)) return;
    // A new name saves the whole view, including other pending edits. A name already in the list
    // is only selected and waits for the next save.
    if (UpdateCombo(index)) LOCATION_Update_LocationData();
}

void LocationFrm::InitConditionList(int index) {
    if (index < 0 || index >= kConditions) return;
    const ConditionDef& def = kConditionDefs[index];
    QComboBox* list = Combo[index];
    // Set to -1 before the query, so that a failed read or a missing dive row leaves no recorded
    // choice behind from the previous dive.
    loaded_.conditionIndex[index] = -1;
    list->clear();
    list->addItem(QStringLiteral("---"), 0);
    db::Recordset* dive = MDI_Module::DiveListRS();
    const bool onRow = dive && MDI_Module::CursorOnRow();
    const QVariant chosen = onRow ? dive->Field(QString::fromLatin1(def.diveColumn)) : QVariant();
    int selected = 0;
    auto rs = Globals::LogDB->OpenRecordset(
        QStringLiteral("SELECT ID, %1 FROM %2 ORDER BY ID").arg(QLatin1String(def.textColumn), QLatin1String(def.table)),
        db::RecordsetType::Snapshot);
    for (; !rs->IsEOF(); rs->MoveNext()) {
        const QString word = rs->Field(1).toString();
        // NONE rows are no choice to offer; a dive that holds one's ID shows "---" and
        // keeps it until the diver picks another.
        if (Upper(word) == QLatin1String("NONE")) continue;
        const QVariant id = rs->Field(0);
        list->addItem(Global_Functions::ConditionWordText(word), id);
        // The null test keeps a dive without a choice on "---". IDs are compared as numbers
        // because the two columns may deliver different types.
        if (!Runtime::IsNull(chosen) && Runtime::ToNumber(chosen) == Runtime::ToNumber(id)) selected = list->count() - 1;
    }
    list->setCurrentIndex(selected);
    if (onRow) loaded_.conditionIndex[index] = selected;
}

void LocationFrm::UpdateLocationCombos(int index) {
    if (index < 0 || index >= kConditions || !OnLoadedDive()) return;
    QComboBox* list = Combo[index];
    // An unchanged selection is not written. This is what keeps a stored ID that has no entry in
    // the list from being replaced by the 0 of "---".
    if (list->currentIndex() < 0 || list->currentIndex() == loaded_.conditionIndex[index]) return;
    const std::int32_t id = Runtime::CLng(Runtime::ToNumber(list->currentData()));
    try {
        Globals::LogDB->Execute(QStringLiteral("UPDATE DIVEDATA SET %1 = ? WHERE DIVEID = ?")
                                    .arg(QLatin1String(kConditionDefs[index].diveColumn)),
                                {id, loaded_.diveId});
    } catch (const std::exception&) {
        // Inside a save the whole save fails, and is taken back, with this write.
        if (Globals::LogDB->transactionDepth() > 0) throw;
        platform::DialogRequest request;
        request.kind = platform::DialogKind::SystemMessage;
        request.title = GetText(280);
        request.text = GetText(173);
        request.style = platform::MsgStyle::Error | platform::MsgStyle::OkOnly;
        platform::Dialogs::Current().Ask(request);
        return;
    }
    // Reached only after a successful write. After a reported failure the old index stays
    // recorded, so the choice still counts as an edit and is tried again.
    loaded_.conditionIndex[index] = list->currentIndex();
}

// Guards the writes: the cursor must stand on a row, and the current dive must be the one the
// boxes were filled from. Without it, one dive's values could be stored in another after the
// cursor has moved.
bool LocationFrm::OnLoadedDive() const {
    return MDI_Module::DiveListRS() && MDI_Module::CursorOnRow() && loaded_.diveId > 0 &&
           MDI_Module::Nav().CurrentDiveID == loaded_.diveId;
}

void LocationFrm::LOCATION_Load_LocationInfo() {
    // Everything is reset before the row is looked at. If the method returns early, -1 makes
    // OnLoadedDive and IsAnyChange false, so the emptied boxes cannot be saved over a dive.
    loaded_.diveId = -1;
    loaded_.shown = {};
    loaded_.highlights.clear();
    loaded_.directions.clear();
    for (QLineEdit* box : NewText4) box->clear();
    HighliteTxt->clear();
    DirectionTxt->clear();
    const int unitSystem = Imperial() ? 1 : 0;
    for (int box = 0; box < kBoxes; ++box)
        New_Units_Opt[box]->setText(Global_Functions::UnitLabel(unitSystem, kBoxDefs[box].unitKind));

    db::Recordset* rs = MDI_Module::DiveListRS();
    if (!rs || !MDI_Module::CursorOnRow()) return;
    loaded_.diveId = MDI_Module::Nav().CurrentDiveID;
    for (int box = 0; box < kBoxes; ++box) {
        // A value that cannot be shown leaves its box empty; the next one is shown.
        try {
            NewText4[box]->setText(location::ShownValue(box, rs->Field(QString::fromLatin1(kBoxDefs[box].column))));
        } catch (const std::exception&) {
            NewText4[box]->clear();
        }
        // The shown text is the reference, not the stored number. Comparing texts avoids taking a
        // rounded display for an edit.
        loaded_.shown[box] = NewText4[box]->text();
    }
    HighliteTxt->setPlainText(rs->Field(QStringLiteral("HIGHLIGHTS")).toString());
    DirectionTxt->setPlainText(rs->Field(QStringLiteral("DIRECTIONS")).toString());
    // Read back from the editor because it normalises line ends: a stored text with CR LF comes
    // back with LF alone and would otherwise count as edited at once.
    loaded_.highlights = HighliteTxt->toPlainText();
    loaded_.directions = DirectionTxt->toPlainText();
}

// Compares each group of widgets with loaded_. An input missing here would be lost without
// IsAnyChange reporting it, even if StoreLocationData wrote it.
bool LocationFrm::Edited() const {
    for (int box = 0; box < kBoxes; ++box)
        if (NewText4[box]->text() != loaded_.shown[box]) return true;
    for (int c = 0; c < kConditions; ++c)
        if (Combo[c]->currentIndex() != loaded_.conditionIndex[c]) return true;
    for (int index = kFirstName; index < kCombos; ++index)
        if (NameEdited(index)) return true;
    if (TypeTicks() != loaded_.typeTicks) return true;
    if (PlaceEdited(true) || PlaceEdited(false) || AddressEdited()) return true;
    return HighliteTxt->toPlainText() != loaded_.highlights || DirectionTxt->toPlainText() != loaded_.directions;
}

// The dive test comes first because without a loaded dive the recorded values are partly reset and
// a comparison would mean nothing.
bool LocationFrm::IsAnyChange() { return loaded_.diveId > 0 && Edited(); }

bool LocationFrm::SaveEdits() {
    return navigation::GuardEvent([this] { LOCATION_Update_LocationData(); });
}

void LocationFrm::LOCATION_Update_LocationData() {
    // Only into the dive the boxes were loaded from.
    if (!OnLoadedDive()) return;
    // One save is one transaction: a write that fails takes back every write before
    // it, and what the view compares with stays as before, so that the next save
    // writes all of it again.
    const Loaded was = loaded_;
    // TakeTypedPlace changes these two IDs in memory during the save. The database takes back its
    // own writes, but the IDs have to be restored by hand in the catch block.
    const QVariant siteId = MDI_Module::CurrentDive().SiteID;
    const QVariant locId = MDI_Module::CurrentDive().LocID;
    db::Transaction tx(*Globals::LogDB);
    try {
        StoreLocationData();
        tx.Commit();
    } catch (...) {
        // StoreLocationData and its helpers move loaded_ forward step by step, so after a late
        // failure it would claim that undone writes are stored. The widgets are left alone and
        // keep what was typed.
        loaded_ = was;
        MDI_Module::CurrentDive().SiteID = siteId;
        MDI_Module::CurrentDive().LocID = locId;
        throw;
    }
}

void LocationFrm::StoreLocationData() {
    db::Recordset* rs = MDI_Module::DiveListRS();
    // The location is settled before the address, because LOCATION_Update_Location tests the ID of
    // the selected entry, and a typed name has no such ID until UpdateLocationCbo has run.
    if (PlaceEdited(false)) UpdateLocationCbo();
    if (PlaceEdited(true)) UpdateSiteCbo();
    LOCATION_Update_Location();
    LOCATION_Update_DiveType();
    for (int c = 0; c < kConditions; ++c) UpdateLocationCombos(c);
    // A name typed into a list that lacks it joins the list's table.
    for (int index = kFirstName; index < kCombos; ++index)
        if (NameEdited(index)) UpdateCombo(index);

    // A dive recorded by a dive computer keeps its measured temperature: the box edits
    // only this view's minimum there.
    bool recorded = false;
    try {
        // The lowest bit of DATATYPE marks a recorded dive: 3 counts as recorded, 2 does not. If
        // the field cannot be read, the dive is treated as typed by hand.
        recorded = (rs->Field(QStringLiteral("DATATYPE")).toLongLong() & 1) != 0;
    } catch (const db::DbError&) {
    }
    std::vector<std::pair<QString, QVariant>> columns;
    for (int box = 0; box < kBoxes; ++box) {
        const QString typed = NewText4[box]->text();
        // Untouched boxes are skipped because display loses detail. A stored -4 °F shows as "0",
        // and converting that back would write 0 over it although nobody changed the box.
        if (typed == loaded_.shown[box]) continue;
        // A text that is no number is refused, and the stored value stays.
        if (navigation::RefuseUnreadableNumber(NewText4[box], loaded_.shown[box])) continue;
        const QString column = QString::fromLatin1(kBoxDefs[box].column);
        const QVariant value = location::StoredValue(box, typed);
        // Changes are collected first and written in one Edit and Update below, so a box whose
        // conversion throws does so before the row is opened for editing.
        columns.emplace_back(column, value);
        // A hand-typed dive's temperature is its minimum, as the Dive view keeps it.
        if (box == kMinimum && !recorded) columns.emplace_back(QStringLiteral("TEMP"), value);
    }
    if (HighliteTxt->toPlainText() != loaded_.highlights)
        columns.emplace_back(QStringLiteral("HIGHLIGHTS"), HighliteTxt->toPlainText());
    if (DirectionTxt->toPlainText() != loaded_.directions)
        columns.emplace_back(QStringLiteral("DIRECTIONS"), DirectionTxt->toPlainText());
    for (int index = kFirstName; index < kCombos; ++index) {
        if (!NameEdited(index)) continue;
        // "---" is no name: the dive keeps an empty text.
        const QString name = Combo[index]->currentText().trimmed();
        // The name is trimmed for the dive just as UpdateCombo trims it for the list, so the two
        // match when the dive is loaded again.
        columns.emplace_back(QString::fromLatin1(NameDef(index)->diveColumn), name == kNoName ? QString() : name);
    }
    // Avoids opening the row when just places, types or conditions changed, since those were
    // already written by their own statements.
    if (columns.empty()) return;

    rs->Edit();
    try {
        for (const auto& [column, value] : columns) rs->SetField(column, value);
        rs->Update();
    } catch (...) {
        // Closes the row's edit state before the exception goes on, or the cursor would be left
        // with half-set fields.
        rs->CancelUpdate();
        throw;
    }
    // What is stored now is what the next save compares with; the boxes keep their
    // texts as typed.
    for (int box = 0; box < kBoxes; ++box) loaded_.shown[box] = NewText4[box]->text();
    for (int index = kFirstName; index < kCombos; ++index) loaded_.names[index] = Combo[index]->currentText();
    loaded_.highlights = HighliteTxt->toPlainText();
    loaded_.directions = DirectionTxt->toPlainText();
}

// --- the map search ---

void LocationFrm::GetGoogleMaps() {
    // Uses the texts as they stand in the widgets, so a place typed but not yet saved can be
    // searched for too. With no host configured, a message is shown and nothing opens.
    navigation::GuardEvent([this] {
        const QString host = Registers::MapHost();
        if (host.isEmpty()) {
            SystemMessage(GetText(5600), platform::MsgStyle::Error, GetText(280));
            return;
        }
        const QString search = Registers::MapSearchText(SiteCbo->currentText(), LocationCbo->currentText(),
                                                        NewSiteTxt[0]->text(), NewSiteTxt[1]->text(),
                                                        CountryCbo->currentText());
        platform::Desktop::Current().OpenUrl(Registers::MapSearchAddress(host, search));
    });
}

// --- the Add/Delete popup ---

void LocationFrm::OpenPopup(int kind, int comboIndex, bool deleteEnabled, const QPoint& globalPos) {
    Registers::SetAddDeleteMenuDeleteEnabled(deleteEnabled);
    // Set before the menu opens, because mnuAdd and mnuDelete learn only from it which list was
    // clicked: 1 sites, 2 locations, 3 dive types, 4 a name list. The combo index is meaningful
    // for kind 4 alone.
    PopupListKind = kind;
    if (kind == 4) PopupComboIndex = comboIndex;
    Registers::PopUpAddDeleteMenu(globalPos);
}

void LocationFrm::mnuAdd() {
    navigation::GuardEvent([this] {
        switch (PopupListKind) {
        case 1: AddPlace(true); break;
        case 2: AddPlace(false); break;
        case 3: AddDiveType(); break;
        case 4: AddName(PopupComboIndex); break;
        // Kind 0, set by Form_Load, ends here: until a list has been right-clicked, the menu has
        // no target.
        default: break;
        }
    });
}

void LocationFrm::mnuDelete() {
    navigation::GuardEvent([this] {
        switch (PopupListKind) {
        case 1: DeletePlace(true); break;
        case 2: DeletePlace(false); break;
        case 3: DeleteDiveType(); break;
        case 4: DeleteName(PopupComboIndex); break;
        default: break;
        }
    });
}

void LocationFrm::AddPlace(bool site) {
    const QString name = site ? AskName(GetText(254), GetText(104)) : AskName(GetText(255), GetText(108));
    // A name of 50 characters passes and one of 51 is refused with a message, not cut, so the user
    // decides how to shorten it.
    if (name.size() > kPlaceNameLength) {
        SystemMessage(GetText(site ? 532 : 384), platform::MsgStyle::Error, GetText(605));
        return;
    }
    if (name.isEmpty()) return;
    db::Database& log = *Globals::LogDB;
    const QString find = site ? QStringLiteral("SELECT SITEID FROM DIVESITES WHERE DIVESITE = ? ORDER BY SITEID LIMIT 1")
                              : QStringLiteral("SELECT LOCID FROM LOCATIONS WHERE LOCATIONNAME = ? ORDER BY LOCID LIMIT 1");
    // Unlike a name typed into the list, an existing one is refused here rather than selected, and
    // the dive keeps its place.
    if (!Runtime::IsNull(log.Scalar(find, {name}))) {
        SystemMessage(GetText(site ? 219 : 383), platform::MsgStyle::Warning, GetText(605));
        return;
    }
    // The new entry and the dive's link to it are stored together, or neither is.
    db::Transaction transaction(log);
    if (site)
        log.Execute(QStringLiteral("INSERT INTO DIVESITES (DIVESITE) VALUES (?)"), {name});
    else
        log.Execute(QStringLiteral("INSERT INTO LOCATIONS (LOCATIONNAME, CITY, PROVINCE, COUNTRY) VALUES (?, '', '', '')"),
                    {name});
    const QVariant found = log.Scalar(find, {name});
    if (Runtime::IsNull(found)) return;
    const std::int32_t id = Runtime::CLng(Runtime::ToNumber(found));
    // The new entry is the dive's at once.
    const std::int32_t dive = MDI_Module::Nav().CurrentDiveID;
    if (id > 0 && dive > 0)
        log.Execute(QStringLiteral("UPDATE DIVEDATA SET %1 = ? WHERE DIVEID = ?").arg(site ? "SITEID" : "LOCID"), {id, dive});
    // Only after this do the ID in memory and the list change. The earlier return for a row that
    // cannot be found leaves without committing, so the insert is not kept.
    transaction.Commit();
    (site ? MDI_Module::CurrentDive().SiteID : MDI_Module::CurrentDive().LocID) = id;
    if (site)
        LOCATION_Load_Site();
    else
        LOCATION_Load_Location();
}

void LocationFrm::DeletePlace(bool site) {
    QComboBox* list = site ? SiteCbo : LocationCbo;
    const QString name = list->currentText();
    const std::int32_t id = Runtime::CLng(Runtime::ToNumber(list->currentData()));
    // "---" has ID 0 and cannot be deleted. Without this test, ID 0 would go on to the question
    // and the two statements below.
    if (id <= 0) return;
    (site ? MDI_Module::CurrentDive().SiteID : MDI_Module::CurrentDive().LocID) = id;
    if (!name.isEmpty()) {
        const QString question = GetText(site ? 120 : 121) + QStringLiteral(" '") + name + QStringLiteral("' ?");
        // Only an explicit Yes deletes.
        if (!CustomMsg_Function::ConfirmLoss(question, 20, GetText(site ? 186 : 188))) return;
        const QString idColumn = site ? QStringLiteral("SITEID") : QStringLiteral("LOCID");
        db::Database& log = *Globals::LogDB;
        try {
            // The dives that name the entry let go of it together with the entry itself.
            db::Transaction transaction(log);
            // Both %1 places take the column name. Dives that used the entry get 0, which
            // FillPlaceList shows as "---", so no dive is left pointing to a missing row.
            log.Execute(QStringLiteral("UPDATE DIVEDATA SET %1 = 0 WHERE %1 = ?").arg(idColumn), {id});
            log.Execute(QStringLiteral("DELETE FROM %1 WHERE %2 = ?").arg(site ? "DIVESITES" : "LOCATIONS", idColumn), {id});
            transaction.Commit();
        } catch (const std::exception&) {
            SystemMessage(GetText(site ? 290 : 288), platform::MsgStyle::Error, GetText(280));
            return;
        }
        (site ? MDI_Module::CurrentDive().SiteID : MDI_Module::CurrentDive().LocID) = 0;
        if (site)
            LOCATION_Load_Site();
        else
            LOCATION_Load_Location();
    }
    LOCATION_Init_DiveType();
}

void LocationFrm::AddDiveType() {
    const QString name = AskName(GetText(256) + QLatin1Char(':'), GetText(107));
    if (name.isEmpty()) return;
    bool listed = false;
    // The comparison uses the text on screen, which for a built-in type is its translation. A type
    // already listed is not inserted again, and a new one is added without being ticked for the
    // dive.
    for (int i = 0; i < DiveTypeList->count() && !listed; ++i)
        listed = Upper(DiveTypeList->item(i)->text()) == Upper(name);
    if (!listed) Globals::LogDB->Execute(QStringLiteral("INSERT INTO DIVETYPEDATA (TYPEDATA) VALUES (?)"), {name});
    LOCATION_Init_DiveType();
}

void LocationFrm::DeleteDiveType() {
    QListWidgetItem* chosen = nullptr;
    // Goes by the highlighted row, not by the ticks: a type can be deleted whether or not the
    // current dive uses it.
    for (int i = 0; i < DiveTypeList->count() && !chosen; ++i)
        if (DiveTypeList->item(i)->isSelected()) chosen = DiveTypeList->item(i);
    if (!chosen) return;
    if (CustomMsg_Function::ConfirmLoss(GetText(122), 20, GetText(187))) {
        const QVariant id = chosen->data(Qt::UserRole);
        db::Database& log = *Globals::LogDB;
        try {
            // The type and its links to every dive go together.
            db::Transaction transaction(log);
            log.Execute(QStringLiteral("DELETE FROM DIVETYPES WHERE TYPEID = ?"), {id});
            log.Execute(QStringLiteral("DELETE FROM DIVETYPEDATA WHERE ID = ?"), {id});
            transaction.Commit();
        } catch (const std::exception&) {
            SystemMessage(GetText(287), platform::MsgStyle::Error, GetText(280));
            return;
        }
    }
    LOCATION_Init_DiveType();
}

QString LocationFrm::NameListLabel(int index) const {
    // Takes the part of the caption before its colon, so "Boat:" becomes "Boat" and can be used
    // within a title or message.
    return NameDef(index) ? OsenXPCBOLbl[index]->text().section(QLatin1Char(':'), 0, 0) : QString();
}

void LocationFrm::AddName(int index) {
    if (!NameDef(index)) return;
    // One prompt for each name list, in the order of kNameDefs.
    static const int kPrompts[] = {705, 706, 707, 708};
    const QString label = NameListLabel(index);
    const QString name = AskName(GetText(kPrompts[index - kFirstName]) + QLatin1Char(':'),
                                 GetText(700) + QLatin1Char(' ') + label);
    if (name.isEmpty()) return;
    // UpdateCombo reads the name from the edit field, so it has to be placed there first.
    Combo[index]->setEditText(name);
    // A name the list holds is chosen; a new one joins the list and the dive.
    if (UpdateCombo(index)) LOCATION_Update_LocationData();
}

void LocationFrm::DeleteName(int index) {
    const NameListDef* def = NameDef(index);
    if (!def) return;
    QComboBox* list = Combo[index];
    const QString label = NameListLabel(index);
    const QString name = list->currentText();
    if (Upper(name) == QLatin1String("NONE")) return;
    int entry = -1;
    // Starts at 1 to leave "---" out and compares exactly, case included. A name shown only
    // because the dive holds it has no entry, and nothing is deleted for it.
    for (int i = 1; i < list->count() && entry < 0 && !name.isEmpty(); ++i)
        if (list->itemText(i) == name) entry = i;
    if (entry > 0) {
        db::Database& log = *Globals::LogDB;
        try {
            // The shown dive lets go of the name; other dives keep their text.
            db::Transaction transaction(log);
            // Writes the marker NONE, which InitNameList shows as "---". Both statements are in
            // one transaction, so the dive keeps its name if the table row cannot be removed.
            if (HasCurrentDive())
                log.Execute(QStringLiteral("UPDATE DIVEDATA SET %1 = 'NONE' WHERE DIVEID = ?").arg(QLatin1String(def->diveColumn)),
                            {MDI_Module::Nav().CurrentDiveID});
            log.Execute(QStringLiteral("DELETE FROM %1 WHERE NAME = ?").arg(QLatin1String(def->table)), {name});
            transaction.Commit();
        } catch (const std::exception&) {
            SystemMessage(GetText(704) + label, platform::MsgStyle::Error, GetText(182) + QLatin1Char(' ') + label);
            return;
        }
        list->removeItem(entry);
        list->setCurrentIndex(0);
        // The dive row has already been changed, so the new text is recorded as loaded; otherwise
        // the switch to "---" would count as an unsaved edit.
        loaded_.names[index] = list->currentText();
    }
    LOCATION_Init_DiveType();
}

bool LocationFrm::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::MouseButtonRelease || event->type() == QEvent::MouseButtonPress) {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        const bool release = event->type() == QEvent::MouseButtonRelease;
        const QPoint at = mouse->globalPosition().toPoint();
        const bool right = mouse->button() == Qt::RightButton;
        // The editable lists react to the release and the dive type list to the press. Delete is
        // enabled for sites when the text is not "---", and for locations when the list holds more
        // than that entry.
        if (release && watched == SiteCbo->lineEdit()) {
            navigation::GuardEvent([&] {
                Registers::SetAddDeleteMenuDeleteEnabled(SiteCbo->currentText() != kNoName);
                if (right) OpenPopup(1, 0, SiteCbo->currentText() != kNoName, at);
            });
        } else if (release && watched == LocationCbo->lineEdit()) {
            navigation::GuardEvent([&] {
                Registers::SetAddDeleteMenuDeleteEnabled(LocationCbo->count() > 1);
                if (right) OpenPopup(2, 0, LocationCbo->count() > 1, at);
            });
        } else if (!release && watched == DiveTypeList->viewport()) {
            navigation::GuardEvent([&] {
                Registers::SetAddDeleteMenuDeleteEnabled(DiveTypeList->count() > 0);
                if (right) OpenPopup(3, 0, DiveTypeList->count() > 0, at);
            });
        } else if (release && right) {
            for (int index = kFirstName; index < kCombos; ++index)
                if (watched == Combo[index]->lineEdit())
                    navigation::GuardEvent([&] { OpenPopup(4, index, Combo[index]->count() > 1, at); });
        }
    }
    if (watched == DiveTypeList->viewport()) {
        if (event->type() == QEvent::MouseButtonRelease) {
            // After the list has taken the click, so that a tick set by it is stored.
            QTimer::singleShot(0, this, [this] { navigation::GuardEvent([this] { DiveTypeList_MouseUp(); }); });
        } else if (event->type() == QEvent::MouseMove) {
            SiteTab->setToolTip(GetText(581));
        }
    }
    if (event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        const bool enter = key == Qt::Key_Return || key == Qt::Key_Enter;
        if (enter && watched == SiteCbo->lineEdit()) {
            navigation::GuardEvent([this] { UpdateSiteCbo(); });
            // The key is consumed so that the combo box does not also run its own handling of
            // Enter on the typed text.
            return true;
        }
        if (enter && watched == LocationCbo->lineEdit()) {
            navigation::GuardEvent([this] { UpdateLocationCbo(); });
            return true;
        }
        for (int index = kFirstName; index < kCombos; ++index) {
            if (Combo[index]->lineEdit() == watched && (key == Qt::Key_Return || key == Qt::Key_Enter)) {
                navigation::GuardEvent([this, index, key] { Combo_KeyDown(index, key); });
                return true;
            }
        }
    }
    // A number box that gets the focus has its whole text selected.
    if (event->type() == QEvent::FocusIn) {
        std::vector<QLineEdit*> boxes(NewText4.begin(), NewText4.end());
        boxes.insert(boxes.end(), NewSiteTxt.begin(), NewSiteTxt.end());
        for (QLineEdit* box : boxes) {
            if (box == watched) {
                // Delayed until the event loop runs again, because the mouse press that gave the
                // focus would otherwise set the cursor and remove the selection. With the box as
                // context, the call is dropped if the box is destroyed first.
                QTimer::singleShot(0, box, [box] { navigation::GuardEvent([box] { box->selectAll(); }); });
                break;
            }
        }
    }
    return navigation::ViewForm::eventFilter(watched, event);
}
