/*
 * Runs one device transfer in a modal window: it tests the cable at load, hands Start to the flow
 * of the chosen mode, shows what that flow reports and keeps the list of dives to tick for saving.
 * Talk with the device goes through transfer_->Run, whose first function runs on the transfer
 * thread and whose last runs back on the window thread, where the widgets live. Both sides share
 * flags_. Closing takes two steps: CloseSession raises Cancelled, and a timer unloads the window
 * once running work has ended and a connected device was told to sleep.
 */
#include "devicelink/comm_frm.h"

#include "devicelink/comm_flows.h"

#include "common/globals.h"
#include "common/message_box.h"
#include "common/model_tables.h"
#include "common/registry_files_shell.h"
#include "common/texts.h"
#include "devicelink/dive_converter.h"
#include "devicelink/link_family_driver.h"
#include "devicelink/raw_archive.h"
#include "devicelink/serial_line.h"
#include "devicelink/transfer_thread.h"
#include "navigation/lifetime_numbering.h"
#include "navigation/nav_state.h"
#include "platform/command_bar.h"
#include "platform/db.h"
#include "platform/desktop.h"
#include "platform/dialogs.h"
#include "platform/folders.h"
#include "platform/tick_tree_model.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QProgressBar>
#include <QStyle>
#include <QTimer>
#include <QTreeView>
#include <QUrl>
#include <QVBoxLayout>
#include <QWindow>

