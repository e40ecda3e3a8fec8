/*
 * Builds the Queries view, turns its boxes into a search of the log and lists the dives found.
 * Choices gathers the widgets' state, Run hands it to RunQueryBuilder and keeps the statement in
 * the shared NavState as QuerySQL, and ListStoredQuery opens that and fills the grid. Apply copies
 * the same statement to the dive list, and a click on a row opens its dive. An empty QuerySQL
 * means there is nothing to apply or list again. When the unit system changes, InitUnit converts
 * the typed ranges, with boundsUnitFlag_ and converted_ as its memory, before it lists the stored
 * query anew.
 */
#include "queries/queries_frm.h"

#include "common/dates_times.h"
#include "common/globals.h"
#include "common/message_box.h"
#include "common/model_tables.h"
#include "common/program_locale.h"
#include "common/temperature_pressure_text.h"
#include "common/texts.h"
#include "common/typed_number.h"
#include "navigation/dive_cursor.h"
#include "navigation/dive_tools.h"
#include "navigation/nav_state.h"
#include "platform/clock.h"
#include "platform/command_bar.h"
#include "platform/db.h"
#include "platform/row_model.h"
#include "queries/open_dive.h"
#include "queries/query_builder.h"
#include "queries/query_results.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QResizeEvent>
#include <QTreeView>
#include <QVBoxLayout>
#include <algorithm>
#include <exception>
#include <memory>
#include <vector>

using Global_Functions::GetText;

namespace {

// Design positions are in twips; the window works in pixels.
constexpr int Px(int twips) { return twips / 15; }

// Left and top are twips but width and height are pixels, so a width taken from the design goes
// through Px at the call. The parent given owns the widget.
template <typename W>
W* Make(QWidget* parent, const char* name, int left, int top, int width = 150, int height = 20) {
    auto* w = new W(parent);
    w->setObjectName(QString::fromLatin1(name));
    w->setGeometry(Px(left), Px(top), width, height);
    return w;
}

QCheckBox* Box(QWidget* parent, const char* name, int left, int top, int width = 150) {
    auto* b = Make<QCheckBox>(parent, name, left, top, width);
    QFont f = b->font();
    f.setBold(true);
    b->setFont(f);
    return b;
}

QRadioButton* Option(QWidget* parent, QButtonGroup* group, const char* name, int top, int width = 140) {
    auto* o = Make<QRadioButton>(parent, name, 0, top, width);
    group->addButton(o);
    return o;
}

bool Ticked(const QCheckBox* b) { return b->isChecked(); }

// The chosen name goes to the query as it stands here. InitPDCList preselects TQ03 by looking it
// up in this list; without that entry the box would open with no choice.
const QStringList kModels = {QStringLiteral("TQ02"), QStringLiteral("TQ03")};

}  // namespace

