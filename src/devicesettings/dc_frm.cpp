/*
 * Builds and runs the form that shows one stored settings row of a dive computer and collects the
 * user's changes for the save. The row and the widgets never talk directly: a loaded row fills
 * state_, ShowState paints the widgets from it, and clicks are read back into it before a rule or
 * the save runs. Rules work on state_.entries and a ControlDisplay, so after each rule the boxes
 * are painted again and the display applied. The widgets must exist before captions are set, and
 * captions are set before a row is chosen on activation.
 */
#include "devicesettings/dc_frm.h"

#include "common/dates_times.h"
#include "common/globals.h"
#include "common/message_box.h"
#include "common/model_tables.h"
#include "common/program_locale.h"
#include "common/texts.h"
#include "devicesettings/firmware_check.h"
#include "devicesettings/switch_pairs.h"
#include "logstore/log_store.h"
#include "navigation/dive_tools.h"
#include "navigation/nav_state.h"
#include "navigation/view_guard.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QDateTime>
#include <QEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QRadioButton>
#include <QRegularExpressionValidator>
#include <QScrollArea>
#include <QSpinBox>
#include <QTabWidget>
#include <QVBoxLayout>

using Global_Functions::GetText;

namespace devicesettings {

namespace {

constexpr const char* kPairs[] = {"Hour_Opt",     "Unit_Opt",      "Audible_Opt",    "FDW_Audible_Opt", "FO2_Opt",
                                  "Receiver_Opt", "Gauge_Opt",     "Conserve_Opt",   "Water_Opt",       "DeepStop_Opt",
                                  "EDTALARM_Opt", "Depth1_Opt",    "Depth2_Opt",     "Depth3_Opt",      "GaugeTimer_Opt",
                                  "NDC_Opt",      "Date_Opt",      "HomeAway_Opt",   "DualTime_Opt",    "Tank1_Opt",
                                  "Tank2_Opt",    "Tank3_Opt",     "Tank4_Opt",      "BUD1_Opt",        "BUD2_Opt",
                                  "BUD3_Opt",     "TMT2_Opt",      "TMT3_Opt",       "TMT4_Opt",        "TMT23USE_Opt"};

// Builds object names such as "EDTOpt_0" or "DeepStop_Opt_1". Apply finds widgets by exactly these
// names, so a change to the scheme here silently disconnects the display rules from their
// controls.
QString Indexed(const char* name, int i) { return QString::fromLatin1(name) + u'_' + QString::number(i); }

// Replaces the entries of a list and its selection with signals muted. A selection at or past the
// end becomes -1, which shows no entry: with 3 entries, selected 3 gives -1, and an empty list
// gives -1 for selected 0.
void Fill(QComboBox* list, const ValueList& values) {
    const QSignalBlocker block(list);
    list->clear();
    list->addItems(values.entries);
    list->setCurrentIndex(values.selected < list->count() ? values.selected : -1);
}

QString Upper(int n) { return Global_Functions::UpperText(GetText(n)); }

bool In(std::int32_t m, std::initializer_list<int> models) {
    return std::find(models.begin(), models.end(), m) != models.end();
}

}  // namespace

// Build comes before the callback is set, because OnRowLoaded writes to widgets that Build
// creates.
DCFrm::DCFrm(QWidget* parent) : navigation::ViewForm(parent) {
    setObjectName(QStringLiteral("DCFrm"));
    setAutoFillBackground(true);
    Build();
    choice_.OnRowLoaded = [this] { OnRowLoaded(); };
}

DCFrm::~DCFrm() {
    // Leaving the view: the serial shown is the one remembered, the firmware tools go.
    logstore::LogStore::Instance().RegLastModelSN = Globals::CurrentSerialNo;
    // The frame pointer can be null, for instance when the form goes without a main window around
    // it, so the tools are hidden only when there is one.
    if (auto* frame = navigation::FrameHost::Current()) {
        for (const char* key : {"CheckFirmware", "bar1", "bar2"}) frame->SetToolVisible(QString::fromLatin1(key), false);
    }
}

QString DCFrm::Caption() const { return GetText(198); }

void DCFrm::ReloadCaptions() {
    // As a close and a new entry: the device shown is the one the new view picks.
    logstore::LogStore::Instance().RegLastModelSN = Globals::CurrentSerialNo;
    // Runs the full activation rather than just the texts, so choice_ starts afresh from the
    // serial stored above and the controls are painted again from state_.
    Form_Activate();
}

// Looks up a box by pair name, with i being 0 or 1; the index is not checked. An unknown pair
// gives null, which PairClicked tests for, while the caption code uses the result at once and so
// depends on pairRow having registered the name.
QCheckBox* DCFrm::Box(const QString& pair, int i) const {
    const auto it = pairs_.find(pair);
    return it == pairs_.end() ? nullptr : it->second[i];
}

// --- Building the controls ---------------------------------------------------------------

void DCFrm::Build() {
    // The number is the label's key everywhere: in the array, in the object name the display rules
    // use, and in the caption code. Each number is created once; a second label with the same
    // number would leave the first without a caption.
    auto label = [this](int i, QWidget* parent) {
        auto* l = new QLabel(parent);
        l->setObjectName(Indexed("OsenXPLabel2", i));
        OsenXPLabel2[i] = l;
        return l;
    };
    auto combo = [](const QString& name, QWidget* parent) {
        auto* c = new QComboBox(parent);
        c->setObjectName(name);
        c->setMinimumWidth(90);
        return c;
    };
    // Makes the two boxes of a pair and registers them in pairs_, which PutPairs and TakePairs
    // walk. The signal used is clicked, which Qt sends for user actions and not for setChecked, so
    // painting the boxes from state_ does not run PairClicked.
    auto pairRow = [this](const char* name, QWidget* parent) {
        auto* w = new QWidget(parent);
        auto* h = new QHBoxLayout(w);
        h->setContentsMargins(0, 0, 0, 0);
        std::array<QCheckBox*, 2> boxes{};
        for (int i = 0; i < 2; ++i) {
            boxes[i] = new QCheckBox(w);
            boxes[i]->setObjectName(Indexed(name, i));
            h->addWidget(boxes[i]);
            const QString pair = QString::fromLatin1(name);
            connect(boxes[i], &QCheckBox::clicked, this,
                    [this, pair, i] { Guarded(this, [&] { PairClicked(pair, i); }); });
        }
        h->addStretch(1);
        pairs_[QString::fromLatin1(name)] = boxes;
        return w;
    };

    auto* outer = new QVBoxLayout(this);
    Label1 = new QLabel(this);
    Label1->setObjectName(QStringLiteral("Label1"));
    QFont f = Label1->font();
    f.setBold(true);
    f.setPointSizeF(f.pointSizeF() * 1.3);
    Label1->setFont(f);
    outer->addWidget(Label1);

    auto* top = new QGridLayout;
    top->addWidget(label(0, this), 0, 0);
    Model_Combo = combo(QStringLiteral("Model_Combo"), this);
    top->addWidget(Model_Combo, 0, 1);
    top->addWidget(label(1, this), 1, 0);
    Serial_Combo = combo(QStringLiteral("Serial_Combo"), this);
    top->addWidget(Serial_Combo, 1, 1);
    top->addWidget(label(6, this), 2, 0);
    FirmWareTxt = new QLineEdit(this);
    FirmWareTxt->setObjectName(QStringLiteral("FirmWareTxt"));
    FirmWareTxt->setReadOnly(true);
    top->addWidget(FirmWareTxt, 2, 1);
    DCPic = new QLabel(this);
    DCPic->setObjectName(QStringLiteral("DCPic"));
    DCPic->setMaximumSize(160, 160);
    DCPic->setScaledContents(true);
    top->addWidget(DCPic, 0, 2, 3, 1);
    top->setColumnStretch(3, 1);
    outer->addLayout(top);
    // The activated signal comes from the user only, so the setCurrentIndex calls in ShowState do
    // not lead back here. ShowState is called in addition to the row callback so that the serial
    // list and the picture follow the model even when no row was loaded.
    connect(Model_Combo, qOverload<int>(&QComboBox::activated), this, [this](int) {
        Guarded(this, [&] { choice_.ModelChosen(Model_Combo->currentText()); ShowState(); });
    });
    // Has no ShowState of its own: the view is repainted when choice_ reports a loaded row through
    // OnRowLoaded.
    connect(Serial_Combo, qOverload<int>(&QComboBox::activated), this, [this](int) {
        Guarded(this, [&] { choice_.SerialChosen(Serial_Combo->currentText()); });
    });

    SmartTab1 = new QTabWidget(this);
    SmartTab1->setObjectName(QStringLiteral("SmartTab1"));
    outer->addWidget(SmartTab1, 1);

    // Tab 1: the clock.
    auto* clock = new QWidget;
    auto* cg = new QGridLayout(clock);
    int r = 0;
    cg->addWidget(label(2, clock), r, 0);
    cg->addWidget(pairRow("Hour_Opt", clock), r++, 1);
    cg->addWidget(label(39, clock), r, 0);
    cg->addWidget(pairRow("Date_Opt", clock), r++, 1);
    cg->addWidget(label(43, clock), r, 0);
    cg->addWidget(pairRow("HomeAway_Opt", clock), r++, 1);
    cg->addWidget(label(40, clock), r, 0);
    ALTTime_Opt = new QSpinBox(clock);
    ALTTime_Opt->setObjectName(QStringLiteral("ALTTime_Opt"));
    cg->addWidget(ALTTime_Opt, r++, 1);
    cg->addWidget(label(44, clock), r, 0);
    cg->addWidget(pairRow("DualTime_Opt", clock), r++, 1);
    Check1 = new QCheckBox(clock);
    Check1->setObjectName(QStringLiteral("Check1"));
    cg->addWidget(Check1, r++, 0, 1, 2);
    cg->addWidget(label(32, clock), r, 0);
    DateSel = new QDateEdit(clock);
    DateSel->setObjectName(QStringLiteral("DateSel"));
    DateSel->setCalendarPopup(true);
    cg->addWidget(DateSel, r++, 1);
    cg->addWidget(label(13, clock), r, 0);
    auto* timeRow = new QWidget(clock);
    auto* th = new QHBoxLayout(timeRow);
    th->setContentsMargins(0, 0, 0, 0);
    TimeTxt = new QLineEdit(timeRow);
    TimeTxt->setObjectName(QStringLiteral("TimeTxt"));
    // Two digits, a colon and two digits, with "_" for each place not yet typed. The readers use
    // displayText because it keeps those blanks, while text() would drop them and make a
    // half-typed time look shorter.
    TimeTxt->setInputMask(QStringLiteral("99:99;_"));
    TimeTxt->setMaximumWidth(70);
    // The filter sees the focus leave even when the mask is only partly filled; in that state a
    // QLineEdit does not send editingFinished, so that signal would miss the entries that most
    // need the check.
    TimeTxt->installEventFilter(this);
    AMPM_Opt = new QLineEdit(timeRow);
    AMPM_Opt->setObjectName(QStringLiteral("AMPM_Opt"));
    AMPM_Opt->setReadOnly(true);
    AMPM_Opt->setMaximumWidth(40);
    AMPMSpin = new QSpinBox(timeRow);
    AMPMSpin->setObjectName(QStringLiteral("AMPMSpin"));
    // Two values only, 0 for AM and 1 for PM. Wrapping makes either arrow toggle them: up from 1
    // goes to 0, down from 0 goes to 1.
    AMPMSpin->setRange(0, 1);
    AMPMSpin->setWrapping(true);
    AMPMSpin->setButtonSymbols(QAbstractSpinBox::UpDownArrows);
    // As narrow as its arrows and the digit between them allow: narrower cuts the digit.
    AMPMSpin->setFixedWidth(AMPMSpin->minimumSizeHint().width());
    th->addWidget(TimeTxt);
    th->addWidget(AMPM_Opt);
    th->addWidget(AMPMSpin);
    th->addStretch(1);
    cg->addWidget(timeRow, r++, 1);
    Time_Opt = new QCheckBox(clock);
    Time_Opt->setObjectName(QStringLiteral("Time_Opt"));
    cg->addWidget(Time_Opt, r++, 0, 1, 2);
    cg->setRowStretch(r, 1);
    cg->setColumnStretch(2, 1);
    SmartTab1->addTab(clock, QString());
    connect(Check1, &QCheckBox::clicked, this, [this] { Guarded(this, [&] { Check1_Click(); }); });
    connect(Time_Opt, &QCheckBox::clicked, this, [this] { Guarded(this, [&] { Time_Opt_Click(); }); });
    // Unlike the clicked and activated connections, valueChanged also fires when code sets a new
    // value, so the AM/PM text follows the resets in Time_Opt_Click and PairClicked. Setting the
    // value it already has sends nothing.
    connect(AMPMSpin, qOverload<int>(&QSpinBox::valueChanged), this,
            [this](int) { Guarded(this, [&] { AMPMSpin_Change(); }); });

    // Tab 2: the alarms, with the dive alarms and the free-dive alarms.
    SmartTab2 = new QTabWidget;
    SmartTab2->setObjectName(QStringLiteral("SmartTab2"));
    SmartTab1->addTab(SmartTab2, QString());
    auto* alarms = new QWidget;
    auto* ag = new QGridLayout(alarms);
    r = 0;
    ag->addWidget(label(3, alarms), r, 0);
    ag->addWidget(pairRow("Audible_Opt", alarms), r++, 1);
    ag->addWidget(label(18, alarms), r, 0);
    MaxDepthOpt = combo(QStringLiteral("MaxDepthOpt"), alarms);
    ag->addWidget(MaxDepthOpt, r++, 1);
    ag->addWidget(label(19, alarms), r, 0);
    auto* edtRow = new QWidget(alarms);
    auto* eh = new QHBoxLayout(edtRow);
    eh->setContentsMargins(0, 0, 0, 0);
    // The second list and the colon label 47 between the two belong together: ShowLists shows or
    // hides both by minutesShown, leaving the first list alone in the row.
    for (int i = 0; i < 2; ++i) {
        EDTOpt[i] = combo(Indexed("EDTOpt", i), edtRow);
        EDTOpt[i]->setMinimumWidth(60);
        eh->addWidget(EDTOpt[i]);
        if (i == 0) eh->addWidget(label(47, edtRow));
    }
    eh->addStretch(1);
    ag->addWidget(edtRow, r++, 1);
    ag->addWidget(label(29, alarms), r, 0);
    auto* dtrRow = new QWidget(alarms);
    auto* dh = new QHBoxLayout(dtrRow);
    dh->setContentsMargins(0, 0, 0, 0);
    DTROpt = combo(QStringLiteral("DTROpt"), dtrRow);
    dh->addWidget(DTROpt);
    dh->addWidget(label(31, dtrRow));
    dh->addStretch(1);
    ag->addWidget(dtrRow, r++, 1);
    ag->addWidget(label(25, alarms), r, 0);
    NiBGOpt = combo(QStringLiteral("NiBGOpt"), alarms);
    ag->addWidget(NiBGOpt, r++, 1);
    ag->addWidget(label(21, alarms), r, 0);
    TurnPSIOpt = combo(QStringLiteral("TurnPSIOpt"), alarms);
    ag->addWidget(TurnPSIOpt, r++, 1);
    ag->addWidget(label(22, alarms), r, 0);
    EndPSIOpt = combo(QStringLiteral("EndPSIOpt"), alarms);
    ag->addWidget(EndPSIOpt, r++, 1);
    ag->addWidget(label(20, alarms), r, 0);
    MaxPO2Opt = combo(QStringLiteral("MaxPO2Opt"), alarms);
    ag->addWidget(MaxPO2Opt, r++, 1);
    ag->addWidget(label(48, alarms), r, 0);
    MaxPO2GAS2Opt = combo(QStringLiteral("MaxPO2GAS2Opt"), alarms);
    ag->addWidget(MaxPO2GAS2Opt, r++, 1);
    ag->addWidget(label(49, alarms), r, 0);
    MaxPO2GAS3Opt = combo(QStringLiteral("MaxPO2GAS3Opt"), alarms);
    ag->addWidget(MaxPO2GAS3Opt, r++, 1);
    ag->addWidget(label(11, alarms), r, 0);
    ATROpt = combo(QStringLiteral("ATROpt"), alarms);
    ag->addWidget(ATROpt, r++, 1);
    ag->setRowStretch(r, 1);
    ag->setColumnStretch(2, 1);
    SmartTab2->addTab(alarms, QString());

    auto* free = new QGroupBox(QStringLiteral("Alarm (Free Dive)"));
    free->setObjectName(QStringLiteral("FreeDiveFrame"));
    auto* fg = new QGridLayout(free);
    r = 0;
    fg->addWidget(label(36, free), r, 0);
    fg->addWidget(pairRow("FDW_Audible_Opt", free), r++, 1);
    // The label numbers do not run in order: 12, 10 and 14 are the captions of depths 1, 2 and 3.
    // Load_DCFrm_Contents uses the same mapping, so the two must change together.
    const int depthLabels[3] = {12, 10, 14};
    const char* depthPairs[3] = {"Depth1_Opt", "Depth2_Opt", "Depth3_Opt"};
    for (int k = 0; k < 3; ++k) {
        fg->addWidget(label(depthLabels[k], free), r, 0);
        FreeMaxDepth[k] = combo(Indexed("FreeMaxDepth", k), free);
        fg->addWidget(FreeMaxDepth[k], r, 1);
        fg->addWidget(pairRow(depthPairs[k], free), r++, 2);
        connect(FreeMaxDepth[k], qOverload<int>(&QComboBox::activated), this,
                [this, k](int) { Guarded(this, [&] { FreeMaxDepth_Click(k); }); });
    }
    fg->addWidget(label(33, free), r, 0);
    fg->addWidget(pairRow("EDTALARM_Opt", free), r++, 1);
    fg->addWidget(label(45, free), r, 0);
    fg->addWidget(pairRow("NDC_Opt", free), r++, 1);
    fg->addWidget(label(26, free), r, 0);
    FDW_EDT_Opt = combo(QStringLiteral("FDW_EDT_Opt"), free);
    fg->addWidget(FDW_EDT_Opt, r++, 1);
    fg->addWidget(label(27, free), r, 0);
    FDW_SRT_Opt = combo(QStringLiteral("FDW_SRT_Opt"), free);
    fg->addWidget(FDW_SRT_Opt, r++, 1);
    fg->addWidget(label(28, free), r, 0);
    FDW_RDI_Opt = combo(QStringLiteral("FDW_RDI_Opt"), free);
    fg->addWidget(FDW_RDI_Opt, r++, 1);
    fg->setRowStretch(r, 1);
    fg->setColumnStretch(3, 1);
    SmartTab2->addTab(free, QString());

    // Tab 3: the other switches and lists, the transmitters and the screens.
    auto* utilities = new QGroupBox(QStringLiteral("Utilities"));
    utilities->setObjectName(QStringLiteral("UtilitiesFrame"));
    auto* ug = new QGridLayout(utilities);
    r = 0;
    // Each entry ties a caption's label number to its switch pair, and the order here is the order
    // of the rows on the page.
    const std::pair<int, const char*> rows[] = {{9, "Water_Opt"},     {5, "Unit_Opt"},   {7, "FO2_Opt"},
                                                {35, "Conserve_Opt"}, {38, "DeepStop_Opt"}, {8, "Gauge_Opt"},
                                                {46, "GaugeTimer_Opt"}, {4, "Receiver_Opt"}};
    for (const auto& [l, pair] : rows) {
        ug->addWidget(label(l, utilities), r, 0);
        ug->addWidget(pairRow(pair, utilities), r++, 1);
    }
    ug->addWidget(label(41, utilities), r, 0);
    NDLOpt = combo(QStringLiteral("NDLOpt"), utilities);
    ug->addWidget(NDLOpt, r++, 1);
    ug->addWidget(label(42, utilities), r, 0);
    SafetyStopOpt = combo(QStringLiteral("SafetyStopOpt"), utilities);
    ug->addWidget(SafetyStopOpt, r++, 1);
    ug->addWidget(label(15, utilities), r, 0);
    StopTimeOpt = combo(QStringLiteral("StopTimeOpt"), utilities);
    ug->addWidget(StopTimeOpt, r++, 1);
    ug->addWidget(label(16, utilities), r, 0);
    StopDepthOpt = combo(QStringLiteral("StopDepthOpt"), utilities);
    ug->addWidget(StopDepthOpt, r++, 1);
    ug->addWidget(label(23, utilities), r, 0);
    BackLiteOpt = combo(QStringLiteral("BackLiteOpt"), utilities);
    ug->addWidget(BackLiteOpt, r++, 1);
    ug->addWidget(label(24, utilities), r, 0);
    SampleRateOpt = combo(QStringLiteral("SampleRateOpt"), utilities);
    ug->addWidget(SampleRateOpt, r++, 1);
    ug->addWidget(label(17, utilities), r, 0);
    BLiteLevelOpt = combo(QStringLiteral("BLiteLevelOpt"), utilities);
    ug->addWidget(BLiteLevelOpt, r++, 1);
    ug->addWidget(label(37, utilities), r, 0);
    auto* bdsiRow = new QWidget(utilities);
    auto* bh = new QHBoxLayout(bdsiRow);
    bh->setContentsMargins(0, 0, 0, 0);
    for (int i = 0; i < 2; ++i) {
        fdw_BDSI_Opt[i] = combo(Indexed("fdw_BDSI_Opt", i), bdsiRow);
        bh->addWidget(fdw_BDSI_Opt[i]);
        if (i == 0) bh->addWidget(label(30, bdsiRow));
    }
    bh->addStretch(1);
    ug->addWidget(bdsiRow, r++, 1);
    // Transmitter slots: tank rows, buddy rows, use pairs.
    for (int n = 0; n < 4; ++n) {
        TMTLbl[n] = new QLabel(utilities);
        TMTLbl[n]->setObjectName(Indexed("TMTLbl", n));
        ug->addWidget(TMTLbl[n], r, 0);
        // The name is held in a temporary byte array that lives until the end of this statement.
        // That is long enough because pairRow copies it into QStrings before it returns; storing
        // the raw pointer would leave it dangling.
        ug->addWidget(pairRow(QStringLiteral("Tank%1_Opt").arg(n + 1).toLatin1().constData(), utilities), r, 1);
        IDLbl[n] = new QLabel(QStringLiteral("ID:"), utilities);
        IDLbl[n]->setObjectName(Indexed("IDLbl", n));
        ug->addWidget(IDLbl[n], r, 2);
        NewTIDTxt[n] = new QLineEdit(utilities);
        NewTIDTxt[n]->setObjectName(Indexed("NewTIDTxt", n));
        NewTIDTxt[n]->setMaxLength(6);
        // An empty box is accepted as well as one to six digits. The validator has the edit as its
        // parent, so it is deleted together with it.
        NewTIDTxt[n]->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]{0,6}")),
                                                                   NewTIDTxt[n]));
        ug->addWidget(NewTIDTxt[n], r, 3);
        if (n >= 1) {
            // Slots 2 to 4 take two grid rows: the tank with its use pair, then the buddy below.
            // Buddy numbers lag by two from n: at n = 1 the names are Tank2_Opt, TMT2_Opt and
            // BUD1_Opt, the last with index k = 0. Slot 1 has neither a use pair nor a buddy row.
            const int k = n - 1;
            ug->addWidget(pairRow(QStringLiteral("TMT%1_Opt").arg(n + 1).toLatin1().constData(), utilities), r, 4);
            ++r;
            BUDLbl[k] = new QLabel(utilities);
            BUDLbl[k]->setObjectName(Indexed("BUDLbl", k));
            ug->addWidget(BUDLbl[k], r, 0);
            ug->addWidget(pairRow(QStringLiteral("BUD%1_Opt").arg(k + 1).toLatin1().constData(), utilities), r, 1);
            BUDIDLbl[k] = new QLabel(QStringLiteral("ID:"), utilities);
            BUDIDLbl[k]->setObjectName(Indexed("BUDIDLbl", k));
            ug->addWidget(BUDIDLbl[k], r, 2);
            NewBUDTID[k] = new QLineEdit(utilities);
            NewBUDTID[k]->setObjectName(Indexed("NewBUDTID", k));
            NewBUDTID[k]->setMaxLength(6);
            NewBUDTID[k]->setValidator(new QRegularExpressionValidator(
                QRegularExpression(QStringLiteral("[0-9]{0,6}")), NewBUDTID[k]));
            ug->addWidget(NewBUDTID[k], r, 3);
        }
        ++r;
    }
    ug->addWidget(label(34, utilities), r, 0);
    ug->addWidget(pairRow("TMT23USE_Opt", utilities), r++, 1);
    ug->setRowStretch(r, 1);
    ug->setColumnStretch(5, 1);

    // The screens of the four-tank model, shown as the device holds them.
    auto* screens = new QGroupBox;
    screens->setObjectName(QStringLiteral("ScreensFrame"));
    auto* sv = new QVBoxLayout(screens);
    auto tabs = [&](const char* name, int count) {
        auto* t = new QTabWidget(screens);
        t->setObjectName(QString::fromLatin1(name));
        std::vector<QWidget*> pages;
        for (int i = 0; i < count; ++i) {
            auto* page = new QWidget;
            new QVBoxLayout(page);
            t->addTab(page, QString());
        }
        sv->addWidget(t);
        return t;
    };
    // The size of the array passed in decides how many buttons are made. All buttons of one call
    // share the page as parent, and Qt makes radio buttons with a common parent exclusive, so each
    // page acts as one group without a QButtonGroup.
    auto radios = [](QTabWidget* t, int tab, const char* name, auto& into) {
        QWidget* page = t->widget(tab);
        for (size_t i = 0; i < into.size(); ++i) {
            into[i] = new QRadioButton(page);
            into[i]->setObjectName(Indexed(name, int(i)));
            page->layout()->addWidget(into[i]);
        }
    };
    ShortcutTab = tabs("ShortcutTab", 3);
    radios(ShortcutTab, 0, "NormalShortCut_Opt", NormalShortCut_Opt);
    radios(ShortcutTab, 1, "GaugeShortCut_Opt", GaugeShortCut_Opt);
    radios(ShortcutTab, 2, "FreeShortCut_Opt", FreeShortCut_Opt);
    DiveMainTab = tabs("DiveMainTab", 3);
    radios(DiveMainTab, 0, "NormalDive_Opt", NormalDive_Opt);
    radios(DiveMainTab, 1, "GaugeDive_Opt", GaugeDive_Opt);
    radios(DiveMainTab, 2, "FreeDive_Opt", FreeDive_Opt);
    PreviewTab = tabs("PreviewTab", 2);
    for (int i = 0; i < 17; ++i) {
        NormalPreview_Opt[i] = new QCheckBox(PreviewTab->widget(0));
        NormalPreview_Opt[i]->setObjectName(Indexed("NormalPreview_Opt", i));
        PreviewTab->widget(0)->layout()->addWidget(NormalPreview_Opt[i]);
        connect(NormalPreview_Opt[i], &QCheckBox::clicked, this,
                [this, i] { Guarded(this, [&] { NormalPreview_Opt_Click(i); }); });
    }
    for (int i = 0; i < 10; ++i) {
        GaugePreview_Opt[i] = new QCheckBox(PreviewTab->widget(1));
        GaugePreview_Opt[i]->setObjectName(Indexed("GaugePreview_Opt", i));
        PreviewTab->widget(1)->layout()->addWidget(GaugePreview_Opt[i]);
    }
    for (int k = 0; k < 4; ++k) {
        InfoLbl[k] = new QLabel(screens);
        InfoLbl[k]->setObjectName(Indexed("InfoLbl", k));
        Info[k] = new QLineEdit(screens);
        Info[k]->setObjectName(Indexed("Info", k));
        auto* h = new QHBoxLayout;
        h->addWidget(InfoLbl[k]);
        h->addWidget(Info[k]);
        sv->addLayout(h);
    }
    InfoLbl[4] = new QLabel(screens);
    InfoLbl[4]->setObjectName(Indexed("InfoLbl", 4));
    InfoLbl[4]->setWordWrap(true);
    sv->addWidget(InfoLbl[4]);
    // The settings write does not carry these screens: they are shown, not edited.
    for (QWidget* w : screens->findChildren<QRadioButton*>()) w->setEnabled(false);
    for (QCheckBox* c : GaugePreview_Opt) c->setEnabled(false);
    for (QCheckBox* c : NormalPreview_Opt) c->setEnabled(false);
    for (QLineEdit* e : Info) e->setReadOnly(true);
    // Stays hidden until ShowScreens finds model 6871.
    screens->setVisible(false);

    auto* third = new QWidget;
    auto* tv = new QHBoxLayout(third);
    tv->addWidget(utilities);
    tv->addWidget(screens);
    auto* scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    scroll->setWidget(third);
    SmartTab1->addTab(scroll, QString());

    // Has to come after the third tab is added: findChildren reaches only descendants of the form,
    // and the lists on that page join the tree with the addTab call. The model and serial lists
    // are left out because they have handlers of their own. The free-dive depth lists get this
    // handler in addition to theirs, and ListChosen has no branch for them.
    for (QComboBox* list : findChildren<QComboBox*>()) {
        if (list == Model_Combo || list == Serial_Combo) continue;
        connect(list, qOverload<int>(&QComboBox::activated), this,
                [this, list](int) { Guarded(this, [&] { ListChosen(list); }); });
    }
}