namespace devicelink {

using Global_Functions::GetText;

namespace {

// Row keys below this are dive numbers; DivesList_ItemChanged and SelectNewDives pass over keys
// from 1000 up.
constexpr int kStatusKeyOffset = 1000;
// Twips of the original layout to pixels.
constexpr int Px(int twips) { return twips / 15; }

}  // namespace

// Forwards what the link shows from the transfer thread to the window thread.
class CommFrm::Reporter : public LinkReporter {
public:
    explicit Reporter(CommFrm* frm) : frm_(frm) {}
    // Runs on the transfer thread, so it touches no widget itself; the text is looked up later, on
    // the window thread.
    void ShowStatus(int textNumber) override {
        // Text 0 empties the status line.
        Post([textNumber](CommFrm& f) { f.ShowStatus(textNumber > 0 ? GetText(textNumber) : QString()); });
    }
    void ShowProgress(int n, int m) override {
        Post([n, m](CommFrm& f) { f.ShowProgress(n, m); });
    }
    void SetProgressVisible(bool visible) override {
        Post([visible](CommFrm& f) { f.SetProgressVisible(visible); });
    }

private:
    // F is copied into the queued call and runs after the caller has moved on, so what it captures
    // must be values, such as n and m, and no references to the caller's locals.
    template <class F>
    void Post(F f) {
        CommFrm* frm = frm_;
        // With the window as context object, Qt delivers these calls on its thread in the order
        // they were posted, and drops those still waiting when the window is destroyed, so *frm is
        // alive whenever the call runs.
        QMetaObject::invokeMethod(frm, [frm, f] { f(*frm); }, Qt::QueuedConnection);
    }
    CommFrm* frm_;
};


// The window hints leave a title bar without the system's close button. The widgets are made
// before Form_Load, which fills in their texts and hides some of them.
CommFrm::CommFrm(int transferMode, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint), transferMode_(transferMode) {
    setObjectName(QStringLiteral("CommFrm"));
    setModal(true);
    // 10530 by 6555 twips come to 702 by 437 pixels. The size is fixed, so the children below can
    // stand at fixed coordinates.
    setFixedSize(Px(10530), Px(6555));
    setAutoFillBackground(true);
    QPalette white = palette();
    white.setColor(QPalette::Window, Qt::white);
    setPalette(white);

    Cmd = new platform::CommandBar(Qt::Horizontal, this);
    Cmd->setObjectName(QStringLiteral("Cmd"));
    Cmd->setGeometry(0, 0, Px(10530), Px(450));
    QStyle* look = style();
    Cmd->AddTool(QStringLiteral("Close"), platform::CommandBar::Kind::Button,
                 look->standardIcon(QStyle::SP_DialogCloseButton));
    Cmd->AddTool(QStringLiteral("TestInterface"), platform::CommandBar::Kind::Button,
                 look->standardIcon(QStyle::SP_BrowserReload));
    Cmd->AddTool(QStringLiteral("Help"), platform::CommandBar::Kind::Button,
                 look->standardIcon(QStyle::SP_MessageBoxQuestion));
    Cmd->AddTool(QStringLiteral("SaveDives"), platform::CommandBar::Kind::Button,
                 look->standardIcon(QStyle::SP_DialogSaveButton));
    Cmd->AddTool(QStringLiteral("SelectOpt"), platform::CommandBar::Kind::DropDown,
                 look->standardIcon(QStyle::SP_DialogApplyButton));
    Cmd->AddSubTool(QStringLiteral("SelectOpt"), QStringLiteral("SelectAll"), platform::CommandBar::Kind::SubButton);
    Cmd->AddSubTool(QStringLiteral("SelectOpt"), QStringLiteral("SelectNew"), platform::CommandBar::Kind::SubButton);
    Cmd->AddSubTool(QStringLiteral("SelectOpt"), QStringLiteral("SelectNone"), platform::CommandBar::Kind::SubButton);
    Cmd->AddTool(QStringLiteral("Start"), platform::CommandBar::Kind::Button,
                 look->standardIcon(QStyle::SP_MediaPlay));
    Cmd->AddTool(QStringLiteral("Message"), platform::CommandBar::Kind::Heading);
    if (auto* message = qobject_cast<QLabel*>(Cmd->ToolWidget(QStringLiteral("Message")))) {
        QFont f = message->font();
        f.setBold(false);
        message->setFont(f);
        message->setMinimumWidth(Px(3000));
    }
    Progress = new QProgressBar(Cmd);
    Progress->setObjectName(QStringLiteral("Progress"));
    Progress->setRange(0, 100);
    Progress->setFixedWidth(Px(2100));
    // The entry that addWidget returns is kept because SetProgressVisible shows and hides the bar
    // through it, not through the Progress widget.
    progressTool_ = Cmd->addWidget(Progress);
    connect(Cmd, &platform::CommandBar::ItemClick, this, &CommFrm::Cmd_ItemClick);

    Frame1 = new QGroupBox(this);
    Frame1->setObjectName(QStringLiteral("Frame1"));
    // Frame1 is 697 pixels wide and lies over the same area as Frame2 (241 wide) and the list
    // (from 248 on). The two sets must never be visible together, which ShowInstructions sees to.
    Frame1->setGeometry(0, Px(840), Px(10455), Px(5655));
    Lbl = new QLabel(Frame1);
    Lbl->setObjectName(QStringLiteral("Lbl"));
    Lbl->setWordWrap(true);
    Lbl->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    (new QVBoxLayout(Frame1))->addWidget(Lbl);

    Frame2 = new QGroupBox(this);
    Frame2->setObjectName(QStringLiteral("Frame2"));
    Frame2->setGeometry(0, Px(840), Px(3615), Px(5655));
    SaveLbl = new QLabel(Frame2);
    SaveLbl->setObjectName(QStringLiteral("SaveLbl"));
    SaveLbl->setWordWrap(true);
    SaveLbl->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    (new QVBoxLayout(Frame2))->addWidget(SaveLbl);

    Label3 = new QLabel(this);
    Label3->setObjectName(QStringLiteral("Label3"));
    Label3->setGeometry(Px(3720), Px(840), Px(6735), Px(255));
    DivesModel = new platform::TickTreeModel(this);
    DivesModel->SetStatusColour(QColor(0x00, 0x80, 0x00));
    DivesList = new QTreeView(this);
    DivesList->setObjectName(QStringLiteral("DivesList"));
    DivesList->setGeometry(Px(3720), Px(1080), Px(6735), Px(5415));
    DivesList->setModel(DivesModel);
    DivesList->header()->hide();
    DivesList->setRootIsDecorated(false);
    DivesList->setIndentation(Px(300));
    DivesList->setSelectionMode(QAbstractItemView::NoSelection);
    // Every row is one line: the view measures one and asks no other row's text for it.
    DivesList->setUniformRowHeights(true);
    // Ticks reach the window as data changes of the model. One signal may span several rows, so
    // the whole range is gone through.
    connect(DivesModel, &QAbstractItemModel::dataChanged, this,
            [this](const QModelIndex& topLeft, const QModelIndex& bottomRight) {
                if (topLeft.parent().isValid()) return;   // a status row
                for (int i = topLeft.row(); i <= bottomRight.row(); ++i) DivesList_ItemChanged(i);
            });

    CloseTimer = new QTimer(this);
    CloseTimer->setObjectName(QStringLiteral("CloseTimer"));
    CloseTimer->setInterval(1000);
    connect(CloseTimer, &QTimer::timeout, this, &CommFrm::CloseTimer_Timer);
    SetAwakeTimer = new QTimer(this);
    SetAwakeTimer->setObjectName(QStringLiteral("SetAwakeTimer"));
    SetAwakeTimer->setInterval(1000);
    connect(SetAwakeTimer, &QTimer::timeout, this, &CommFrm::SetAwakeTimer_Timer);

    reporter_ = std::make_unique<Reporter>(this);
    // The thread is given the bare pointer of reporter_, so the reporter is made first. Both must
    // exist before Form_Load, whose last step already runs a job on transfer_.
    transfer_ = std::make_unique<TransferThread>(flags_, reporter_.get());
    Form_Load();
}

// The thread goes before the other members, whatever their order in the class, because its jobs
// hold bare pointers to driver_, image_ and entries_.
CommFrm::~CommFrm() { transfer_.reset(); }

// The window ends with Accepted however it is closed, so the result does not tell whether dives
// were stored; that comes through firstDiveId, which may be null if the caller has no use for it.
int CommFrm::RunTransfer(int transferMode, QWidget* parent, qint32* firstDiveId) {
    MDI_Module::Nav().TransferMode = std::uint8_t(transferMode);
    CommFrm form(transferMode, parent);
    platform::DialogRequest request;
    request.kind = platform::DialogKind::Form;
    request.title = form.windowTitle();
    request.ownWindow = true;
    request.buttons = {QStringLiteral("Start"), QStringLiteral("Close"), QStringLiteral("SaveDives"),
                       QStringLiteral("TestInterface"), QStringLiteral("Help")};
    const int result = platform::Dialogs::Current().RunForm(form, request);
    // Read while form still exists; it is a local and goes at the return.
    if (firstDiveId) *firstDiveId = form.FirstSavedDiveId();
    return result;
}

// --- Load, commands, timers ------------------------------------------------------------

void CommFrm::Form_Load() {
    PutOnTop();
    // The process keeps its priority: only the transfer thread is raised (TransferThread).
    Cmd->SetToolTip(QStringLiteral("Close"), GetText(141));
    Cmd->SetToolTip(QStringLiteral("TestInterface"), GetText(657));
    Cmd->SetToolTip(QStringLiteral("Help"), GetText(339));
    Cmd->SetToolTip(QStringLiteral("SaveDives"), GetText(512));
    Cmd->SetCaption(QStringLiteral("SaveDives"), GetText(512));
    Cmd->SetToolTip(QStringLiteral("SelectOpt"), GetText(519));
    Cmd->SetCaption(QStringLiteral("SelectAll"), GetText(658));
    Cmd->SetCaption(QStringLiteral("SelectNew"), GetText(659));
    Cmd->SetCaption(QStringLiteral("SelectNone"), GetText(660));
    Cmd->SetVisible(QStringLiteral("SaveDives"), false);
    Cmd->SetVisible(QStringLiteral("SelectOpt"), false);
    SetProgressVisible(false);
    Label3->setText(GetText(228));
    Frame2->setTitle(GetText(352));

    QString& model = MDI_Module::Nav().SelectedModelName;
    dcModelId_ = Global_Functions::ModelIdFromName(model);
    selectedModelName_ = model;
    switch (transferMode_) {
    case kReadSettings:
        setWindowTitle(GetText(486));
        Cmd->SetToolTip(QStringLiteral("Start"), GetText(537));
        break;
    case kWriteSettings:
        setWindowTitle(GetText(514));
        Cmd->SetToolTip(QStringLiteral("Start"), GetText(538));
        break;
    case kDownload:
        setWindowTitle(GetText(234) + QLatin1Char(' ') + selectedModelName_);
        Cmd->SetToolTip(QStringLiteral("Start"), GetText(535));
        break;
    default:
        break;
    }
    image_ = std::make_unique<MemoryImage>(dcModelId_);
    Lbl->setText(LoadInstructions(dcModelId_));
    Frame1->setTitle(GetText(352));
    ShowInstructions(true);
    // The order matters: the family follows from the model, the driver from the family, and
    // TestInterface needs both, the family for the baud rate and the driver for the presence
    // signal.
    linkFamily_ = Global_Functions::GetProtocolFamily(dcModelId_);
    driver_ = LinkFamilyDriver::For(linkFamily_);
    TestInterface(true);
}

void CommFrm::Cmd_ItemClick(const QString& key) {
    if (key == QLatin1String("Close")) CloseSession();
    else if (key == QLatin1String("TestInterface")) TestInterface(false);
    else if (key == QLatin1String("Help")) ShowCommHelp();
    else if (key == QLatin1String("SaveDives")) {
        // flow_ is null until Start has been given. After Close no new batch may begin, since
        // CloseTimer_Timer may already have found the link at rest and be unloading the window.
        if (flow_ && !closing_ && !flags_.Cancelled) flow_->SaveSelectedDives();
    }
    else if (key == QLatin1String("SelectAll")) SelectAllDives();
    else if (key == QLatin1String("SelectNew")) SelectNewDives();
    else if (key == QLatin1String("SelectNone")) SelectNoDives();
    else if (key == QLatin1String("Start")) StartTransfer();
}

// Escape arrives here. QDialog's own reject would end the modal show at once, while an exchange
// may still be running and before the device is sent to sleep.
void CommFrm::reject() { CloseSession(); }

void CommFrm::closeEvent(QCloseEvent* event) {
    // The event is refused because the window goes later, from CloseTimer_Timer.
    event->ignore();
    CloseSession();
}

void CommFrm::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // The platform window does not exist during construction, so the PutOnTop in Form_Load could
    // only record topmost_; it takes effect here.
    SetTopmost(topmost_);
}

