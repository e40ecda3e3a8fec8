// The Dive view's form: its controls, captions, activation and the routing of the
// events of its boxes to the entry handlers.
#include "diveeditor/dive_frm.h"

#include "common/globals.h"
#include "common/program_locale.h"
#include "common/registry_files_shell.h"
#include "common/texts.h"
#include "diveeditor/photo_album.h"
#include "diveeditor/recorded_settings.h"
#include "diveeditor/site_location.h"
#include "diveeditor/tank_panel.h"
#include "navigation/view_guard.h"
#include "navigation/dive_tools.h"
#include "navigation/nav_state.h"
#include "platform/dialogs.h"

#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QFocusEvent>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QSpinBox>
#include <QStyle>
#include <QStyleOptionFrame>
#include <QTabWidget>
#include <QVBoxLayout>
#include <vector>

using Global_Functions::GetText;

namespace {

// The boxes whose keys the number filter screens (the plain number boxes).
bool IsFilteredBox(int index) {
    // Left out are box 9, whose text goes to the tank panel as a model name, the read-only boxes
    // 0, 2 and 12, and boxes 43 and 44, which NewText3_LostFocus clamps to 0 to 10 and 0 to 100
    // when the diver leaves them.
    return index == 1 || (index >= 3 && index <= 7) || index == 10 || index == 11 || (index >= 15 && index <= 25) ||
           (index >= 28 && index <= 30) || (index >= 32 && index <= 34);
}

QString WithColon(int text) { return GetText(text) + u':'; }

}  // namespace

// The order matters: AttachBoxHandlers walks the maps and pointers that BuildControls fills, and
// the caption step writes into labels and tabs that must exist by then.
DiveFrm::DiveFrm(QWidget* parent) : navigation::ViewForm(parent) {
    setObjectName(QStringLiteral("DiveFrm"));
    BuildControls();
    AttachBoxHandlers();
    Load_DiveFrm_Contents();
}

DiveFrm::~DiveFrm() = default;

QString DiveFrm::Caption() const { return GetText(196); }