// --- Activation ------------------------------------------------------------------------------

void DCFrm::Form_Activate() {
    // Marks the program busy for the whole rebuild; the flag is cleared on the last line, after
    // the view is painted and the clock group hidden.
    auto& nav = MDI_Module::Nav();
    nav.IsBusy = true;
    Globals::SetDCClock = false;
    Load_DCFrm_Contents();
    if (auto* frame = navigation::FrameHost::Current()) {
        frame->SetToolVisible(QStringLiteral("Units"), false);
        for (const char* key : {"CheckFirmware", "bar1", "bar2"}) frame->SetToolVisible(QString::fromLatin1(key), true);
    }
    MDI_Module::HideStatusBar();
    // Drops a model and slot count set by ForceModel before choice_ starts, so a row loaded inside
    // DC_InitDC is not shown by the rules of the forced model.
    modelOverride_ = 0;
    slotsOverride_ = -1;
    choice_.DC_InitDC();
    // Painted here even if the row callback already did so, because with no row loaded the
    // callback does not run and the model and serial lists would keep their old content.
    ShowState();
    DateSel->setDate(QDate::currentDate());
    TimeSettingsOFF();
    nav.IsBusy = false;
}

// Writes every fixed caption from the text table in the current language. It reads no row, so it
// can run before one is loaded; captions that depend on the model or unit are set in ShowLists.
// Two number ranges meet here: the first argument of lbl is the label number, the number inside
// colon or GetText is the text number.
void DCFrm::Load_DCFrm_Contents() {
    auto lbl = [this](int i, const QString& text) { OsenXPLabel2[i]->setText(text); };
    auto colon = [](int n) { return GetText(n) + u':'; };
    // The first text goes to box 0 and the second to box 1. The order matters, since the rules
    // take a ticked box 0 as "on".
    auto onOff = [this](const char* pair, int on, int off, bool upper = false) {
        Box(QString::fromLatin1(pair), 0)->setText(upper ? Upper(on) : GetText(on));
        Box(QString::fromLatin1(pair), 1)->setText(upper ? Upper(off) : GetText(off));
    };
    setWindowTitle(Caption());
    Label1->setText(Upper(198));
    lbl(0, colon(411));
    lbl(1, colon(523));
    lbl(6, colon(316));
    SmartTab1->setTabText(0, GetText(664));
    SmartTab1->setTabText(1, GetText(113));
    SmartTab1->setTabText(2, GetText(597));
    lbl(2, colon(344));
    Box(QStringLiteral("Hour_Opt"), 0)->setText(QStringLiteral("12"));
    Box(QStringLiteral("Hour_Opt"), 1)->setText(QStringLiteral("24"));
    lbl(39, colon(778));
    onOff("Date_Opt", 779, 780);
    lbl(43, colon(814));
    onOff("HomeAway_Opt", 815, 816);
    lbl(40, colon(781));
    lbl(44, colon(821));
    onOff("DualTime_Opt", 441, 439);
    Check1->setText(GetText(665));
    lbl(32, GetText(172) + QStringLiteral(":\t"));
    lbl(13, colon(666));
    Time_Opt->setText(GetText(595));
    AMPM_Opt->setText(QStringLiteral("AM"));
    SmartTab2->setTabText(0, GetText(626));
    SmartTab2->setTabText(1, GetText(323));
    if (auto* frame = findChild<QGroupBox*>(QStringLiteral("FreeDiveFrame")))
        frame->setTitle(GetText(113) + QStringLiteral(" (") + GetText(323) + QStringLiteral(")"));
    if (auto* frame = findChild<QGroupBox*>(QStringLiteral("UtilitiesFrame"))) frame->setTitle(GetText(597));
    lbl(3, colon(124));
    onOff("Audible_Opt", 441, 439);
    lbl(18, colon(397));
    lbl(29, colon(221));
    lbl(25, colon(668));
    lbl(21, colon(587));
    lbl(22, colon(249));
    lbl(20, colon(400));
    lbl(48, colon(874));
    lbl(49, colon(875));
    lbl(11, GetText(245) + QStringLiteral(" (Min):"));
    lbl(36, colon(124));
    onOff("FDW_Audible_Opt", 441, 439);
    lbl(12, GetText(397) + QStringLiteral(" 1:"));
    lbl(10, GetText(397) + QStringLiteral(" 2:"));
    lbl(14, GetText(397) + QStringLiteral(" 3:"));
    // These pairs share one on text and one off text, so one loop serves them all. A new on/off
    // pair needs its name added here or its boxes stay without text.
    for (const char* p : {"Depth1_Opt", "Depth2_Opt", "Depth3_Opt", "EDTALARM_Opt", "Water_Opt", "FO2_Opt",
                          "Conserve_Opt", "DeepStop_Opt", "Gauge_Opt", "Receiver_Opt", "Tank1_Opt", "Tank2_Opt",
                          "Tank3_Opt", "Tank4_Opt", "BUD1_Opt", "BUD2_Opt", "BUD3_Opt"})
        onOff(p, 441, 439);
    lbl(33, colon(669));
    lbl(45, colon(823));
    onOff("NDC_Opt", 800, 801, true);
    lbl(26, colon(753));
    lbl(27, colon(747));
    lbl(28, colon(748));
    lbl(9, colon(670));
    lbl(5, colon(589));
    onOff("Unit_Opt", 347, 405);
    lbl(7, colon(671));
    lbl(35, colon(146));
    lbl(38, colon(776));
    lbl(8, colon(672));
    lbl(46, colon(822));
    onOff("GaugeTimer_Opt", 800, 801, true);
    lbl(4, colon(490));
    lbl(41, colon(777));
    lbl(42, colon(810));
    // Label 16, the neighbour of this one, is not set here: its caption ends in the depth unit, so
    // ShowLists writes it. Label 19 is also left to ShowLists, because its wording depends on the
    // model.
    lbl(15, GetText(507) + QStringLiteral(" (Min):"));
    lbl(23, colon(126));
    lbl(24, colon(216));
    lbl(17, colon(673));
    lbl(37, colon(750));
    for (int n = 0; n < 4; ++n) TMTLbl[n]->setText(GetText(674) + u' ' + QString::number(n + 1));
    // Use pairs carry their own two texts instead of on and off. Box 0 is the tank use, which is
    // what TMT_Set expects as n = 1.
    for (const char* p : {"TMT2_Opt", "TMT3_Opt", "TMT4_Opt", "TMT23USE_Opt"}) onOff(p, 677, 678);
    lbl(34, colon(675));
    for (int k = 0; k < 3; ++k) BUDLbl[k]->setText(GetText(676) + u' ' + QString::number(k + 1));
    for (int i : {30, 47, 31}) lbl(i, QStringLiteral(":"));
    // The algorithm list holds its two fixed rows (it is hidden for every model).
    {
        const QSignalBlocker block(NDLOpt);
        NDLOpt->clear();
        NDLOpt->addItems({QStringLiteral("KLOM"), QStringLiteral("RQ+")});
    }
    for (QTabWidget* t : {ShortcutTab, DiveMainTab, PreviewTab}) {
        t->setTabText(0, GetText(435));
        t->setTabText(1, GetText(332));
        // The preview strip has two pages only, so the third caption is set just where a third
        // page exists.
        if (t->count() > 2) t->setTabText(2, GetText(323));
    }
    for (int i = 0; i < 5; ++i) NormalShortCut_Opt[i]->setText(GetText(841 + i));
    for (int i = 0; i < 4; ++i) GaugeShortCut_Opt[i]->setText(GetText(842 + i));
    FreeShortCut_Opt[0]->setText(GetText(843));
    // Button 0 has its own text above; buttons 1 to 3 take texts 868 to 870.
    for (int i = 1; i < 4; ++i) FreeShortCut_Opt[i]->setText(GetText(867 + i));
    for (int i = 0; i < 5; ++i) NormalDive_Opt[i]->setText(GetText(846 + i));
    GaugeDive_Opt[0]->setText(GetText(846));
    GaugeDive_Opt[1]->setText(GetText(848));
    FreeDive_Opt[0]->setText(GetText(846));
    FreeDive_Opt[1]->setText(GetText(871));
    // Maps a screen number to its text number, with one text out of sequence. Screens 0 to 11 give
    // 851 to 862, screens 12 to 15 skip one and give 864 to 867, and screen 16 gives the skipped
    // 863.
    auto screen = [](int b) { return GetText(b <= 11 ? 851 + b : b <= 15 ? 852 + b : 863); };
    for (int i = 0; i < 17; ++i) NormalPreview_Opt[i]->setText(screen(i));
    // The gauge page shows a subset of the same screens: buttons 0 to 3 are screens 5 to 8, and
    // buttons 4 to 9 are screens 11 to 16. Button 4 thus gets text 862, button 5 text 864 and
    // button 9 text 863.
    for (int i = 0; i < 10; ++i) GaugePreview_Opt[i]->setText(screen(i < 4 ? i + 5 : i + 7));
    // One heading, text 830, followed by five dashed lines from texts 831 to 835, all in the
    // single word-wrapped label below the screens.
    QString note = GetText(830) + QStringLiteral("\r\n");
    for (int n = 831; n <= 835; ++n) note += QStringLiteral("- ") + GetText(n) + QStringLiteral("\r\n");
    InfoLbl[4]->setText(note);
}