// Both tests are needed: transfer_ knows of jobs on its thread, while a download flow counts as
// running until BatchDone has run on the window thread.
bool CommFrm::TransferRunning() const { return (flow_ && flow_->Running()) || transfer_->Running(); }

// A Start given during the cable test is remembered, and InterfaceTested calls this method again,
// so one press is enough. The flow is kept once made, which makes a later Start do nothing.
void CommFrm::StartTransfer() {
    if (interfaceTestPending_) {
        startAfterTest_ = true;   // the cable test of the load has not answered yet
        return;
    }
    if (!interfaceFound_) {
        Message(594, 16, 605);
        return;
    }
    if (flow_) return;   // one transfer per window
    flow_ = TransferFlow::ForMode(*this, transferMode_);
    // A mode other than 1, 2 or 3 has no flow; the Start button then stays enabled.
    if (!flow_) return;
    Cmd->SetEnabled(QStringLiteral("Start"), false);
    flow_->Start();
}

// Port and baud rate are worked out here, and the job takes copies. An empty port name or a port
// that does not open counts as no interface. On success the job leaves the line open.
void CommFrm::TestInterface(bool atLoad) {
    interfaceTestPending_ = true;
    const QString port = VerifyUSBPort();
    const qint32 baud = FamilyBaudRate(linkFamily_);
    LinkFamilyDriver* driver = driver_.get();
    // Shared by the job, which writes it on the transfer thread, and the closing step, which reads
    // it after this method has returned; a local variable would be gone by then.
    auto found = std::make_shared<bool>(false);
    transfer_->Run(
        [port, baud, driver, found](TransferLink& t) {
            // The test can be repeated by command, when the line may still be open from the test
            // before.
            t.Line.Close();
            if (port.isEmpty() || !t.Line.Open(port, baud)) return;
            *found = true;
            driver->SendPresence(t.Links);
        },
        this, [this, found, atLoad] { InterfaceTested(*found, atLoad); });
}