// Controls are made as children of the form or of a page inside it, so Qt deletes them with the
// form and the members are plain pointers. The small lambdas below create a control, name it by
// its index and enter it in its map, so an index may be used once: a second call would replace the
// map entry and leave the first control without a handler.
void DiveFrm::BuildControls() {
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Qt::white);
    setPalette(pal);

    auto label = [this](int index) {
        auto* l = new QLabel(this);
        l->setObjectName(QStringLiteral("OsenXPLabel3_%1").arg(index));
        label3_[index] = l;
        return l;
    };
    auto box = [this](int index) {
        auto* e = new QLineEdit(this);
        e->setObjectName(QStringLiteral("NewText3_%1").arg(index));
        text3_[index] = e;
        return e;
    };
    auto unit = [this](int index) {
        auto* l = new QLabel(this);
        l->setObjectName(QStringLiteral("New_Units_Opt_%1").arg(index));
        units_[index] = l;
        return l;
    };
    // In the mask, 0 allows a digit but does not demand one, and an empty place shows as an
    // underscore. The entry handlers therefore read displayText(), which keeps its full width:
    // cutting out the day, month and year by position works only on that text, since text() drops
    // the blanks.
    auto masked = [this](int index, const QString& mask) {
        auto* e = new QLineEdit(this);
        e->setObjectName(QStringLiteral("Masked1_%1").arg(index));
        e->setInputMask(mask);
        masked_[index] = e;
        return e;
    };
    auto row = [](std::initializer_list<QWidget*> widgets) {
        auto* l = new QHBoxLayout;
        l->setContentsMargins(0, 0, 0, 0);
        for (QWidget* w : widgets) l->addWidget(w);
        l->addStretch(1);
        return l;
    };

    header_ = label(17);
    header_->setAutoFillBackground(true);
    QPalette hp = header_->palette();
    hp.setColor(QPalette::Window, Qt::gray);
    hp.setColor(QPalette::WindowText, Qt::white);
    header_->setPalette(hp);
    QFont hf = header_->font();
    hf.setBold(true);
    header_->setFont(hf);

    places_ = new SiteLocationPickers(this);
    // The pickers get a pointer to the form's own record, not a copy, so they compare against the
    // newest snapshot after each load or save.
    places_->SetEditRecord(&record_);
    tanks_ = new TankPanel(*this, this);
    settings_ = new RecordedSettings(this);
    photos_ = new PhotoAlbum(this);
    // The cylinder lists of tanks 1 to 3 show no context menu of their own (the site
    // and location lists block theirs and open the program's popup instead).
    for (int i = 0; i < 3; ++i) Global_Functions::NoContextMenu(tanks_->NewCylList(i));

    for (int i = 0; i < 2; ++i) {
        label1_[i] = new QLabel(this);
        label1_[i]->setObjectName(QStringLiteral("OsenXPLabel1_%1").arg(i));
    }
    for (int i = 0; i < 2; ++i) {
        ampm_[i] = new QLineEdit(this);
        ampm_[i]->setObjectName(QStringLiteral("AMPMTxt_%1").arg(i));
        // The AM/PM text changes only through code: the spin sets the entry half, and ShowExitTime
        // sets the exit half from the computed time.
        ampm_[i]->setReadOnly(true);
        ampm_[i]->setMaximumWidth(40);
    }
    ampmSpin_ = new QSpinBox(this);
    ampmSpin_->setObjectName(QStringLiteral("AMPMSpin"));
    ampmSpin_->setRange(0, 1);
    ampmSpin_->setButtonSymbols(QAbstractSpinBox::UpDownArrows);
    // As narrow as its arrows and the digit between them allow: narrower cuts the digit.
    ampmSpin_->setFixedWidth(ampmSpin_->minimumSizeHint().width());

    auto* fields = new QGridLayout;
    // By default Tab visits controls in the order they were made, and the boxes are made inside
    // these calls. Moving a line here moves the Tab stop as well as the place in the grid.
    fields->addWidget(label1_[0], 0, 0);
    fields->addWidget(places_->SiteCbo(), 0, 1, 1, 3);
    fields->addWidget(label1_[1], 1, 0);
    fields->addWidget(places_->LocationCbo(), 1, 1, 1, 3);
    fields->addWidget(label(18), 2, 0);
    fields->addWidget(box(9), 2, 1);
    fields->addWidget(label(20), 2, 2);
    fields->addWidget(box(10), 2, 3);
    fields->addWidget(label(0), 3, 0);
    fields->addWidget(box(0), 3, 1);
    fields->addWidget(label(1), 3, 2);
    fields->addWidget(box(1), 3, 3);
    fields->addWidget(label(2), 4, 0);
    fields->addWidget(masked(0, QStringLiteral("00/00/0000;_")), 4, 1);
    fields->addWidget(label(3), 5, 0);
    fields->addLayout(row({masked(1, QStringLiteral("00:00;_")), ampm_[0], ampmSpin_}), 5, 1);
    fields->addWidget(label(6), 5, 2);
    fields->addLayout(row({box(2), ampm_[1]}), 5, 3);
    fields->addWidget(label(7), 6, 0);
    fields->addLayout(row({box(11), box(12)}), 6, 1);
    fields->addWidget(label(8), 6, 2);
    fields->addWidget(masked(2, QStringLiteral("00:00;_")), 6, 3);
    fields->addWidget(label(9), 7, 0);
    fields->addLayout(row({box(3), unit(0)}), 7, 1);
    fields->addWidget(label(26), 7, 2);
    fields->addLayout(row({box(22), unit(6)}), 7, 3);
    // Row 9: the O2 value, the average depth of a free dive and a spare share one place.
    auto* choice = new QHBoxLayout;
    choice->setContentsMargins(0, 0, 0, 0);
    // Hidden widgets take no room in a box layout, so whichever caption is shown starts at the
    // left edge of the cell. The row of boxes beside it works the same way.
    for (int i : {4, 10, 11}) choice->addWidget(label(i));
    fields->addLayout(choice, 8, 0);
    fields->addLayout(row({box(44), box(4), unit(1), box(35)}), 8, 1);
    fields->addWidget(label(5), 8, 2);
    fields->addWidget(box(43), 8, 3);

    // The date and time boxes never get narrower than their whole text ("09:40", not
    // ":40"), however the window is sized.
    auto fitText = [](QLineEdit* e, const QString& sample) {
        QStyleOptionFrame option;
        option.initFrom(e);
        // The 8 pixels are added to the width of the sample text before the style turns it into
        // the size of a whole line edit, so the minimum follows the current font and style instead
        // of a fixed number.
        const QSize text(e->fontMetrics().horizontalAdvance(sample) + 8, e->fontMetrics().height());
        e->setMinimumWidth(e->style()->sizeFromContents(QStyle::CT_LineEdit, &option, text, e).width());
    };
    fitText(masked_[0], QStringLiteral("00/00/0000"));
    for (QLineEdit* e : {masked_[1], masked_[2], text3_[2]}) fitText(e, QStringLiteral("00:00"));
    for (QLineEdit* e : ampm_) fitText(e, QStringLiteral("PM"));

    // The flag is more than a lock on typing: NewText3_KeyUp and the textEdited handler test it
    // before they mark the dive as edited, so keys pressed in these boxes leave no pending edit.
    text3_[0]->setReadOnly(true);
    text3_[2]->setReadOnly(true);
    text3_[12]->setReadOnly(true);
    text3_[12]->setMaximumWidth(60);
    // Row 9 shows at most one of its three choices; the loader picks it.
    for (QWidget* w : std::initializer_list<QWidget*>{label3_[4], text3_[44], label3_[10], text3_[4], units_[1],
                                                      label3_[11], text3_[35], label3_[5], text3_[43]})
        w->hide();
    // Spare controls outside the visible area: kept for what reads them, never shown.
    for (int i : {8, 14, 31}) box(i)->hide();
    // These controls are in no layout, so a visible one would lie over the top left corner of the
    // form.
    for (int i : {16, 35}) label(i)->hide();
    auto* image1 = new QLabel(this);
    image1->setObjectName(QStringLiteral("Image1"));
    image1->hide();

    // The tank pages, or for a free dive the blank panel laid over their place.
    frame1_ = new QFrame(this);
    frame1_->setObjectName(QStringLiteral("Frame1"));
    frame1_->setFrameShape(QFrame::NoFrame);
    frame1_->hide();
    auto* tankArea = new QGridLayout;
    tankArea->addWidget(tanks_, 0, 0);
    // Two widgets in one grid cell overlap. The frame was made after the tank panel and so stacks
    // above it when both are visible.
    tankArea->addWidget(frame1_, 0, 0);

    tab3_ = new QTabWidget(this);
    tab3_->setObjectName(QStringLiteral("SmartTab3"));
    // Boxes and names are walked in step, so both lists need the same length and order. The
    // pointers to the members let the lambda fill them in. Tabs start without a title; the caption
    // step sets it by tab index.
    auto page = [this](QTabWidget* tabs, std::initializer_list<QCheckBox**> boxes, std::initializer_list<const char*> names) {
        auto* w = new QWidget(tabs);
        auto* l = new QVBoxLayout(w);
        auto name = names.begin();
        for (QCheckBox** b : boxes) {
            *b = new QCheckBox(w);
            (*b)->setObjectName(QString::fromLatin1(*name++));
            l->addWidget(*b);
        }
        l->addStretch(1);
        tabs->addTab(w, QString());
    };
    // The order of these three calls fixes the tab indexes 0 to 2 that the caption step uses.
    page(tab3_, {&dataTypeCheck_[0], &dataTypeCheck_[1], &dataTypeCheck_[2], &dataTypeCheck_[3]},
         {"DataType_Check_0", "DataType_Check_1", "DataType_Check_2", "DataType_Check_3"});
    page(tab3_, {&normal_, &gauge_, &free_}, {"Normal_Check", "Gauge_Check", "Free_Check"});
    page(tab3_, {&noDeco_, &deco_, &viol_}, {"NoDeco_Check", "Deco_Check", "Viol_Check"});

    tab1_ = new QTabWidget(this);
    tab1_->setObjectName(QStringLiteral("SmartTab1"));
    tab1_->addTab(settings_, QString());
    tab1_->addTab(photos_, QString());
    memo_ = new QPlainTextEdit(tab1_);
    memo_->setObjectName(QStringLiteral("MemoTxt"));
    tab1_->addTab(memo_, QString());
    // The settings page stays hidden until ShowSettings. The currentChanged handler is connected
    // further down, so the tab switches that happen while the pages are built do not overwrite the
    // remembered tab.
    tab1_->setTabVisible(0, false);

    auto* left = new QVBoxLayout;
    left->addLayout(fields);
    left->addLayout(tankArea, 1);
    left->addWidget(tab3_);
    auto* body = new QHBoxLayout;
    body->addLayout(left, 1);
    body->addWidget(tab1_, 1);
    // Tight margins: the whole view fits the window of a 1280 x 800 screen.
    fields->setVerticalSpacing(4);
    left->setSpacing(4);
    body->setSpacing(6);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(6, 4, 6, 4);
    outer->setSpacing(4);
    outer->addWidget(header_);
    outer->addLayout(body, 1);

    connect(tab1_, &QTabWidget::currentChanged, this, [this](int i) {
        // The remembered tab counts from 1: the memo page has index 2 and is stored as 3, and the
        // caption step subtracts 1 to select it again.
        MDI_Module::Nav().RegDiveTabs[0] = std::uint8_t(i + 1);
    });
    // valueChanged also fires when code sets the spin, not just when the diver does; the click
    // handling in BoxEvent relies on this to update the AM/PM text and the exit time.
    connect(ampmSpin_, &QSpinBox::valueChanged, this, [this] { Guarded(this, [this] { AMPMSpin_Change(); }); });
    // These boxes only display. A click has already toggled the box when clicked arrives, so
    // toggling again restores it, and setChecked does not emit clicked, so this cannot loop.
    for (QCheckBox* b : dataTypeCheck_)
        connect(b, &QCheckBox::clicked, this, [b] { b->setChecked(!b->isChecked()); });
    // The signal is clicked, not toggled, because the handlers set the other boxes with
    // setChecked; with toggled each of those calls would start a handler again.
    for (QCheckBox* b : {normal_, gauge_, free_})
        connect(b, &QCheckBox::clicked, this, [this, b] { Guarded(this, [&] { ModeBox_Clicked(b); }); });
    for (QCheckBox* b : {noDeco_, deco_, viol_})
        connect(b, &QCheckBox::clicked, this, [this, b] { Guarded(this, [&] { FlagBox_Clicked(b); }); });
}