// --- Loading a row -------------------------------------------------------------------------

namespace {

// A tab's visibility is set only when it changes: on a tab bar that lies on a hidden
// page, a call that changes nothing drops the relayout a change before it left
// pending, and a tab made visible there would be shown with no room.
void ShowTab(QTabWidget* tabs, int index, bool shown) {
    if (tabs->isTabVisible(index) != shown) tabs->setTabVisible(index, shown);
}

}  // namespace

// Any override from 0 up wins, so 0 is a real "no slots" setting and only a negative value, -1
// after activation, asks the model table.
int DCFrm::Slots() const {
    return slotsOverride_ >= 0 ? slotsOverride_ : Global_Functions::GetModelTankSlots(DCModelID());
}

// Makes the view behave as the given model with the given number of slots until the next
// Form_Activate. With a row loaded it is read again at once; without one the values just wait for
// the next load. A negative slotCount leaves the count to the model table.
void DCFrm::ForceModel(std::int32_t modelId, int slotCount) {
    modelOverride_ = modelId;
    slotsOverride_ = slotCount;
    if (choice_.Row()) OnRowLoaded();
}

// Called by choice_ when a row is ready, and by ForceModel after it has checked that there is one;
// the row pointer is used here without a test. LoadView must fill state_ first, since ShowState
// paints from state_ and not from the row. ShowScreens takes the row itself because the screens
// are not part of state_.
void DCFrm::OnRowLoaded() {
    const std::int32_t m = DCModelID();
    const SettingsRow& row = *choice_.Row();
    LoadView(row, m, choice_.SerialText(), choice_.SettingsNiBarSegments(), state_);
    ShowState();
    ShowScreens(row);
}