QueriesFrm::QueriesFrm(QWidget* parent) : navigation::ViewForm(parent) {
    setObjectName(QStringLiteral("QueriesFrm"));
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Qt::white);
    setPalette(pal);

    Header = Make<QLabel>(this, "Header", 0, 0, Px(5775), 17);
    QFont bold = Header->font();
    bold.setBold(true);
    Header->setFont(bold);
    Header->setAutoFillBackground(true);
    QPalette hp = Header->palette();
    hp.setColor(QPalette::Window, QColor(192, 192, 192));
    hp.setColor(QPalette::WindowText, Qt::white);
    Header->setPalette(hp);

    All_Check = Box(this, "All_Check", 120, 360);
    Manual_Check = Box(this, "Manual_Check", 120, 720);
    DAN_Check = Box(this, "DAN_Check", 120, 1080);
    DiveMode_Check = Box(this, "DiveMode_Check", 120, 1560);
    // The options sit in a frame of their own so that one setEnabled on the frame switches the
    // whole group; five rows 24 pixels apart and 20 high fit its 120.
    Frame1 = Make<QWidget>(this, "Frame1", 120, 1800, 150, 120);
    auto* modes = new QButtonGroup(this);
    Air_Opt = Option(Frame1, modes, "Air_Opt", 0);
    Nitrox_Opt = Option(Frame1, modes, "Nitrox_Opt", 360);
    Normal_Opt = Option(Frame1, modes, "Normal_Opt", 720);
    Free_Opt = Option(Frame1, modes, "Free_Opt", 1080);
    Gauge_Opt = Option(Frame1, modes, "Gauge_Opt", 1440);
    Normal_Opt->setChecked(true);
    Status_Check = Box(this, "Status_Check", 120, 3720);
    Frame2 = Make<QWidget>(this, "Frame2", 120, 3960, 150, 72);
    auto* states = new QButtonGroup(this);
    NoDeco_Opt = Option(Frame2, states, "NoDeco_Opt", 0);
    Deco_Opt = Option(Frame2, states, "Deco_Opt", 360);
    Viol_Opt = Option(Frame2, states, "Viol_Opt", 720);
    NoDeco_Opt->setChecked(true);

    NDL_Check = Box(this, "NDL_Check", 2520, 360);
    Frame3 = Make<QWidget>(this, "Frame3", 2520, 720, 150, 48);
    auto* algorithms = new QButtonGroup(this);
    KLOM_Opt = Option(Frame3, algorithms, "KLOM_Opt", 0);
    RQ_Opt = Option(Frame3, algorithms, "RQ_Opt", 360);
    KLOM_Opt->setText(QStringLiteral("KLOM"));
    RQ_Opt->setText(QStringLiteral("RQ+"));
    KLOM_Opt->setChecked(true);

    MaxDepth_Check = Box(this, "MaxDepth_Check", 2520, 1680, 160);
    fromDepthTxt = Make<QLineEdit>(this, "fromDepthTxt", 3480, 1920, 80);
    toDepthTxt = Make<QLineEdit>(this, "toDepthTxt", 3480, 2280, 80);
    Time_Check = Box(this, "Time_Check", 2520, 2760, 160);
    fromTimeTxt = Make<QLineEdit>(this, "fromTimeTxt", 3480, 3000, 80);
    toTimeTxt = Make<QLineEdit>(this, "toTimeTxt", 3480, 3360, 80);
    Temp_Check = Box(this, "Temp_Check", 2520, 3720, 160);
    fromTempTxt = Make<QLineEdit>(this, "fromTempTxt", 3480, 3960, 80);
    toTempTxt = Make<QLineEdit>(this, "toTempTxt", 3480, 4320, 80);
    SAC_Check = Box(this, "SAC_Check", 2520, 4680, 160);
    fromSACTxt = Make<QLineEdit>(this, "fromSACTxt", 3480, 4920, 80);
    toSACTxt = Make<QLineEdit>(this, "toSACTxt", 3480, 5280, 80);
    // Even entries stand beside the lower bound of a range and odd ones beside the upper;
    // LoadContents picks the caption by the same rule. The first pair belongs to the dates.
    const int labelPos[10][2] = {{5280, 5280}, {5280, 5640}, {2640, 1920}, {2640, 2280}, {2640, 3000},
                                 {2640, 3360}, {2640, 3960}, {2640, 4320}, {2640, 4920}, {2640, 5280}};
    for (int i = 0; i < 10; ++i) {
        Label1[i] = Make<QLabel>(this, "Label1", labelPos[i][0], labelPos[i][1], Px(840), 20);
        Label1[i]->setObjectName(QStringLiteral("Label1_%1").arg(i));
        Label1[i]->setAlignment(Qt::AlignCenter);
    }

    Frame4 = Make<QGroupBox>(this, "Frame4", 5040, 360, Px(3015), Px(3855));
    extremes_ = new QButtonGroup(this);
    // The addresses of the members let one loop create the nine buttons. Their order is that of
    // queries::Extreme from 1 up, on which Choices relies when it turns a button into a value.
    QRadioButton** extremeOpts[] = {&Deepest_Opt, &Longest_Opt, &Shortest_Opt, &Warmest_Opt, &Coldest_Opt,
                                    &BestV_Opt,   &WorstV_Opt,  &LowestSAC_Opt, &HighestSAC_Opt};
    const char* extremeNames[] = {"Deepest_Opt", "Longest_Opt", "Shortest_Opt", "Warmest_Opt", "Coldest_Opt",
                                  "BestV_Opt",   "WorstV_Opt",  "LowestSAC_Opt", "HighestSAC_Opt"};
    for (int i = 0; i < 9; ++i) {
        *extremeOpts[i] = Make<QRadioButton>(Frame4, extremeNames[i], 120, 360 + 360 * i, Px(2800));
        extremes_->addButton(*extremeOpts[i]);
        connect(*extremeOpts[i], &QRadioButton::clicked, this, [this] { Guarded([this] { All_Check->setChecked(false); }); });
    }

    PDC_Check = Box(this, "PDC_Check", 5040, 4320);
    PDCList = Make<QComboBox>(this, "PDCList", 5280, 4560, 120);
    Date_Check = Box(this, "Date_Check", 5040, 5040);
    fromDatelst = Make<QDateEdit>(this, "fromDatelst", 6000, 5280, 110);
    toDatelst = Make<QDateEdit>(this, "toDatelst", 6000, 5640, 110);
    // The range starts at today; from then on the pickers hold what the diver chose.
    fromDatelst->setDate(platform::Clock::Current().Now().date());
    // Copied from the first picker, not read from the clock again, so that both start on the same
    // day even at midnight.
    toDatelst->setDate(fromDatelst->date());
    boundsUnitFlag_ = Globals::UnitFlag;
    for (QDateEdit* d : {fromDatelst, toDatelst}) {
        d->setCalendarPopup(true);
        d->setDisplayFormat(QStringLiteral("MM/dd/yyyy"));
    }

    auto pair = [this](const char* box, const char* list, int top, QCheckBox*& b, QComboBox*& l) {
        b = Box(this, box, 8280, top);
        l = Make<QComboBox>(this, list, 8520, top + 240, 160);
    };
    pair("Operator_Check", "OperatorList", 360, Operator_Check, OperatorList);
    pair("Location_Check", "LocationList", 1080, Location_Check, LocationList);
    pair("Site_Check", "SiteList", 1800, Site_Check, SiteList);
    pair("Type_Check", "TypeList", 2520, Type_Check, TypeList);
    pair("Gear_Check", "GearList", 3240, Gear_Check, GearList);
    pair("Buddy_Check", "BuddyList", 3960, Buddy_Check, BuddyList);
    pair("Captain_Check", "CaptainList", 4680, Captain_Check, CaptainList);
    pair("Crew_Check", "CrewList", 5400, Crew_Check, CrewList);

    Cmd = new platform::CommandBar(Qt::Horizontal, this);
    Cmd->setObjectName(QStringLiteral("Cmd"));
    Cmd->AddTool(QStringLiteral("Run"), platform::CommandBar::Kind::Button);
    Cmd->AddTool(QStringLiteral("Apply"), platform::CommandBar::Kind::Button);
    // Msg shows the number of dives found; Cmd_ItemClick does nothing for its key.
    Cmd->AddTool(QStringLiteral("Msg"), platform::CommandBar::Kind::Button);
    connect(Cmd, &platform::CommandBar::ItemClick, this,
            [this](const QString& key) { Guarded([this, key] { Cmd_ItemClick(key); }); });

    NewGrid = new QTreeView(this);
    NewGrid->setObjectName(QStringLiteral("NewGrid"));
    NewGridModel = new platform::RowModel(NewGrid);
    // One head more than the result has columns: the extra column is the hidden one that holds the
    // dive's key for NewGrid_RowClick.
    NewGridModel->SetHeads(QStringList(queries::kResultColumns + 1, QString()));
    NewGrid->setModel(NewGridModel);
    NewGrid->setRootIsDecorated(false);
    // With equal heights the view need not measure row after row, which would make it fetch their
    // texts.
    NewGrid->setUniformRowHeights(true);
    NewGrid->setAlternatingRowColors(true);
    // A grid row is a position in the recordset, so the order must stay that of the query.
    NewGrid->setSortingEnabled(false);
    NewGrid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    NewGrid->setSelectionBehavior(QAbstractItemView::SelectRows);
    NewGrid->header()->setSectionsMovable(false);
    NewGrid->setColumnHidden(queries::kRowKeyField, true);
    NewGrid->setEnabled(false);
    connect(NewGrid, &QAbstractItemView::clicked, this, [this](const QModelIndex& index) {
        Guarded([this, index] { NewGrid_RowClick(index.isValid() ? index.row() : -1); });
    });

    // The rules of the boxes run on the diver's clicks only.
    connect(All_Check, &QCheckBox::clicked, this, [this] { Guarded([this] { SourceClicked(All_Check, 0); }); });
    connect(Manual_Check, &QCheckBox::clicked, this, [this] { Guarded([this] { SourceClicked(Manual_Check, 1); }); });
    connect(DAN_Check, &QCheckBox::clicked, this, [this] { Guarded([this] { SourceClicked(DAN_Check, 2); }); });
    // The model source replaces the other three but leaves the criteria as they are; its list can
    // be used while the box is ticked.
    connect(PDC_Check, &QCheckBox::clicked, this, [this] {
        Guarded([this] {
            if (Ticked(PDC_Check)) {
                All_Check->setChecked(false);
                Manual_Check->setChecked(false);
                DAN_Check->setChecked(false);
            }
            PDCList->setEnabled(Ticked(PDC_Check));
        });
    });
    // Ties a box to the controls it enables and, for a name list, to the method that fills it. The
    // outer lambda copies its values because it outlives the constructor; the inner one may refer
    // to them since Guarded runs it at once.
    auto criterion = [this](QCheckBox* box, QList<QWidget*> controls, void (QueriesFrm::*fill)() = nullptr) {
        connect(box, &QCheckBox::clicked, this,
                [this, box, controls, fill] { Guarded([&] { CriterionClicked(box, controls, fill); }); });
    };
    criterion(DiveMode_Check, {Frame1});
    criterion(Status_Check, {Frame2});
    criterion(NDL_Check, {Frame3});
    criterion(Date_Check, {fromDatelst, toDatelst});
    criterion(MaxDepth_Check, {fromDepthTxt, toDepthTxt});
    criterion(Time_Check, {fromTimeTxt, toTimeTxt});
    criterion(Temp_Check, {fromTempTxt, toTempTxt});
    criterion(SAC_Check, {fromSACTxt, toSACTxt});
    criterion(Operator_Check, {OperatorList}, &QueriesFrm::InitOperatorList);
    criterion(Location_Check, {LocationList}, &QueriesFrm::InitLocationList);
    criterion(Site_Check, {SiteList}, &QueriesFrm::InitDiveSiteList);
    criterion(Type_Check, {TypeList}, &QueriesFrm::InitDiveTypeList);
    criterion(Gear_Check, {GearList}, &QueriesFrm::InitGearList);
    criterion(Buddy_Check, {BuddyList}, &QueriesFrm::InitBuddyList);
    criterion(Captain_Check, {CaptainList}, &QueriesFrm::InitCaptainList);
    criterion(Crew_Check, {CrewList}, &QueriesFrm::InitCrewList);

    // At design every criterion is off and only the source "all dives" ticked.
    All_Check->setChecked(true);
    for (QWidget* w : QList<QWidget*>{fromDepthTxt, toDepthTxt, fromTimeTxt, toTimeTxt, fromTempTxt, toTempTxt,
                                      fromSACTxt, toSACTxt, PDCList, fromDatelst, toDatelst, OperatorList,
                                      LocationList, SiteList, TypeList, GearList, BuddyList, CaptainList, CrewList})
        w->setEnabled(false);
}