void DiveFrm::AttachBoxHandlers() {
    keyFilter_ = new diveeditor::NumberKeyFilter(this);
    for (const auto& [index, e] : text3_) {
        e->installEventFilter(this);
        if (IsFilteredBox(index)) keyFilter_->Attach(e);
    }
    for (QLineEdit* e : masked_) e->installEventFilter(this);
    // Whatever brought a box's new text (keys, an input method, a paste, a drop), the
    // diver changed the dive.
    std::vector<QLineEdit*> typed(std::begin(masked_), std::end(masked_));
    for (const auto& entry : text3_) typed.push_back(entry.second);
    // textEdited comes from the diver's input but not from setText, so loading a dive or refilling
    // a box does not mark it as edited. The read-only test runs at each edit, so a later change of
    // that state counts.
    for (QLineEdit* e : typed)
        connect(e, &QLineEdit::textEdited, this, [this, e] {
            if (!e->isReadOnly()) SetEditPending();
        });
    memo_->installEventFilter(this);
    // In a scrolling text editor the mouse and drop events arrive at the viewport, while keys and
    // focus go to the editor itself, so both need the filter.
    memo_->viewport()->installEventFilter(this);
    ampmSpin_->installEventFilter(this);
    for (QCheckBox* b : {normal_, gauge_, free_, noDeco_, deco_, viol_}) b->installEventFilter(this);
}