void DCFrm::ShowState() {
    // While this is set ListChosen returns at once, so filling the lists cannot be taken for a
    // choice. Both ways out of the method have to clear it, including the early return without a
    // row.
    filling_ = true;
    {
        const QSignalBlocker a(Model_Combo), b(Serial_Combo);
        Model_Combo->clear();
        Model_Combo->addItems(choice_.Models());
        Model_Combo->setCurrentIndex(int(choice_.Models().indexOf(choice_.ModelText())));
        // Falls back to a comparison without regard to case when the exact search found nothing,
        // so a model text written in other capitals still selects its entry. An empty model text
        // leaves the list with no selection.
        if (Model_Combo->currentIndex() < 0 && !choice_.ModelText().isEmpty()) {
            for (int i = 0; i < Model_Combo->count(); ++i)
                if (Model_Combo->itemText(i).compare(choice_.ModelText(), Qt::CaseInsensitive) == 0)
                    Model_Combo->setCurrentIndex(i);
        }
        Serial_Combo->clear();
        Serial_Combo->addItems(choice_.Serials());
        Serial_Combo->setCurrentIndex(int(choice_.Serials().indexOf(choice_.SerialText())));
    }
    const std::int32_t m = DCModelID();
    ShowTab(SmartTab2, 1, choice_.FreeDiveTabShown() || IsFreeDiveModel(m));
    // With the free-dive tab hidden, the first tab is selected so that the strip does not stay on
    // a page that is gone.
    if (!SmartTab2->isTabVisible(1)) SmartTab2->setCurrentIndex(0);
    if (choice_.PicturePath().isEmpty()) {
        DCPic->setVisible(false);
    } else {
        DCPic->setPixmap(QPixmap(choice_.PicturePath()));
        DCPic->setVisible(true);
    }
    // Without a row there are no settings to paint: the lists, tab and picture above are up to
    // date and the setting controls keep what they had.
    if (!choice_.Row()) {
        filling_ = false;
        return;
    }
    FirmWareTxt->setText(state_.values.FirmwareText);
    PutPairs();
    // The rules fill one ControlDisplay: the model switches first, then the transmitter group with
    // fromLoad true, which starts by hiding all its controls. TankDisplayUpdate may also switch
    // tanks or buddies off in the entries, so PutPairs has to run again after it. Apply comes
    // before ShowLists, so where both set a control's visibility, ShowLists decides.
    ControlDisplay d;
    FlagDisplay(m, state_.entries, d);
    TankDisplayUpdate(m, Slots(), state_.entries, d, true);
    PutPairs();
    Apply(d);
    // The rules number the alarm tabs from 1 and the widget from 0, so tab 1 is index 0. When the
    // rules say nothing about tab 1 it stays as it is; looking it up without the count test would
    // insert false and hide it.
    if (d.alarmTabShown.count(1)) ShowTab(SmartTab2, 0, d.alarmTabShown[1]);
    // A selection of 0 means the rules ask for no tab. A wish for a hidden tab is ignored: 2
    // selects index 1 only if the free-dive tab is visible.
    if (d.alarmTabSelected > 0 && SmartTab2->isTabVisible(d.alarmTabSelected - 1))
        SmartTab2->setCurrentIndex(d.alarmTabSelected - 1);
    ShowLists();
    for (int n = 0; n < 3; ++n) NewTIDTxt[n]->setText(state_.entries.tidText[n]);
    // Tank IDs 0 to 2 are the ones exchanged with the entries, here and in TakeControls. The
    // fourth box is emptied so that no text typed for an earlier row stays in it.
    NewTIDTxt[3]->clear();
    for (int n = 0; n < 3; ++n) NewBUDTID[n]->setText(state_.entries.budTidText[n]);
    ShowClockGroup();
    filling_ = false;
}