void CommFrm::InterfaceTested(bool found, bool atLoad) {
    interfaceTestPending_ = false;
    interfaceFound_ = found;
    auto* message = Cmd->ToolWidget(QStringLiteral("Message"));
    QPalette p = message->palette();
    p.setColor(QPalette::WindowText, found ? QColor(Qt::black) : QColor(Qt::red));
    message->setPalette(p);
    ShowStatus(GetText(found ? 592 : 593));
    if (!found) {
        platform::Desktop::Current().OpenUrl(
            QUrl::fromLocalFile(platform::ShippedDataDir() + QStringLiteral("/help/index.html")));
    } else if (atLoad) {
        // A device left awake by an earlier transfer is put to sleep first.
        LinkFamilyDriver* driver = driver_.get();
        // Handed over before a remembered Start is taken up below, so the sleep command is given
        // ahead of the flow's wake-up. A test by command leaves the device as it is.
        transfer_->Run([driver](TransferLink& t) { driver->Sleep(t.Links); }, this);
    }
    // Comes last because StartTransfer relies on the two flags set above. If no interface was
    // found, the remembered Start ends in message 594 and no flow is made.
    if (startAfterTest_) {
        startAfterTest_ = false;
        StartTransfer();
    }
}

void CommFrm::ShowCommHelp() {
    if (transferMode_ < kReadSettings || transferMode_ > kDownload) return;
    platform::Desktop::Current().OpenUrl(
        QUrl::fromLocalFile(platform::ShippedDataDir() + QStringLiteral("/help/index.html")));
}