QString QueriesFrm::Caption() const { return GetText(482); }

// The slots connected in the constructor run in here, so that a std::exception does not leave
// through Qt's signal handling. InitUnit has a guard of its own inside the one of InitInfo: if it
// fails, the message appears and Form_Load goes on.
void QueriesFrm::Guarded(const std::function<void()>& step) {
    try {
        step();
    } catch (const std::exception&) {
        CustomMsg_Function::ShowMessage(GetText(5450), 16, GetText(280));
    }
}

// The bar stands at 408 pixels and is 32 high; the grid follows at 440 and takes the rest. It
// keeps at least 201 pixels, so in a low window its lower part runs past the edge.
void QueriesFrm::resizeEvent(QResizeEvent* event) {
    navigation::ViewForm::resizeEvent(event);
    Header->setGeometry(0, 0, width(), Header->height());
    Cmd->setGeometry(0, Px(6120), width(), Px(480));
    const int top = Px(6600);
    NewGrid->setGeometry(0, top, width(), std::max(Px(3015), height() - top));
}

void QueriesFrm::InitInfo() {
    Guarded([this] { Form_Load(); });
}

// InitUnit may list a query that is still stored in NavState, so the grid can be filled on
// opening. ClearInfo then returns the boxes to the source of all dives without touching the rows,
// and the name lists are filled last.
void QueriesFrm::Form_Load() {
    LoadContents();
    if (navigation::FrameHost* host = navigation::FrameHost::Current()) host->SetToolVisible(QStringLiteral("Units"), true);
    MDI_Module::HideStatusBar();
    InitUnit();
    ClearInfo(0);
    InitCaptainList();
    InitCrewList();
    InitBuddyList();
    InitLocationList();
    InitDiveTypeList();
    InitDiveSiteList();
    InitOperatorList();
    InitGearList();
}