// Only bit 0 counts, so 1 and 3 are both recorded dives. TakeMode writes 0, 16 or 32, which have
// that bit clear and are not 8, so a hand-entered dive stays unlocked whatever mode it takes.
bool DiveFrm::IsRecordedDive() const { return (MDI_Module::CurrentDive().DataType & 1) != 0; }
bool DiveFrm::IsDL7Dive() const { return MDI_Module::CurrentDive().DataType == 8; }
bool DiveFrm::IsLocked() const { return IsRecordedDive() || IsDL7Dive(); }

void DiveFrm::SetEditPending() { MDI_Module::Nav().DiveEditState = MDI_Module::kEditsPending; }

void DiveFrm::ShowSettings() { tab1_->setTabVisible(0, true); }
void DiveFrm::HideSettings() { tab1_->setTabVisible(0, false); }

// --- captions ---

void DiveFrm::Load_DiveFrm_Contents() {
    // Each pair is a label index and a text number: {2, 172} puts text 172 and a colon on label 2.
    // An index that BuildControls did not create would add a null pointer to the map and crash at
    // setText.
    static const std::pair<int, int> kLabels[] = {
        {4, 813}, {0, 375}, {2, 172}, {1, 452}, {18, 453}, {20, 456}, {3, 578}, {6, 5300},
        {7, 667}, {8, 478}, {9, 397}, {26, 407}, {10, 125}};
    for (auto [index, text] : kLabels) label3_[index]->setText(WithColon(text));
    label1_[0]->setText(WithColon(217));
    label1_[1]->setText(WithColon(382));
    header_->setText(Global_Functions::UpperText(GetText(196)));
    label3_[5]->setText(QStringLiteral("PO2:"));
    // The surface-interval caption is longer in German: it gets two lines there.
    const bool german = Globals::UILanguageID == 2;
    label3_[8]->setWordWrap(german);
    // Wrap and height are set for every language, so switching from German back to another one
    // restores the single line.
    label3_[8]->setFixedHeight(german ? 25 : 17);

    tab3_->setTabText(0, GetText(203));
    tab3_->setTabText(1, GetText(212));
    tab3_->setTabText(2, GetText(218));
    tab1_->setTabText(0, GetText(596));
    tab1_->setTabText(1, GetText(460));
    tab1_->setTabText(2, GetText(402));
    const int tab = MDI_Module::Nav().RegDiveTabs[0];
    // A stored 0, a number above 3 or a page that is hidden now leaves the current tab alone. For
    // example, 1 is ignored while the settings page is hidden.
    if (tab >= 1 && tab <= 3 && tab1_->isTabVisible(tab - 1)) tab1_->setCurrentIndex(tab - 1);

    static const int kOrigin[] = {390, 451, 454, 791};
    for (int i = 0; i < 4; ++i) dataTypeCheck_[i]->setText(GetText(kOrigin[i]));
    normal_->setText(GetText(631));
    gauge_->setText(GetText(330));
    free_->setText(GetText(688));
    noDeco_->setText(GetText(424));
    deco_->setText(GetText(178));
    viol_->setText(GetText(601));

    tanks_->ReloadCaptions();
    photos_->ReloadCaptions();
    places_->ReloadCaptions();
    setWindowTitle(Caption());
}