// Asks for the close and returns at once. A save batch sees Cancelled before its next dive and
// stops there. The timer then tries once a second until nothing runs; a further call during that
// wait just restarts the second.
void CommFrm::CloseSession() {
    UnDoPutOnTop();
    SetAwakeTimer->stop();
    flags_.Cancelled = true;
    // Left set by a step that no longer clears it, Busy would make CloseTimer_Timer return each
    // time. TransferRunning still holds the close back while work is under way.
    flags_.Busy = false;
    CloseTimer->start();
}

void CommFrm::CloseTimer_Timer() {
    // The running exchange or flow ends first (it stops at its next test of Cancelled).
    if (closing_ || flags_.Busy || TransferRunning()) return;
    // Set before the sleep job starts: it keeps this method from running twice while that job is
    // under way, and SaveDives from starting a batch.
    closing_ = true;
    CloseTimer->stop();
    auto unload = [this] {
        if (transferMode_ == kDownload) {
            try {
                // A batch cut short by Close returns before its own renumbering, so it is made up
                // for here. A database error is reported but does not keep the window open.
                MDI_Module::RenumberLifetimeDives();
            } catch (const db::DbError&) {
                Message(299, 16, 280);
            }
        }
        unloaded_ = true;
        QDialog::done(QDialog::Accepted);
        Q_EMIT Closed();
    };
    if (interfaceFound_) {
        LinkFamilyDriver* driver = driver_.get();
        // unload is the closing step of this job, so the window stays until the sleep command has
        // been dealt with. Without an interface there is no line to send it on, and unload runs
        // directly.
        transfer_->Run([driver](TransferLink& t) { driver->Sleep(t.Links); }, this, unload);
    }
    else {
        unload();
    }
}

void CommFrm::SetAwakeTimer_Timer() {
    // A tick that falls into a running exchange is skipped rather than queued behind it; the next
    // one comes a second later. The flows also stop this timer for the length of a read or a
    // batch.
    if (flags_.Busy || TransferRunning()) return;
    LinkFamilyDriver* driver = driver_.get();
    transfer_->Run([driver](TransferLink& t) { driver->KeepAwake(t.Links); }, this);
}

// --- Status, progress, messages -----------------------------------------------------------

void CommFrm::ShowStatus(const QString& text) { Cmd->SetCaption(QStringLiteral("Message"), text); }