void QueriesFrm::LoadContents() {
    Header->setText(QStringLiteral(" ") + Global_Functions::UpperText(GetText(482)));
    All_Check->setText(GetText(658));
    Manual_Check->setText(GetText(390));
    DAN_Check->setText(GetText(791));
    PDC_Check->setText(GetText(453));
    DiveMode_Check->setText(GetText(212));
    Air_Opt->setText(GetText(111));
    Nitrox_Opt->setText(GetText(715));
    Normal_Opt->setText(GetText(435));
    Free_Opt->setText(GetText(323));
    Gauge_Opt->setText(GetText(332));
    Status_Check->setText(GetText(218));
    NoDeco_Opt->setText(GetText(424));
    Deco_Opt->setText(GetText(178));
    Viol_Opt->setText(GetText(601));
    NDL_Check->setText(GetText(777));
    for (int i = 0; i < 10; ++i) Label1[i]->setText(GetText(i % 2 == 0 ? 716 : 717) + QStringLiteral(": "));
    Time_Check->setText(GetText(718));
    SetUnitCaptions();
    Frame4->setTitle(GetText(309));
    const int extremeTexts[9] = {181, 387, 531, 604, 142, 130, 611, 389, 340};
    QRadioButton* extremeOpts[9] = {Deepest_Opt, Longest_Opt, Shortest_Opt, Warmest_Opt, Coldest_Opt,
                                    BestV_Opt,   WorstV_Opt,  LowestSAC_Opt, HighestSAC_Opt};
    for (int i = 0; i < 9; ++i) extremeOpts[i]->setText(GetText(extremeTexts[i]));
    Buddy_Check->setText(GetText(621));
    Captain_Check->setText(GetText(136));
    Crew_Check->setText(GetText(168));
    Operator_Check->setText(GetText(445));
    Location_Check->setText(GetText(382));
    Site_Check->setText(GetText(217));
    Type_Check->setText(GetText(222));
    Gear_Check->setText(GetText(335));
    Cmd->SetCaption(QStringLiteral("Run"), GetText(505));
    Cmd->SetCaption(QStringLiteral("Apply"), GetText(118));
    QStringList heads;
    for (int i = 0; i < queries::kResultColumns; ++i) heads << queries::ResultHead(i);
    heads << QString();
    NewGridModel->SetHeads(heads);
    NewGrid->setColumnHidden(queries::kRowKeyField, true);
    // Each column is at least as wide as its head; the consumption columns hold their
    // unit words too.
    const int widths[queries::kResultColumns] = {70, 80, 70, 50, 120, 70, 60, 70, 110, 110, 110, 110, 130, 130, 130, 130};
    for (int i = 0; i < queries::kResultColumns; ++i)
        NewGrid->setColumnWidth(i, std::max(widths[i], NewGrid->header()->sectionSizeHint(i) + 8));
    InitPDCList();
}

// Kept apart from the other texts because InitUnit sets these again when the unit system changes.
// The time caption does not depend on it and is not here.
void QueriesFrm::SetUnitCaptions() {
    const bool imperial = Globals::UnitFlag == 1;
    Date_Check->setText(GetText(624));
    MaxDepth_Check->setText(GetText(397) + (imperial ? QStringLiteral(" (FT)") : QStringLiteral(" (M)")));
    SAC_Check->setText(GetText(632) + (imperial ? QStringLiteral(" (CU FT/Min)") : QStringLiteral(" (L/Min)")));
    Temp_Check->setText(GetText(407) + (imperial ? QStringLiteral(" (F)") : QStringLiteral(" (C)")));
}