// Paints the lists from state_ and shows or hides them, with their labels, by model. It writes
// nothing to state_, so it can be repeated, as PairClicked does after a unit change. Hidden lists
// such as the two further PO2 lists are filled too, because TakeControls reads the index of every
// list, visible or not.
void DCFrm::ShowLists() {
    const std::int32_t m = DCModelID();
    const ViewState& s = state_;
    Fill(MaxDepthOpt, s.maxDepth);
    Fill(TurnPSIOpt, s.turnPsi);
    Fill(EndPSIOpt, s.endPsi);
    const bool pressure = IsPressureAlarmModel(m);
    for (QWidget* w : {static_cast<QWidget*>(TurnPSIOpt), static_cast<QWidget*>(EndPSIOpt),
                       static_cast<QWidget*>(OsenXPLabel2[21]), static_cast<QWidget*>(OsenXPLabel2[22])})
        w->setVisible(pressure);
    Fill(EDTOpt[0], s.edt.first);
    Fill(EDTOpt[1], s.edt.minutes);
    EDTOpt[1]->setVisible(s.edt.minutesShown);
    OsenXPLabel2[47]->setVisible(s.edt.minutesShown);
    // The caption changes with the kind of list: models with a minutes-only list get the unit in
    // brackets, the others a plain caption with a colon.
    OsenXPLabel2[19]->setText(IsMinuteEdtModel(m) ? GetText(667) + QStringLiteral(" (min):") : GetText(243) + u':');
    Fill(DTROpt, s.dtr);
    Fill(MaxPO2Opt, s.po2);
    Fill(MaxPO2GAS2Opt, s.po2Gas2);
    Fill(MaxPO2GAS3Opt, s.po2Gas3);
    // Model 6877 keeps its PO2 alarms as the device holds them; the others show one list.
    MaxPO2Opt->setVisible(m != 6877);
    OsenXPLabel2[20]->setText(m == 6877 ? QString() : GetText(400) + u':');
    OsenXPLabel2[20]->setVisible(m != 6877);
    for (QWidget* w : {static_cast<QWidget*>(MaxPO2GAS2Opt), static_cast<QWidget*>(MaxPO2GAS3Opt),
                       static_cast<QWidget*>(OsenXPLabel2[48]), static_cast<QWidget*>(OsenXPLabel2[49])})
        w->setVisible(false);
    Fill(NiBGOpt, s.niBar);
    Fill(BackLiteOpt, s.backlight);
    // Model 6771 shows the level list where the other models show the backlight list; the two
    // conditions are opposites, so one of the two lists is visible at a time.
    BackLiteOpt->setVisible(m != 6771);
    OsenXPLabel2[23]->setVisible(m != 6771 && m != 6776);
    Fill(BLiteLevelOpt, s.backlightLevel);
    BLiteLevelOpt->setVisible(m == 6771);
    OsenXPLabel2[17]->setVisible(m == 6771);
    Fill(SampleRateOpt, s.sampleRate);
    SampleRateOpt->setVisible(m != 6674);
    const bool atr = In(m, {6590, 6669, 6868});
    Fill(ATROpt, s.atr);
    ATROpt->setVisible(atr);
    OsenXPLabel2[11]->setVisible(atr);
    // Safety stop.
    Fill(SafetyStopOpt, s.safety.mode);
    Fill(StopTimeOpt, s.safety.time);
    Fill(StopDepthOpt, s.safety.depth);
    // Two conditions work together: groupShown rules the mode list and its label, while the time
    // and depth lists need both groupShown and detailsShown.
    SafetyStopOpt->setVisible(s.safety.groupShown);
    OsenXPLabel2[42]->setVisible(s.safety.groupShown);
    for (QWidget* w : {static_cast<QWidget*>(StopTimeOpt), static_cast<QWidget*>(StopDepthOpt),
                       static_cast<QWidget*>(OsenXPLabel2[15]), static_cast<QWidget*>(OsenXPLabel2[16])})
        w->setVisible(s.safety.groupShown && s.safety.detailsShown);
    // An empty unit leaves the caption as it was, rather than showing it without a unit.
    if (!s.safety.depthUnit.isEmpty()) OsenXPLabel2[16]->setText(GetText(508) + s.safety.depthUnit);
    for (int k = 0; k < 3; ++k) Fill(FreeMaxDepth[k], s.freeDepth[k]);
    if (m == 6776) {
        Fill(FDW_EDT_Opt, s.fdwEdt);
        Fill(FDW_SRT_Opt, s.fdwSrt);
        Fill(FDW_RDI_Opt, s.fdwRdi);
        Fill(fdw_BDSI_Opt[0], s.fdwBdsi.minutes);
        Fill(fdw_BDSI_Opt[1], s.fdwBdsi.seconds);
    }
}