void CommFrm::ShowProgress(int n, int m) {
    // The product is taken in 64 bits, as n * 100 would overflow an int from about 21.4 million
    // on. A zero m gives 0 percent. In a batch of three dives the first one done reports 1 of 4,
    // which is 25; the third gives 75, and the final call 1 of 1 gives 100.
    const int p = m > 0 ? int((qint64(n) * 100) / m) : 0;
    Progress->setValue(std::clamp(p, 0, 100));
    // The number is put into the format as plain text. The last % stays as it is, since Qt
    // replaces just %p, %v and %m.
    Progress->setFormat(GetText(544) + QString::number(p) + QLatin1Char('%'));
}

void CommFrm::SetProgressVisible(bool visible) {
    progressTool_->setVisible(visible);
}

void CommFrm::PutOnTop() { SetTopmost(true); }
void CommFrm::UnDoPutOnTop() { SetTopmost(false); }

void CommFrm::SetTopmost(bool on) {
    topmost_ = on;
    // On the platform window itself: changing the widget's flags would hide the window
    // and end its modal show.
    if (QWindow* w = windowHandle()) w->setFlag(Qt::WindowStaysOnTopHint, on);
}

int CommFrm::Message(int textNumber, int style, int titleNumber) {
    return Message(GetText(textNumber), style, titleNumber);
}

// The window gives up its place on top while the box is shown, as it could otherwise cover it. For
// the window thread only; jobs on the transfer thread post their messages.
int CommFrm::Message(const QString& text, int style, int titleNumber) {
    UnDoPutOnTop();
    const int answer =
        CustomMsg_Function::ShowMessage(text, style, GetText(titleNumber), QString(), QString(), QString(), this);
    PutOnTop();
    return answer;
}

// WakeAndRead calls this before it hands the outcome to the flow, so the firmware revision and
// model name are in place when the flow goes on or calls WakeUpFailed.
void CommFrm::Woken(const WakeResult& wake) {
    firmwareRev_ = wake.FirmwareRev;
    // A wake-up that learned no name keeps the one already held.
    if (!wake.DeviceModelName.isEmpty()) deviceModelName_ = wake.DeviceModelName;
    for (const LinkMessage& m : wake.Messages) Message(m.Text, m.Style, m.Title);
}

void CommFrm::WakeUpFailed() {
    // A device that gave another name than the expected one, or none so far, ends the session. If
    // the names agree, the window stays open with text 150 in the status line.
    if (deviceModelName_ != MDI_Module::Nav().ExpectedModelName) {
        CloseSession();
        return;
    }
    SetProgressVisible(false);
    ShowStatus(GetText(150));
}

// --- Dives list ------------------------------------------------------------------------------

int CommFrm::DiveRowCount() const { return DivesModel->Rows(); }
// In these methods i is a row's position and n a dive's number, which is the row's key. They
// differ: with entry 2 left out of the list, dive 3 can stand at position 1. RowOf turns n into a
// position and gives a negative one for a dive that is not listed.
QString CommFrm::DiveRowText(int i) const { return DivesModel->Text(i); }
int CommFrm::DiveRowKey(int i) const { return DivesModel->Key(i); }
bool CommFrm::HasDiveRow(int n) const { return DivesModel->RowOf(n) >= 0; }
QString CommFrm::DiveText(int n) const { return DivesModel->Text(DivesModel->RowOf(n)); }

Qt::CheckState CommFrm::DiveCheckState(int n) const {
    return DivesModel->IsTicked(DivesModel->RowOf(n)) ? Qt::Checked : Qt::Unchecked;
}

void CommFrm::SetDiveCheckState(int n, Qt::CheckState state) {
    // Goes through setData, the way the view itself sets a tick, so the model treats both alike.
    DivesModel->setData(DivesModel->RowIndex(DivesModel->RowOf(n)), state, Qt::CheckStateRole);
}

bool CommFrm::IsDiveDisabled(int n) const { return DivesModel->IsDisabled(DivesModel->RowOf(n)); }
void CommFrm::SetDiveDisabled(int n, bool disabled) { DivesModel->SetDisabled(DivesModel->RowOf(n), disabled); }
bool CommFrm::HasStatusRow(int n) const { return DivesModel->HasStatus(DivesModel->RowOf(n)); }
QString CommFrm::StatusText(int n) const { return DivesModel->StatusText(DivesModel->RowOf(n)); }