void QueriesFrm::SetDateFormats() {
    // The pickers show dates in the order of the unit system in force.
    const QString format = Globals::UnitFlag == 1 ? QStringLiteral("MM/dd/yyyy") : QStringLiteral("dd/MM/yyyy");
    fromDatelst->setDisplayFormat(format);
    toDatelst->setDisplayFormat(format);
}

// Mode is 0 for the source of all dives, 1 for manual and 2 for DAN_Check, as ClearInfo takes it.
// Unticking a source changes no other box but still drops the stored statement.
void QueriesFrm::SourceClicked(QCheckBox* box, int mode) {
    MDI_Module::NavState& nav = MDI_Module::Nav();
    if (Ticked(box)) ClearInfo(mode);
    // A source ticked or unticked leaves no complete statement behind: no query until
    // the next Run (Apply is disabled with it).
    nav.QuerySQL = {};
    Cmd->SetEnabled(QStringLiteral("Apply"), false);
}

// Ticking reads a name list afresh, so that names added to the log in the meantime appear.
// Unticking merely disables the controls: typed bounds and the chosen name stay in them, and
// All_Check is not ticked again.
void QueriesFrm::CriterionClicked(QCheckBox* box, const QList<QWidget*>& controls, void (QueriesFrm::*fill)()) {
    const bool on = Ticked(box);
    if (on) {
        All_Check->setChecked(false);
        if (fill) (this->*fill)();
        if (box == Date_Check) SetDateFormats();
    }
    for (QWidget* w : controls) w->setEnabled(on);
}

// Makes one source the ticked one: 0 for all dives, 1 for manual, another value for DAN_Check.
// With 0 the criteria are switched off as well; the other two return before that, so criteria can
// narrow them. Typed bounds are disabled, not erased.
void QueriesFrm::ClearInfo(int mode) {
    Cmd->SetEnabled(QStringLiteral("Apply"), false);
    All_Check->setChecked(mode == 0);
    Manual_Check->setChecked(mode == 1);
    DAN_Check->setChecked(mode != 0 && mode != 1);
    PDC_Check->setChecked(false);
    PDCList->setEnabled(false);
    if (mode != 0) return;
    DiveMode_Check->setChecked(false);
    Frame1->setEnabled(false);
    Status_Check->setChecked(false);
    Frame2->setEnabled(false);
    NDL_Check->setChecked(false);
    Frame3->setEnabled(false);
    Date_Check->setChecked(false);
    fromDatelst->setEnabled(false);
    toDatelst->setEnabled(false);
    for (auto [box, from, to] : {std::tuple{MaxDepth_Check, fromDepthTxt, toDepthTxt},
                                 std::tuple{Time_Check, fromTimeTxt, toTimeTxt},
                                 std::tuple{Temp_Check, fromTempTxt, toTempTxt},
                                 std::tuple{SAC_Check, fromSACTxt, toSACTxt}}) {
        box->setChecked(false);
        from->setEnabled(false);
        to->setEnabled(false);
    }
    // An exclusive group does not let its checked button be unchecked, so the rule is lifted while
    // the nine are cleared and put back afterwards.
    extremes_->setExclusive(false);
    for (QAbstractButton* b : extremes_->buttons()) b->setChecked(false);
    extremes_->setExclusive(true);
    for (auto [box, list] : {std::pair{Buddy_Check, BuddyList}, std::pair{Captain_Check, CaptainList},
                             std::pair{Crew_Check, CrewList}, std::pair{Location_Check, LocationList},
                             std::pair{Type_Check, TypeList}, std::pair{Site_Check, SiteList},
                             std::pair{Operator_Check, OperatorList}, std::pair{Gear_Check, GearList}}) {
        box->setChecked(false);
        list->setEnabled(false);
    }
}

void QueriesFrm::InitPDCList() {
    PDCList->clear();
    PDCList->addItems(kModels);
    PDCList->setCurrentIndex(kModels.indexOf(QStringLiteral("TQ03")));
}

// Fills a list from the first field of the query's rows. With no rows it returns early and the
// list keeps what it held.
void QueriesFrm::FillList(QComboBox* list, const QString& sql) {
    const auto rs = Global_Functions::OpenLog().OpenRecordset(sql, db::RecordsetType::Snapshot);
    if (rs->IsEOF()) return;
    QStringList names;
    for (; !rs->IsEOF(); rs->MoveNext()) names << rs->Field(0).toString();
    list->setUpdatesEnabled(false);
    list->clear();
    list->addItems(names);
    // Adding names to an empty combo box selects the first one; -1 takes that away, so that a name
    // counts as chosen once the diver has picked it.
    list->setCurrentIndex(-1);
    list->setUpdatesEnabled(true);
}