void DiveFrm::ReloadCaptions() { Load_DiveFrm_Contents(); }

// --- activation ---

void DiveFrm::InitInfo() {
    if (activated_) {
        DIVE_InitDiveInfo();
        return;
    }
    // Set before the activation runs, so a call to InitInfo from within it would only load the
    // dive and not activate the form a second time.
    activated_ = true;
    Form_Activate();
}

void DiveFrm::Form_Activate() {
    MDI_Module::NavState& nav = MDI_Module::Nav();
    navigation::FrameHost* host = navigation::FrameHost::Current();
    nav.IsBusy = true;
    if (host) host->SetBusy(true);
    if (host) host->SetToolVisible(QStringLiteral("Save"), true);
    MDI_Module::ShowDiveTools();
    nav.CurrentView = navigation::kDive;
    nav.OpenViewNo = navigation::kDive;
    if (host) host->SetToolVisible(QStringLiteral("Units"), true);
    MDI_Module::HideStatusBar();
    Load_DiveFrm_Contents();
    places_->LOCATION_Load_Site();
    places_->LOCATION_Load_Location();
    DIVE_InitAll();
    nav.IsBusy = false;
    if (host) host->SetBusy(false);
}

// --- events of the boxes ---

bool DiveFrm::eventFilter(QObject* watched, QEvent* event) {
    // Starts as false so that the event still reaches the box if BoxEvent does not run to its end.
    bool handled = false;
    Guarded(this, [&] { handled = BoxEvent(watched, event); });
    return handled;
}