// Copies the stored screen choices of model 6871 from the row into read-only controls. For other
// models the frame is hidden and nothing is read. The loops take 17 normal previews, 10 gauge
// previews and 4 owner text lines, so the helpers must deliver at least that many.
void DCFrm::ShowScreens(const SettingsRow& row) {
    auto* frame = findChild<QWidget*>(QStringLiteral("ScreensFrame"));
    const bool fourTank = DCModelID() == 6871;
    frame->setVisible(fourTank);
    if (!fourTank) return;
    const ScreenSettings s = ScreenSettingsOf(row);
    // Checks the button only if the stored number lies inside the group; without the test a value
    // outside it, such as 5 for a group of 4, would index past the array.
    auto select = [](auto& group, int button) {
        if (button >= 0 && button < int(group.size())) group[button]->setChecked(true);
    };
    select(NormalShortCut_Opt, s.normalShortcut());
    select(GaugeShortCut_Opt, s.gaugeShortcut());
    select(FreeShortCut_Opt, s.freeShortcut());
    select(NormalDive_Opt, s.normalDefault());
    select(GaugeDive_Opt, s.gaugeDefault());
    select(FreeDive_Opt, s.freeDefault());
    const auto normal = s.normalPreview();
    for (int i = 0; i < 17; ++i) NormalPreview_Opt[i]->setChecked(normal[i]);
    const auto gauge = s.gaugePreview();
    for (int i = 0; i < 10; ++i) GaugePreview_Opt[i]->setChecked(gauge[i]);
    const auto lines = OwnerTextLines(row.value(QStringLiteral("MYINFO")));
    for (int k = 0; k < 4; ++k) Info[k]->setText(lines[k]);
}

// --- Switch pairs ----------------------------------------------------------------------------

void DCFrm::PutPairs() {
    for (const auto& [pair, boxes] : pairs_) {
        for (int i = 0; i < 2; ++i) {
            const QSignalBlocker block(boxes[i]);
            boxes[i]->setChecked(state_.entries.Box(pair, i));
        }
    }
}