// USERINFO holds captains, crew and buddies together; USERTYPE tells them apart, 2, 3 and 4 in
// that order.
void QueriesFrm::InitCaptainList() {
    FillList(CaptainList, QStringLiteral("SELECT NAME FROM USERINFO WHERE USERTYPE = 2 ORDER BY NAME"));
}
void QueriesFrm::InitBuddyList() {
    FillList(BuddyList, QStringLiteral("SELECT NAME FROM USERINFO WHERE USERTYPE = 4 ORDER BY NAME"));
}
void QueriesFrm::InitCrewList() {
    FillList(CrewList, QStringLiteral("SELECT NAME FROM USERINFO WHERE USERTYPE = 3 ORDER BY NAME"));
}
void QueriesFrm::InitLocationList() {
    FillList(LocationList, QStringLiteral("SELECT LOCATIONNAME FROM LOCATIONS ORDER BY LOCATIONNAME"));
}
void QueriesFrm::InitDiveSiteList() {
    FillList(SiteList, QStringLiteral("SELECT DIVESITE FROM DIVESITES ORDER BY DIVESITE"));
}
void QueriesFrm::InitDiveTypeList() {
    FillList(TypeList, QStringLiteral("SELECT TYPEDATA FROM DIVETYPEDATA ORDER BY TYPEDATA"));
}
// An operator's name stands in the dives themselves, so DISTINCT is needed to list it once. The
// condition leaves out the text NONE and also NULL, for which an SQL comparison is not true.
void QueriesFrm::InitOperatorList() {
    FillList(OperatorList, QStringLiteral("SELECT DISTINCT OPERATOR FROM DIVEDATA WHERE OPERATOR <> 'NONE' ORDER BY OPERATOR"));
}
void QueriesFrm::InitGearList() {
    FillList(GearList, QStringLiteral("SELECT DISTINCT NAME FROM GEARS WHERE NAME <> 'NONE' ORDER BY NAME"));
}

// Brings the view in line with the unit system in force, on opening and after a change: lists,
// date order, bounds, captions and last the rows of the stored query, whose texts carry units.
void QueriesFrm::InitUnit() {
    Guarded([this] {
        // A ticked name criterion keeps the name the diver chose when the refilled list
        // still holds it: a list that came back with no choice would drop the criterion
        // from the next Run without a word.
        auto refill = [this](QCheckBox* box, QComboBox* list, void (QueriesFrm::*fill)()) {
            if (!Ticked(box)) return;
            const QString chosen = list->currentText();
            (this->*fill)();
            if (!chosen.isEmpty()) list->setCurrentIndex(list->findText(chosen));
        };
        refill(Operator_Check, OperatorList, &QueriesFrm::InitOperatorList);
        refill(Location_Check, LocationList, &QueriesFrm::InitLocationList);
        refill(Site_Check, SiteList, &QueriesFrm::InitDiveSiteList);
        refill(Type_Check, TypeList, &QueriesFrm::InitDiveTypeList);
        refill(Gear_Check, GearList, &QueriesFrm::InitGearList);
        refill(Buddy_Check, BuddyList, &QueriesFrm::InitBuddyList);
        refill(Captain_Check, CaptainList, &QueriesFrm::InitCaptainList);
        refill(Crew_Check, CrewList, &QueriesFrm::InitCrewList);
        // The dates the diver chose stay: a date has no units, only its order changes.
        SetDateFormats();
        // The flag says which units the boxes are written in now. Comparing and then updating it
        // keeps a second call in the same units from converting the texts again.
        if (boundsUnitFlag_ != Globals::UnitFlag) {
            ConvertBounds(boundsUnitFlag_, Globals::UnitFlag);
            boundsUnitFlag_ = Globals::UnitFlag;
        }
        SetUnitCaptions();
        if (MDI_Module::Nav().QuerySQL.sql.isEmpty()) return;
        ListStoredQuery(false);
    });
}

namespace {

// A bound in stored (imperial) units shown in the display units of unitFlag, with as
// many decimals as the quantity's boxes are read with.
QString BoundText(double stored, char quantity, int unitFlag) {
    const bool imperial = unitFlag == 1;
    double shown = stored;
    int decimals = 1;
    // The stored bound is in feet for a depth and in cubic feet a minute for air: 100 feet become
    // 30.48 metres and 0.5 cubic feet 14.158 litres, shown with one decimal as 30.5 and 14.2.
    switch (quantity) {
    case 'd':
        if (!imperial) shown = stored * 0.3048;
        break;
    case 'c':
        shown = Global_Functions::ShownTemperature(stored, unitFlag, decimals);
        break;
    default:   // air consumption: cubic feet or litres a minute
        if (!imperial) shown = stored * 28.31684;
        decimals = imperial ? 3 : 1;
        break;
    }
    // Trailing zeros and a bare point are cut: 30.0 becomes 30. The test for a point protects a
    // whole number such as 100. This has to precede the decimal sign of the language, since the
    // cutting looks for a point.
    QString text = QString::number(shown, 'f', decimals);
    while (text.contains(u'.') && (text.endsWith(u'0') || text.endsWith(u'.'))) text.chop(1);
    // A small negative value such as -0.04 prints as -0.0, which the cutting leaves as -0.
    if (text == QLatin1String("-0")) text = QStringLiteral("0");
    // As typed: with the decimal sign of the program's language.
    return text.replace(u'.', Global_Functions::DecimalSign());
}

}  // namespace