void CommFrm::ListDives(const QList<DivesListRow>& rows) {
    ListUpdate update(*this);
    std::vector<int> numbers;
    std::vector<bool> disabled;
    numbers.reserve(size_t(rows.size()));
    disabled.reserve(size_t(rows.size()));
    for (const DivesListRow& r : rows) {
        numbers.push_back(r.Number);
        disabled.push_back(r.Disabled);
    }
    // The model gets a function for the texts instead of the texts themselves. The function holds
    // its own copy of rows, which Qt shares until it is changed, so it stays valid after this
    // method returns.
    DivesModel->Fill(std::move(numbers), [rows](int i) { return rows[i].Text; }, disabled);
}

void CommFrm::ShowInstructions(bool connection) {
    // The connection instructions cover the list until there is one.
    Frame1->setVisible(connection);
    Frame2->setVisible(!connection);
    Label3->setVisible(!connection);
    DivesList->setVisible(!connection);
}

bool CommFrm::Ticked(int i) const { return DivesModel->IsTicked(i); }

int CommFrm::RowKey(int i) const { return DivesModel->Key(i); }

// Keeps the status row in step with the tick: a ticked dive without one gets text 6945 beneath it,
// and an unticked dive loses it. When the two already agree nothing happens, so changes other than
// ticks do no harm.
void CommFrm::DivesList_ItemChanged(int i) {
    // Changes made by the program under a ListUpdate are not handled here. The guard taken below
    // likewise keeps this method's own changes from calling it again.
    if (listUpdates_ > 0) return;
    const int n = RowKey(i);
    if (n >= kStatusKeyOffset) return;
    ListUpdate update(*this);
    const int row = DivesModel->RowOf(n);
    const bool status = DivesModel->HasStatus(row);
    if (Ticked(i) && !status) {
        DivesModel->SetStatus(i, Global_Functions::GetText(6945));
        DivesList->expand(DivesModel->RowIndex(i));
    } else if (!Ticked(i) && status) {
        DivesModel->RemoveStatus(row);
    }
}

void CommFrm::SelectNoDives() {
    ListUpdate update(*this);
    DivesModel->SetTicks([this](int i) -> std::optional<bool> {
        // No value leaves a row's tick alone. Disabled rows, such as dives already handed to a
        // batch, thus keep theirs.
        if (DivesModel->IsDisabled(i)) return std::nullopt;
        return false;
    });
}

void CommFrm::SelectAllDives() {
    SelectNoDives();
    ListUpdate update(*this);
    DivesModel->SetTicks([this](int i) -> std::optional<bool> {
        if (DivesModel->IsDisabled(i)) return std::nullopt;
        return true;
    });
}

void CommFrm::SelectNewDives() {
    // Needed because the pass below sets ticks but clears none: a dive already in the log would
    // otherwise keep an earlier tick.
    SelectNoDives();
    ListUpdate update(*this);
    try {
        DivesModel->SetTicks([this](int i) -> std::optional<bool> {
            const int n = RowKey(i);
            // Dive numbers start at 1 and entries at 0, so dive 5 is looked up by entry 4.
            if (n < kStatusKeyOffset && !IsDiveExisted(n - 1)) return true;
            return std::nullopt;
        });
    } catch (const db::DbError&) {
        Message(299, 16, 280);
    }
}

void CommFrm::SetStatusRow(int n, const QString& text) {
    ListUpdate update(*this);
    const int row = DivesModel->RowOf(n);
    // Writes only where a status row exists. Ticking a dive makes that row, so progress and
    // results appear under the dives chosen for saving and no new rows arise here.
    if (DivesModel->HasStatus(row)) DivesModel->SetStatus(row, text);
}

// Here n is the entry's index from 0, not the dive number. An index outside the table gives false,
// the same answer as for a dive not yet in the log. The serial number takes part in the look-up,
// so it must have been decoded from the image first, as DownloadFlow::Read does before listing.
bool CommFrm::IsDiveExisted(int n) const {
    if (n < 0 || n >= kDiveEntryCount) return false;
    return devicelink::IsDiveExisted(entries_[n], dcModelId_, deviceSerialNo_);
}

}  // namespace devicelink