// Every path returns false: the filter only watches, and the box still handles the event itself
// afterwards.
bool DiveFrm::BoxEvent(QObject* watched, QEvent* event) {
    const QEvent::Type type = event->type();
    // A refill with setFocus or a message inside a handler causes focus events of its own. Without
    // this test they would check the same box again, or store the refilled text as the new
    // FocusText.
    if (inHandler_ && (type == QEvent::FocusOut || type == QEvent::FocusIn)) return false;
    // The focus going to a message box or a popup is not the diver leaving the box: the
    // box is checked when the diver really leaves it, or by the change check, once.
    if (type == QEvent::FocusOut) {
        const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
        if (reason == Qt::ActiveWindowFocusReason || reason == Qt::PopupFocusReason) return false;
    }

    for (int i = 0; i < 3; ++i) {
        if (watched != masked_[i]) continue;
        if (type == QEvent::FocusIn) Masked1_GotFocus(i);
        if (type == QEvent::FocusOut) Masked1_LostFocus(i);
        // Any key counts, even an arrow key, so edits can be pending although no text changed; the
        // comparison with the loaded record settles that later.
        if (type == QEvent::KeyPress && !masked_[i]->isReadOnly()) SetEditPending();
        return false;
    }
    if (watched == memo_ || watched == memo_->viewport()) {
        if (type == QEvent::KeyPress || type == QEvent::MouseButtonPress || type == QEvent::InputMethod ||
            type == QEvent::Drop)
            SetEditPending();
        if (type == QEvent::FocusOut && watched == memo_) MDI_Module::CurrentDive().Memo = memo_->toPlainText();
        return false;
    }
    if (watched == ampmSpin_) {
        // The filter sees the press before the spin box steps, so this is the value before the
        // click. If it is unchanged at release, the arrow pointed past the end of the range and
        // the value is flipped: at 1, the up arrow cannot step, so the release sets 0. A click
        // that stepped from 0 to 1 finds a difference and is left alone.
        if (type == QEvent::MouseButtonPress) spinValueAtPress_ = std::uint8_t(ampmSpin_->value());
        if (type == QEvent::MouseButtonRelease && ampmSpin_->value() == spinValueAtPress_)
            ampmSpin_->setValue(spinValueAtPress_ == 1 ? 0 : 1);
        return false;
    }
    if (auto* check = qobject_cast<QCheckBox*>(watched)) {
        if (type == QEvent::FocusOut) FlagBox_LostFocus(check);
        return false;
    }
    for (const auto& [index, e] : text3_) {
        if (watched != e) continue;
        if (type == QEvent::FocusIn) {
            // Select all once the click that brought the focus has placed its caret.
            QMetaObject::invokeMethod(e, [e] { e->selectAll(); }, Qt::QueuedConnection);
        } else if (type == QEvent::KeyRelease) {
            // The release is used because the box holds the new text only after the press was
            // handled. NewText3_LostFocus ends with the same call, so text that came without a
            // key, such as a mouse paste, is tested and passed to the tanks too.
            NewText3_KeyUp(index);
        } else if (type == QEvent::FocusOut) {
            NewText3_LostFocus(index);
        }
        break;
    }
    return false;
}

void DiveFrm::ShowMessage16(int textNumber) {
    platform::DialogRequest request;
    request.kind = platform::DialogKind::SystemMessage;
    request.title = GetText(605);
    request.text = GetText(textNumber);
    request.style = platform::MsgStyle::Error | platform::MsgStyle::OkOnly;
    // OK is the only button, so the answer is not read. The number-box handlers hold inHandler_
    // while the message is open, which keeps its focus events from starting another check.
    platform::Dialogs::Current().Ask(request);
}