// Rewrites the range boxes in the new units without piling up rounding. For a converted box,
// converted_ keeps the text typed, its units, the exact stored value and the text now shown. A
// typed 100 feet shows as 30.5 metres while 100 stays stored; switching back puts the typed 100 in
// again, where converting 30.5 would give 100.1. The time bounds are left out because they read
// the same in both systems.
void QueriesFrm::ConvertBounds(int fromUnitFlag, int toUnitFlag) {
    for (auto [box, quantity] : {std::pair{fromDepthTxt, 'd'}, std::pair{toDepthTxt, 'd'},
                                 std::pair{fromTempTxt, 'c'}, std::pair{toTempTxt, 'c'},
                                 std::pair{fromSACTxt, 's'}, std::pair{toSACTxt, 's'}}) {
        const QString text = box->text();
        auto it = converted_.find(box);
        // The entry counts as long as the box still holds the text written here. Another text
        // cancels it before the test for digits, so an emptied box leaves no entry behind either.
        if (it != converted_.end() && it->second.shown != text) {
            // Typed over since the last switch: the new text is the diver's own.
            converted_.erase(it);
            it = converted_.end();
        }
        // An empty box, or one holding no number, has nothing to convert.
        if (std::none_of(text.begin(), text.end(), [](QChar ch) { return ch.isDigit(); })) continue;
        // First switch since the text was typed: the text is read in its own units and remembered
        // with its exact value. A later switch starts from that entry, not from the rounded text.
        if (it == converted_.end())
            it = converted_
                     .emplace(box, ConvertedBound{text, fromUnitFlag,
                                                  queries::StoredBound(text, quantity, fromUnitFlag), QString()})
                     .first;
        const ConvertedBound& bound = it->second;
        if (bound.typedUnitFlag == toUnitFlag) {
            // Back in the units of typing. The text is copied to the box before the entry is
            // erased, because bound refers into that entry.
            box->setText(bound.typed);
            converted_.erase(it);
        } else {
            it->second.shown = BoundText(bound.stored, quantity, toUnitFlag);
            box->setText(it->second.shown);
        }
    }
}

// Gives the value behind a converted text, so that 30.5 shown for 100 feet is searched as 100.
// Without an entry, or after the diver has typed over it, there is none and the bound's text is
// what counts.
std::optional<double> QueriesFrm::ExactBound(const QLineEdit* box) const {
    const auto it = converted_.find(box);
    if (it == converted_.end() || it->second.shown != box->text()) return std::nullopt;
    return it->second.stored;
}

// Copies the state of the widgets and judges nothing: a criterion goes with its tick, and the text
// of an unticked one goes along too.
queries::QueryChoices QueriesFrm::Choices() const {
    queries::QueryChoices c;
    c.unitFlag = Globals::UnitFlag;
    c.all = Ticked(All_Check);
    c.manual = Ticked(Manual_Check);
    c.dl7 = Ticked(DAN_Check);
    c.model = Ticked(PDC_Check);
    c.modelName = PDCList->currentText();
    c.diveModeOn = Ticked(DiveMode_Check);
    c.diveMode = Air_Opt->isChecked()      ? queries::DiveMode::Air
                 : Nitrox_Opt->isChecked() ? queries::DiveMode::Nitrox
                 : Gauge_Opt->isChecked()  ? queries::DiveMode::Gauge
                 : Free_Opt->isChecked()   ? queries::DiveMode::Free
                 : Normal_Opt->isChecked() ? queries::DiveMode::Normal
                                           : queries::DiveMode::None;
    c.statusOn = Ticked(Status_Check);
    c.status = NoDeco_Opt->isChecked() ? queries::DiveStatus::NoDeco
               : Deco_Opt->isChecked() ? queries::DiveStatus::Deco
               : Viol_Opt->isChecked() ? queries::DiveStatus::Violation
                                       : queries::DiveStatus::None;
    c.algorithmOn = Ticked(NDL_Check);
    c.algorithm = KLOM_Opt->isChecked() ? queries::Algorithm::Klom
                  : RQ_Opt->isChecked() ? queries::Algorithm::Rq
                                        : queries::Algorithm::None;
    c.dateOn = Ticked(Date_Check);
    c.fromDate = fromDatelst->date();
    c.toDate = toDatelst->date();
    c.depth = {Ticked(MaxDepth_Check), fromDepthTxt->text(), toDepthTxt->text(), ExactBound(fromDepthTxt),
               ExactBound(toDepthTxt)};
    c.time = {Ticked(Time_Check), fromTimeTxt->text(), toTimeTxt->text()};
    c.temperature = {Ticked(Temp_Check), fromTempTxt->text(), toTempTxt->text(), ExactBound(fromTempTxt),
                     ExactBound(toTempTxt)};
    c.sac = {Ticked(SAC_Check), fromSACTxt->text(), toSACTxt->text(), ExactBound(fromSACTxt), ExactBound(toSACTxt)};
    c.buddy = {Ticked(Buddy_Check), BuddyList->currentText()};
    c.crew = {Ticked(Crew_Check), CrewList->currentText()};
    c.captain = {Ticked(Captain_Check), CaptainList->currentText()};
    c.operatorName = {Ticked(Operator_Check), OperatorList->currentText()};
    c.location = {Ticked(Location_Check), LocationList->currentText()};
    c.site = {Ticked(Site_Check), SiteList->currentText()};
    c.diveType = {Ticked(Type_Check), TypeList->currentText()};
    c.gear = {Ticked(Gear_Check), GearList->currentText()};
    const QRadioButton* opts[9] = {Deepest_Opt, Longest_Opt, Shortest_Opt, Warmest_Opt, Coldest_Opt,
                                   BestV_Opt,   WorstV_Opt,  LowestSAC_Opt, HighestSAC_Opt};
    // Button 0 gives Extreme 1 and button 8 gives 9. With no button checked the field keeps its
    // initial value.
    for (int i = 0; i < 9; ++i)
        if (opts[i]->isChecked()) c.extreme = static_cast<queries::Extreme>(i + 1);
    return c;
}