// The reverse of PutPairs: the boxes overwrite the entries. It runs before the rules, which look
// at the entries alone and would otherwise decide on the state before the click.
void DCFrm::TakePairs() {
    for (const auto& [pair, boxes] : pairs_)
        for (int i = 0; i < 2; ++i) state_.entries.SetBox(pair, i, boxes[i]->isChecked());
}

// Finds each control by object name anywhere below the form. A name with no widget is skipped, so
// the rules may mention controls this view does not have; a misspelt name is skipped just as
// quietly.
void DCFrm::Apply(const ControlDisplay& d) {
    for (const auto& [name, shown] : d.visible)
        if (auto* w = findChild<QWidget*>(name)) w->setVisible(shown);
    for (const auto& [name, on] : d.enabled)
        if (auto* w = findChild<QWidget*>(name)) w->setEnabled(on);
}

// Handles a click on either box of a pair. The steps are fixed: set the partner, read all pairs
// into the entries, run the rule that belongs to the pair, then paint the entries and the display
// back. Pairs without a branch, such as Water_Opt, get only the first two steps and a repaint that
// changes nothing.
void DCFrm::PairClicked(const QString& pair, int index) {
    QCheckBox* clicked = Box(pair, index);
    QCheckBox* partner = Box(pair, 1 - index);
    if (!clicked || !partner) return;
    {
        const QSignalBlocker block(partner);
        // The partner takes the opposite state, so one box is ticked after any click. Unticking
        // box 0 therefore ticks box 1, and a pair cannot be left with both boxes empty.
        partner->setChecked(!clicked->isChecked());
    }
    TakePairs();
    const std::int32_t m = DCModelID();
    ControlDisplay d;
    if (pair == QLatin1String("Unit_Opt")) {
        // Reads the current selections first, so that UnitsChanged works from what is on screen
        // and not from the row as loaded. ShowLists then fills the lists from the changed state,
        // and the date format follows the unit pair.
        TakeControls();
        UnitsChanged(m, state_);
        ShowLists();
        SetDateFormat();
    } else if (pair == QLatin1String("Hour_Opt")) {
        // The AM/PM controls belong to the set-clock group, so they are touched only while that
        // group is on; otherwise a click on the hour pair would make them appear alone.
        if (Check1->isChecked()) {
            const bool twelve = Box(pair, 0)->isChecked();
            AMPM_Opt->setVisible(twelve);
            AMPMSpin->setVisible(twelve);
            if (twelve) AMPMSpin->setValue(0);
        }
    } else if (pair.startsWith(QLatin1String("Depth")) && pair.size() == 10) {
        // The name has ten characters with the number at position 5: "Depth2_Opt" gives k = 2.
        DepthAlarmClicked(pair.mid(5, 1).toInt(), state_.entries, d);
    } else if (pair.startsWith(QLatin1String("Tank")) || pair.startsWith(QLatin1String("BUD"))) {
        // fromLoad is false here, so the group's controls are not all hidden first as on a load.
        TankDisplayUpdate(m, Slots(), state_.entries, d, false);
    } else if (pair.startsWith(QLatin1String("TMT")) && pair != QLatin1String("TMT23USE_Opt")) {
        // The digit in the name is the slot and TMT_Set wants one less: "TMT3_Opt" gives ind = 2,
        // which stands for slot 3. The pair TMT23USE_Opt is excluded above because its digit 2
        // would pass for slot 2. The on state must have moved between tank and buddy before
        // TankDisplayUpdate decides what to show.
        TMT_Set(pair.mid(3, 1).toInt() - 1, state_.entries.Box(pair, 0) ? 1 : 0, state_.entries);
        TankDisplayUpdate(m, Slots(), state_.entries, d, false);
    }
    PutPairs();
    Apply(d);
}

// --- Lists -----------------------------------------------------------------------------------

void DCFrm::ListChosen(QComboBox* list) {
    if (filling_) return;
    const std::int32_t m = DCModelID();
    const bool imperial = state_.imperial();
    const int p = list->currentIndex();
    if (list == TurnPSIOpt) {
        // The pressure choice goes straight into state_.values, with index, text and unit system,
        // instead of waiting for TakeControls.
        TurnPsiChosen(m, imperial, p, list->currentText(), state_.values);
    } else if (list == EndPSIOpt) {
        EndPsiChosen(m, imperial, p, list->currentText(), state_.values);
    } else if (list == EDTOpt[0] || list == EDTOpt[1]) {
        if (state_.edt.minutesShown) {
            // The minutes may have to change with the first list, so both texts are passed and the
            // answer is looked up again. If the list has no such entry, findText gives -1 and the
            // minutes show no selection.
            const QString minutes = EdtMinutesAfterChoice(EDTOpt[0]->currentText(), EDTOpt[1]->currentText());
            const QSignalBlocker block(EDTOpt[1]);
            EDTOpt[1]->setCurrentIndex(EDTOpt[1]->findText(minutes));
        }
    } else if (list == SafetyStopOpt) {
        // Stores the time and depth now on screen first. SafetyStopChosen works on state_.safety
        // and the lists are filled from it afterwards, so without this step a choice made since
        // the last load would be lost.
        state_.safety.time.selected = StopTimeOpt->currentIndex();
        state_.safety.depth.selected = StopDepthOpt->currentIndex();
        SafetyStopChosen(m, p, state_.safety);
        Fill(StopTimeOpt, state_.safety.time);
        Fill(StopDepthOpt, state_.safety.depth);
        for (QWidget* w : {static_cast<QWidget*>(StopTimeOpt), static_cast<QWidget*>(StopDepthOpt),
                           static_cast<QWidget*>(OsenXPLabel2[15]), static_cast<QWidget*>(OsenXPLabel2[16])})
            w->setVisible(state_.safety.detailsShown);
    } else if (list == StopTimeOpt && m != 6877) {
        // The first entry, index 0, hides the depth list and any other shows it. Model 6877 is
        // excepted and keeps its depth list whatever the time.
        StopDepthOpt->setVisible(p != 0);
    } else if (list == fdw_BDSI_Opt[0] || list == fdw_BDSI_Opt[1]) {
        // Both selections go into the state before the rule runs, but only the seconds are put
        // back, so the minutes stay as the user chose them.
        state_.fdwBdsi.minutes.selected = fdw_BDSI_Opt[0]->currentIndex();
        state_.fdwBdsi.seconds.selected = fdw_BDSI_Opt[1]->currentIndex();
        FdwBdsiChosen(state_.fdwBdsi);
        const QSignalBlocker block(fdw_BDSI_Opt[1]);
        fdw_BDSI_Opt[1]->setCurrentIndex(state_.fdwBdsi.seconds.selected);
    }
}

// Reads the screen first, because the rule works on state_ and the later lists are then filled
// from it. Only lists after the clicked one are refilled: a choice in list 0 refills 1 and 2, a
// choice in list 2 refills none.
void DCFrm::FreeMaxDepth_Click(int index) {
    TakeControls();
    FreeDepthPicked(DCModelID(), index, FreeMaxDepth[index]->currentText(), state_);
    for (int k = index + 1; k < 3; ++k) Fill(FreeMaxDepth[k], state_.freeDepth[k]);
}

// Every list's selection and every box's text into the state the save reads.
void DCFrm::TakeControls() {
    TakePairs();
    ViewState& s = state_;
    // Stores the bare index, so a list with no selection passes on -1.
    auto take = [](QComboBox* list, ValueList& into) { into.selected = list->currentIndex(); };
    take(MaxDepthOpt, s.maxDepth);
    take(TurnPSIOpt, s.turnPsi);
    take(EndPSIOpt, s.endPsi);
    take(EDTOpt[0], s.edt.first);
    take(EDTOpt[1], s.edt.minutes);
    take(DTROpt, s.dtr);
    take(MaxPO2Opt, s.po2);
    take(MaxPO2GAS2Opt, s.po2Gas2);
    take(MaxPO2GAS3Opt, s.po2Gas3);
    take(NiBGOpt, s.niBar);
    take(ATROpt, s.atr);
    take(BackLiteOpt, s.backlight);
    take(BLiteLevelOpt, s.backlightLevel);
    take(SampleRateOpt, s.sampleRate);
    take(SafetyStopOpt, s.safety.mode);
    take(StopTimeOpt, s.safety.time);
    take(StopDepthOpt, s.safety.depth);
    for (int k = 0; k < 3; ++k) take(FreeMaxDepth[k], s.freeDepth[k]);
    take(FDW_EDT_Opt, s.fdwEdt);
    take(FDW_SRT_Opt, s.fdwSrt);
    take(FDW_RDI_Opt, s.fdwRdi);
    take(fdw_BDSI_Opt[0], s.fdwBdsi.minutes);
    take(fdw_BDSI_Opt[1], s.fdwBdsi.seconds);
    // Comes after all the selections above, since it works on the state they were just stored in;
    // called earlier it would see the old choices.
    TakeListChoices(s);
    ViewEntries& e = s.entries;
    for (int n = 0; n < 3; ++n) e.tidText[n] = NewTIDTxt[n]->text();
    for (int n = 0; n < 3; ++n) e.budTidText[n] = NewBUDTID[n]->text();
    e.setClock = Check1->isChecked();
    e.clockFromPc = Time_Opt->isChecked();
    // displayText keeps the "_" of places not filled in, so an incomplete time can be told from a
    // complete one.
    e.timeText = TimeTxt->displayText();
    e.amPm = AMPMSpin->value();
    e.clockDate = DateSel->date();
}