void QueriesFrm::Cmd_ItemClick(const QString& key) {
    if (key == QLatin1String("Apply"))
        ApplyResultToDivesListing();
    else if (key == QLatin1String("Run"))
        Run();
}

void QueriesFrm::ResetResult() {
    NewGridModel->Clear();
    NewGrid->setEnabled(false);
    Cmd->SetCaption(QStringLiteral("Msg"), QString());
    Cmd->SetEnabled(QStringLiteral("Apply"), false);
}

// Empties the result, refuses bad bounds, builds the statement, then lists it. An early return
// therefore leaves an empty grid with Apply disabled, not the rows of an earlier search.
void QueriesFrm::Run() {
    ResetResult();
    // A bound that is no number is refused before any query runs.
    for (QLineEdit* box : {fromDepthTxt, toDepthTxt, fromTimeTxt, toTimeTxt, fromTempTxt, toTempTxt, fromSACTxt,
                           toSACTxt}) {
        if (!Global_Functions::ReadTypedNumber(box->text()).refused()) continue;
        CustomMsg_Function::ShowMessage(Global_Functions::RefusedNumberText(box->text()), 48, GetText(605));
        box->setFocus();
        box->selectAll();
        return;
    }
    MDI_Module::NavState& nav = MDI_Module::Nav();
    // Cleared before the builder runs, so that a search that gives no statement or throws leaves
    // nothing for Apply or InitUnit to use.
    nav.QuerySQL = {};
    // The builder can leave the consumption figures to be set from the dives found;
    // ListStoredQuery then does that with the rows it opens.
    bool sacLeft = false;
    const auto statement = queries::RunQueryBuilder(Global_Functions::OpenLog(), Choices(), &sacLeft);
    if (!statement) return;
    nav.QuerySQL = *statement;
    ListStoredQuery(true, sacLeft);
}

// Lists QuerySQL as it stands and says whether rows were found. After a Run, emptyGridFirst is
// true and a result of none leaves Msg blank; InitUnit passes false, and Msg then shows the count
// even when it is 0.
bool QueriesFrm::ListStoredQuery(bool emptyGridFirst, bool setSac) {
    const MDI_Module::SqlStatement& q = MDI_Module::Nav().QuerySQL;
    // The recordset holds the rows (of one table: only their keys, the fields read a
    // block at a time as they are asked for); the grid's texts are made as rows are
    // shown (the unit system cannot change meanwhile: a change lists the rows again).
    std::shared_ptr<db::Recordset> rs =
        Global_Functions::OpenLog().OpenRecordset(queries::ListingSql(q.sql), db::RecordsetType::Dynaset, q.params);
    // Each row shown shows every field read.
    rs->ReadWholeRows();
    const int count = rs->RecordCount();
    if (setSac) {
        // The rows listed are the query's dives, their rowids already read: a few of the
        // log's dives are looked up by rowid; for many of them one pass over the dives
        // by the query's condition costs less than looking each up.
        db::Database& log = Global_Functions::OpenLog();
        const std::vector<qint64>* ids = rs->Rowids();
        // The dives are looked up by rowid when they are at most an eighth of the log: of 4000
        // dives, 500 listed give 4000 and qualify, 501 give 4008 and do not. When there are no
        // rowids, the builder goes over the dives instead.
        if (ids && qint64(ids->size()) * 8 <= log.Scalar(QStringLiteral("SELECT COUNT(*) FROM DIVEDATA")).toLongLong())
            queries::SetSacFromListed(log, *ids);
        else
            queries::RunQueryBuilder(log, Choices());
    }
    if (!emptyGridFirst || count > 0)
        Cmd->SetCaption(QStringLiteral("Msg"), GetText(720) + u' ' + QString::number(count));
    if (count == 0) return false;
    NewGrid->setEnabled(true);
    // The row function is kept by the model and runs after this method has returned, so it holds
    // the recordset and the name cache by shared pointer.
    auto names = std::make_shared<queries::NameCache>();
    NewGridModel->Fill(count, [rs, names](int row) {
        // Rows are asked for while the grid paints, outside Guarded, so a failed read is caught
        // here; its row stays blank.
        try {
            rs->SetAbsolutePosition(row);
            return queries::ResultFields(*rs, *names);
        } catch (const db::DbError&) {
            return QStringList();
        }
    });
    Cmd->SetEnabled(QStringLiteral("Apply"), true);
    return true;
}

void QueriesFrm::ApplyResultToDivesListing() {
    MDI_Module::NavState& nav = MDI_Module::Nav();
    // Only a complete statement of a Run becomes the dive list.
    if (nav.QuerySQL.sql.isEmpty()) return;
    nav.DiveListSQL = nav.QuerySQL;
    MDI_Module::OpenDivesCursor();
}

// Turns a row into its dive through the hidden key column. A row left blank by a failed read has
// no number there and is ignored, as is row -1. The dive must be current before the switch to its
// view is asked for.
void QueriesFrm::NewGrid_RowClick(int row) {
    if (row < 0 || row >= NewGridModel->rowCount()) return;
    bool ok = false;
    const int diveId = NewGridModel->Text(row, queries::kRowKeyField).toInt(&ok);
    if (!ok || diveId < 1) return;
    if (!queries::MakeDiveCurrent(diveId)) return;
    queries::ShowDiveViewLater();
}