// --- The set-clock group ---------------------------------------------------------------------

void DCFrm::SetDateFormat() {
    // Month first with box 0 of the unit pair ticked, day first otherwise. Only the display
    // changes; the date held by the control stays the same.
    DateSel->setDisplayFormat(Box(QStringLiteral("Unit_Opt"), 0)->isChecked() ? QStringLiteral("MM/dd/yyyy")
                                                                              : QStringLiteral("dd/MM/yyyy"));
}

void DCFrm::ShowClockGroup() {
    // Every load starts with the group off and the time at 01:00.
    Check1->setChecked(state_.entries.setClock);
    Time_Opt->setChecked(state_.entries.clockFromPc);
    TimeTxt->setText(state_.entries.timeText);
    SetDateFormat();
    DateSel->setDate(QDate::currentDate());
    // setChecked does not send clicked, so Check1_Click has not run and the controls must be
    // hidden here.
    if (!Check1->isChecked()) TimeSettingsOFF();
}

// Shows the controls of the group and sets the date to today each time it is switched on. The
// AM/PM controls appear only with the 12-hour box ticked. Whether the controls can be edited is
// not decided here but in Time_Opt_Click.
void DCFrm::TimeSettingsON() {
    SetDateFormat();
    DateSel->setDate(QDate::currentDate());
    DateSel->setVisible(true);
    OsenXPLabel2[32]->setVisible(true);
    OsenXPLabel2[13]->setVisible(true);
    TimeTxt->setVisible(true);
    const bool twelve = Box(QStringLiteral("Hour_Opt"), 0)->isChecked();
    AMPM_Opt->setVisible(twelve);
    AMPMSpin->setVisible(twelve);
    Time_Opt->setVisible(true);
}

// Hides the controls without clearing them, so the time typed before is still there when the group
// is switched on again.
void DCFrm::TimeSettingsOFF() {
    for (QWidget* w : {static_cast<QWidget*>(DateSel), static_cast<QWidget*>(OsenXPLabel2[32]),
                       static_cast<QWidget*>(OsenXPLabel2[13]), static_cast<QWidget*>(TimeTxt),
                       static_cast<QWidget*>(AMPM_Opt), static_cast<QWidget*>(AMPMSpin),
                       static_cast<QWidget*>(Time_Opt)})
        w->setVisible(false);
}

// Switching the group on starts with the PC clock as source. Time_Opt_Click is called by hand
// because setChecked does not send clicked; it disables the manual entries before TimeSettingsON
// makes them visible.
void DCFrm::Check1_Click() {
    if (Check1->isChecked()) {
        Time_Opt->setChecked(true);
        Time_Opt_Click();
        TimeSettingsON();
    } else {
        TimeSettingsOFF();
    }
}

void DCFrm::Time_Opt_Click() {
    const bool fromPc = Time_Opt->isChecked();
    // With the PC clock as source the manual entries are greyed out but stay visible; unticking
    // the box enables them again.
    for (QWidget* w : {static_cast<QWidget*>(DateSel), static_cast<QWidget*>(TimeTxt),
                       static_cast<QWidget*>(AMPM_Opt), static_cast<QWidget*>(AMPMSpin)})
        w->setEnabled(!fromPc);
    if (!Check1->isChecked()) {
        TimeSettingsOFF();
        return;
    }
    const bool twelve = Box(QStringLiteral("Hour_Opt"), 0)->isChecked();
    AMPM_Opt->setVisible(twelve);
    AMPMSpin->setVisible(twelve);
    // Goes back to AM on each change of the source while the 12-hour clock is on. The spin box's
    // signal then updates the text beside it.
    if (twelve) AMPMSpin->setValue(0);
}

// Checks the typed time against the clock in use, passing 1 for 12 hours and 0 for 24. A time that
// fails is replaced by 01:00, which exists on both clocks, and the focus is sent back to the
// field; the result tells whether the entry was accepted.
bool DCFrm::TimeTxt_LostFocus() {
    if (Global_Functions::IsValidTimeEntry(TimeTxt->displayText(), Box(QStringLiteral("Hour_Opt"), 0)->isChecked() ? 1 : 0))
        return true;
    TimeTxt->setText(QStringLiteral("01:00"));
    TimeTxt->setFocus();
    return false;
}

void DCFrm::AMPMSpin_Change() {
    if (AMPMSpin->value() == 0) AMPM_Opt->setText(QStringLiteral("AM"));
    if (AMPMSpin->value() == 1) AMPM_Opt->setText(QStringLiteral("PM"));
}

bool DCFrm::eventFilter(QObject* watched, QEvent* event) {
    // A hidden or disabled field is not checked: with the group off or the PC clock in use its
    // text does not matter, and a reset would try to pull the focus to a field that cannot be
    // edited.
    if (watched == TimeTxt && event->type() == QEvent::FocusOut && TimeTxt->isVisible() && TimeTxt->isEnabled()) {
        Guarded(this, [&] { TimeTxt_LostFocus(); });
    }
    // The event is always passed on, so the field still handles its own loss of focus.
    return navigation::ViewForm::eventFilter(watched, event);
}

// --- The 6871 preview limit ------------------------------------------------------------------

void DCFrm::NormalPreview_Opt_Click(int index) {
    // Removing a tick cannot exceed the limit, so it needs no check.
    if (!NormalPreview_Opt[index]->isChecked()) return;
    // The box just clicked is already ticked when the states are collected, so the limit is tested
    // on the new total. If it is passed, only this last tick is taken back.
    std::array<bool, 17> ticked{};
    for (int i = 0; i < 17; ++i) ticked[i] = NormalPreview_Opt[i]->isChecked();
    if (!TooManyPreviews(ticked)) return;
    CustomMsg_Function::ShowMessage(GetText(872), 64, GetText(605));
    NormalPreview_Opt[index]->setChecked(false);
}

// --- Operations of the top bar ---------------------------------------------------------------

bool DCFrm::SaveSettings() {
    // Nothing loaded means nothing to write back to, and the result is false without any message
    // from here.
    if (!choice_.Row()) return false;
    TakeControls();
    // The row's own serial number is used if it is above 0, otherwise the one currently selected
    // in the program.
    const std::int32_t intended = choice_.RowSerial() > 0 ? choice_.RowSerial() : Globals::CurrentSerialNo;
    const bool saved = devicesettings::SaveSettings(DCModelID(), state_.entries, state_.values, *choice_.Row(),
                                                    intended, QDateTime::currentDateTime());
    // After a failed save the field is set to the time as the entries now hold it, so screen and
    // state agree.
    if (!saved) TimeTxt->setText(state_.entries.timeText);
    // The save unticks the on box of a tank without an ID, as a click would.
    PutPairs();
    return saved;
}

void DCFrm::DC_InitAll() {
    // ShowState follows for the same reason as on activation: the lists must be right even if no
    // row gets loaded.
    choice_.DC_InitAll();
    ShowState();
}

// Like GetLastSetting below, it paints nothing itself; the view changes when choice_ reports the
// loaded row through OnRowLoaded.
void DCFrm::GetDefaultSetting() { choice_.GetDefaultSetting(); }

void DCFrm::GetLastSetting() { choice_.GetLastSetting(); }

bool DCFrm::mnuCheckKestrova() {
    // Passes the firmware text from the loaded state, which is the same text ShowState puts in the
    // read-only box.
    return StartFirmwareCheck(choice_.FirmwareCode(), state_.values.FirmwareText, DCModelID());
}

}  // namespace devicesettings
