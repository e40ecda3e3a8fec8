#include "firmwareloader/updater_window.h"

#include "common/program_locale.h"
#include "common/vb_runtime.h"
#include "devicelink/transfer_thread.h"
#include "firmwareloader/updater_texts.h"
#include "platform/desktop.h"
#include "platform/dialogs.h"
#include "platform/durable_file.h"
#include "platform/folders.h"
#include "platform/registry.h"

#include <QCloseEvent>
#include <QKeyEvent>
#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QSettings>
#include <QStyle>
#include <QStyledItemDelegate>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace firmwareloader {
namespace {

// The sum messages, in the updater's language (text 6470 with the sum's number). The
// file reader itself stays free of texts: it is also built alone, for fuzzing.
QString SumErrorText(FirmwareFault fault) {
    switch (fault) {
        case FirmwareFault::SumError1: return Functions::GetUpdaterText(6470).arg(1);
        case FirmwareFault::SumError2: return Functions::GetUpdaterText(6470).arg(2);
        case FirmwareFault::SumError3: return Functions::GetUpdaterText(6470).arg(3);
        default: return {};
    }
}

constexpr int kFirmwareSummary = 5950;   // what the file will write
constexpr int kDiscardQuestion = 5951;   // discard the saved profile for good?
constexpr int kProfileWaiting = 5952;    // a saved profile waits to be written back
constexpr int kNotStartedByChecker = 6490;  // the command line is not the update checker's
constexpr int kFirmwareUnreadable = 6491;   // %1: the firmware file that is missing or unreadable
constexpr int kWrongModel = 5954;        // the file names no model this program knows
constexpr int kWrittenBack = 5957;       // the recovery wrote the settings back
constexpr int kFirmwareTruncated = 6430; // the firmware file ends before its last record
constexpr int kFirmwareDamaged = 6431;   // the firmware file cannot be read, no number noted
// The words of the message boxes' buttons, in the diver's language.
constexpr int kWordOk = 5958, kWordCancel = 5959, kWordYes = 5960, kWordNo = 5961;

struct Edition {
    const char* title;
    const char* program;
};
// The editions' titles and their main programs' files (on this system without ".exe";
// this suite's main program is Tydra2).
constexpr Edition kEditions[] = {
    {"Tessivo", "Tessivo"},
    {"Vintrel Computer Interface", "Pendro"},
    {"Brantoc Computer Interface", "Falwin"},
    {"Wyrrell Computer Interface", "Hemvik"},
    {"Quarvel Computer Interface", "Tydra2"},
    {"Olvask Computer Interface", "Olvask"},
    {"Yolvar DataLog", "Jorvan"},
    {"Cavanor Computer Interface", "Ulmaro"},
};

QString T(int n) { return Functions::GetUpdaterText(n); }

// Rows of the task list as tall as their wrapped event text needs in the event
// column's width.
class TaskRowDelegate : public QStyledItemDelegate {
public:
    explicit TaskRowDelegate(QTreeWidget* list) : QStyledItemDelegate(list), list_(list) {}
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        QSize size = QStyledItemDelegate::sizeHint(option, index);
        if (index.column() == 2) {
            const int width = std::max(40, list_->columnWidth(2) - 8);
            const QRect need = option.fontMetrics.boundingRect(QRect(0, 0, width, 100000), Qt::TextWordWrap,
                                                               index.data().toString());
            size.setHeight(std::max(size.height(), need.height() + 4));
        }
        return size;
    }

private:
    QTreeWidget* list_;
};

}  // namespace

UpdaterCommandLine ParseCommandLine(const QString& argument, const QString& launchToken) {
    return ParseCommandLine(QStringList{argument}, launchToken);
}

UpdaterCommandLine ParseCommandLine(const QStringList& arguments, const QString& launchToken) {
    UpdaterCommandLine c;
    const QStringList f = arguments.size() == 1 ? arguments[0].split(u'|') : arguments;
    // A line that is not the checker's still names the caller when one of its fields
    // is an edition's title: the caller is started again at the end.
    for (const QString& field : f)
        if (!EditionProgram(field).isEmpty()) c.callerTitle = field;
    if (f.size() < 2 || launchToken.isEmpty() || f[1] != launchToken) return c;
    c.valid = true;
    c.firmwareFilePath = f[0];
    c.callerTitle = f.value(2);
    if (f.size() > 3) {
        const double v = Runtime::Val(f[3]);
        c.languageColumn = int(qint64(Runtime::RoundHalfEven(v - 5000.0)) / 1000) + 1;
    }
    c.email = f.value(4).trimmed();
    return c;
}

QString LaunchToken() {
    const QString key = QStringLiteral("Secrets/LaunchToken");
    const QSettings user(platform::Registry::FilePath(), QSettings::IniFormat);
    if (user.contains(key)) return user.value(key).toString();
    const QSettings shipped(platform::ShippedDataDir() + QStringLiteral("/secrets.ini"), QSettings::IniFormat);
    return shipped.value(key).toString();
}

QString EditionProgram(const QString& callerTitle) {
    for (const Edition& e : kEditions)
        if (QString::fromLatin1(e.title).toUpper() == callerTitle.toUpper()) return QString::fromLatin1(e.program);
    return {};
}

QString HandBackArgument(int modelId, int serial, const QString& revision, int build) {
    return QString::number(modelId) + "|" + (serial >= 0 ? QString::number(serial) : QString()) + "|" + revision + "|" +
           QString::number(build);
}

MFUMain::MFUMain(QWidget* parent) : QWidget(parent), flags_(std::make_unique<devicelink::LinkFlags>()) {
    setObjectName(QStringLiteral("MFUMain"));
    setWindowTitle(QStringLiteral("Firmware Update"));
    reporter_ = new UpdateReporter(this);
    hdr_ = new QLabel(this);
    hdr_->setObjectName(QStringLiteral("Hdr"));
    label1_ = new QLabel(this);
    label1_->setObjectName(QStringLiteral("Label1"));
    label1_->setWordWrap(true);
    label1_->setAlignment(Qt::AlignTop | Qt::AlignLeft);
    taskLst_ = new QTreeWidget(this);
    taskLst_->setObjectName(QStringLiteral("TaskLst"));
    taskLst_->setColumnCount(4);
    taskLst_->setRootIsDecorated(false);
    // A long event wraps inside its row instead of ending in "...".
    taskLst_->setWordWrap(true);
    taskLst_->setUniformRowHeights(false);
    taskLst_->setTextElideMode(Qt::ElideNone);
    taskLst_->setItemDelegate(new TaskRowDelegate(taskLst_));
    connect(taskLst_->header(), &QHeaderView::sectionResized, taskLst_, [this](int column) {
        if (column == 2) taskLst_->doItemsLayout();
    });
    taskLst_->hide();
    backCmd_ = new QPushButton(this);
    backCmd_->setObjectName(QStringLiteral("BackCmd"));
    backCmd_->setEnabled(false);
    nextCmd_ = new QPushButton(this);
    nextCmd_->setObjectName(QStringLiteral("NextCmd"));
    closeCmd_ = new QPushButton(this);
    closeCmd_->setObjectName(QStringLiteral("CloseCmd"));
    auto* page = new QVBoxLayout;
    page->addWidget(hdr_);
    page->addWidget(label1_, 1);
    page->addWidget(taskLst_, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(backCmd_);
    buttons->addWidget(nextCmd_);
    buttons->addWidget(closeCmd_);
    auto* all = new QVBoxLayout(this);
    all->addLayout(page, 1);
    all->addLayout(buttons);
    resize(640, 440);
    connect(nextCmd_, &QPushButton::clicked, this, [this] { NextCmd_Click(); });
    connect(backCmd_, &QPushButton::clicked, this, [this] { BackCmd_Click(); });
    connect(closeCmd_, &QPushButton::clicked, this, [this] { CloseCmd_Click(); });
}

MFUMain::~MFUMain() {
    if (UpdaterLink* l = linkSeen_.load()) {
        l->AbortWait = true;
        l->AbortTransfer = true;
    }
    if (thread_) {
        // The link lives on the transfer thread: it goes with it.
        thread_->Run([this](devicelink::TransferLink&) { link_.reset(); }, this);
        thread_.reset();
    }
}

bool MFUMain::LinkFailed() const { return linkFailed_; }

void MFUMain::Message(const QString& text, int style, const QString& title) {
    platform::DialogRequest r;
    r.kind = platform::DialogKind::SystemMessage;
    r.text = text;
    r.style = style;
    r.title = title;
    platform::Dialogs::Current().Ask(r);
}

bool MFUMain::Form_Load(const QString& argument) { return Form_Load(QStringList{argument}); }

bool MFUMain::Form_Load(const QStringList& arguments) {
    line_ = ParseCommandLine(arguments, LaunchToken());
    if (!line_.valid) {
        // Started otherwise than by the update checker: the diver reads why, and the
        // dive log that asked for the update comes back.
        Functions::OpenUpdaterLanguage(line_.languageColumn);
        platform::UseToolkitLanguage(line_.languageColumn);
        platform::SetMessageButtonCaption(platform::MsgAnswer::Ok, T(kWordOk));
        Message(T(kNotStartedByChecker), 16, T(280));
        state_.profileRestored = true;
        CloseCmd_Click();
        return false;
    }
    const bool languageOpen = Functions::OpenUpdaterLanguage(line_.languageColumn);
    platform::UseToolkitLanguage(line_.languageColumn);
    for (const auto& [answer, word] : {std::pair{platform::MsgAnswer::Ok, kWordOk},
                                       std::pair{platform::MsgAnswer::Cancel, kWordCancel},
                                       std::pair{platform::MsgAnswer::Yes, kWordYes},
                                       std::pair{platform::MsgAnswer::No, kWordNo}})
        platform::SetMessageButtonCaption(answer, T(word));
    // Without its language file the program says so, and goes on with its English texts.
    if (!languageOpen) Message(T(280) + QStringLiteral(" 0001"), 16, T(280));
    setWindowTitle(T(820).isEmpty() ? QStringLiteral("Firmware Update") : T(820));
    state_.profileRestored = true;
    if (!GetCode()) {
        CloseCmd_Click();
        return false;
    }
    if (!TestInterface()) {
        closed_ = true;
        return false;
    }
    LoadInstructions(firmware_.modelId);
    return true;
}

bool MFUMain::GetCode() {
    InsertTaskList(TaskIcon::Busy, T(776), "...");
    QFile file(line_.firmwareFilePath);
    if (!QFileInfo(line_.firmwareFilePath).isFile() || !file.open(QIODevice::ReadOnly)) {
        linkFailed_ = true;
        Message(T(kFirmwareUnreadable).arg(QDir::toNativeSeparators(line_.firmwareFilePath)), 16, T(280));
        return false;
    }
    // A firmware file holds at most two segments of 1024 records and a separator.
    const QByteArray bytes = file.read(qint64(kRecordSize) * (2 * kMaxSegmentRecords + 3));
    const FirmwareReadResult result = ReadFirmwareFile(bytes);
    SetTaskStatus(T(777));
    InsertTaskList(TaskIcon::Busy, T(778), "...");
    switch (result.fault) {
        case FirmwareFault::ReadError:
            linkFailed_ = true;
            // A number only where one was noted: a file cut short or damaged says so instead.
            Message(result.notedNumber ? T(779) + " " + QString::number(result.notedNumber) + "!"
                                       : T(result.truncated ? kFirmwareTruncated : kFirmwareDamaged),
                    16, T(280));
            return false;
        case FirmwareFault::SumError1:
        case FirmwareFault::SumError2:
        case FirmwareFault::SumError3:
            Message(SumErrorText(result.fault), 16, T(280));
            return false;
        case FirmwareFault::WrongModel:
            Message(T(kWrongModel), 16, T(280));
            return false;
        case FirmwareFault::None: break;
    }
    firmware_ = result.image;
    firmwareLoaded_ = true;
    SetTaskStatus(T(777));
    QString event = firmware_.firmwareName + ", " + T(781) + ": " + firmware_.newRevision;
    if (!(firmware_.layout == SegmentLayout::FirstSegmentOnly &&
          (firmware_.firmwareBuild == 0 || firmware_.firmwareBuild > 99)))
        event += "." + QStringLiteral("%1").arg(firmware_.firmwareBuild, 2, 10, QChar(u'0'));
    InsertTaskList(TaskIcon::Note, event, QString());
    return true;
}

bool MFUMain::TestInterface() {
    for (;;) {
        portName_ = PortOverride.isEmpty() ? devicelink::VerifyUSBPort() : PortOverride;
        if (!portName_.isEmpty()) break;
        platform::DialogRequest r;
        r.kind = platform::DialogKind::SystemMessage;
        r.text = T(593) + ".\r\n" + T(802);
        r.title = T(605);
        r.style = 17;
        const platform::DialogAnswer a = platform::Dialogs::Current().Ask(r);
        if (!(a.accepted && a.button == 1)) return false;
    }
    flags_ = std::make_unique<devicelink::LinkFlags>();
    thread_ = std::make_unique<devicelink::TransferThread>(*flags_, nullptr);
    QEventLoop loop;
    const QString port = portName_;
    thread_->Run(
        [this, port](devicelink::TransferLink& tl) {
            // A port that will not open fails every exchange: the first wake shows it.
            tl.Line.Open(port, 38400);
            link_ = std::make_unique<UpdaterLink>(tl.Line);
            linkSeen_ = link_.get();
        },
        this, [&loop] { loop.quit(); });
    loop.exec();
    return true;
}

void MFUMain::LoadInstructions(int modelId) {
    QList<QStringList> steps;
    auto one = [](int n) { return QStringList{T(n)}; };
    const QString lineBreak = QStringLiteral("\r\n");
    switch (modelId) {
        case 6780: case 6789: case 6790: case 6871: case 6876: case 6882:
            for (int n : {640, 649, 773, 774, 772, 813}) steps << one(n);
            break;
        case 6778: case 6881: case 6980:
            steps << one(640) << one(654)
                  << QStringList{T(804) + lineBreak + T(805) + lineBreak + T(806) + lineBreak + T(807)};
            for (int n : {808, 809, 772, 813}) steps << one(n);
            break;
        default:
            for (int n : {640, 654, 655, 772, 813}) steps << one(n);
            break;
    }
    QString body;
    int counter = 1;
    for (const QStringList& s : steps) body += QString::number(counter++) + ". " + s.join(QString()) + "\r\n\r\n";
    // What will be written, before anything is.
    body += T(kFirmwareSummary)
                .arg(firmware_.firmwareName, firmware_.newRevision, QString::number(firmware_.modelId),
                     QString::number(firmware_.TotalBlocks()));
    const QDir profiles(ProfileFolder());
    if (!profiles.entryList({QString::number(modelId) + ".*.bin"}, QDir::Files).isEmpty())
        body += "\r\n\r\n" + T(kProfileWaiting);
    label1_->setText(body);
    hdr_->setText(Global_Functions::UpperText(T(352)));
    backCmd_->setText(T(799));
    closeCmd_->setText(T(141));
    nextCmd_->setText(T(800));
    taskLst_->setHeaderLabels({QString(), T(664), T(801), T(683)});
    taskLst_->setColumnWidth(0, 32);
    taskLst_->setColumnWidth(1, 60);
    taskLst_->setColumnWidth(2, 360);
    taskLst_->setColumnWidth(3, 80);
    // The event column takes the room the others leave; time and status keep theirs.
    QHeaderView* head = taskLst_->header();
    head->setStretchLastSection(false);
    head->setSectionResizeMode(1, QHeaderView::ResizeToContents);
    head->setSectionResizeMode(2, QHeaderView::Stretch);
    head->setSectionResizeMode(3, QHeaderView::ResizeToContents);
}

void MFUMain::InsertTaskList(TaskIcon icon, const QString& event, const QString& status) {
    const QString time = UpdateSequence::Now().toString(QStringLiteral("hh:mm:ss"));
    QMetaObject::invokeMethod(this, [this, icon, event, status, time] {
        auto* item = new QTreeWidgetItem(taskLst_, QStringList{QString(), time, event, status});
        item->setToolTip(2, event);
        const QStyle::StandardPixmap pix = icon == TaskIcon::Busy   ? QStyle::SP_BrowserReload
                                           : icon == TaskIcon::Note ? QStyle::SP_MessageBoxInformation
                                                                    : QStyle::SP_MessageBoxCritical;
        item->setIcon(0, style()->standardIcon(pix));
        item->setData(0, Qt::UserRole, int(icon));
        taskLst_->setCurrentItem(item);
    });
}

void MFUMain::SetTaskStatus(const QString& status) {
    QMetaObject::invokeMethod(this, [this, status] {
        // A status belongs to the step that is running: the last step row. Note and
        // error rows added after it carry none.
        for (int i = taskLst_->topLevelItemCount() - 1; i >= 0; --i) {
            QTreeWidgetItem* item = taskLst_->topLevelItem(i);
            if (item->data(0, Qt::UserRole).toInt() == int(TaskIcon::Busy) || i == 0) {
                item->setText(3, status);
                return;
            }
        }
    });
}

void MFUMain::ResetStage() { EnableBack(); }

void MFUMain::EnableBack() {
    QMetaObject::invokeMethod(this, [this] { backCmd_->setEnabled(true); });
}

void MFUMain::RunOnLink(const std::function<void(UpdaterLink&)>& job) {
    if (!thread_) return;
    QEventLoop loop;
    const bool failed = linkFailed_;
    bool after = failed;
    thread_->Run(
        [this, &job, failed, &after](devicelink::TransferLink&) {
            link_->LinkFailed = failed;
            job(*link_);
            after = link_->LinkFailed;
        },
        this, [&loop] { loop.quit(); });
    loop.exec();
    linkFailed_ = after;
}

void MFUMain::NextCmd_Click() {
    if (busy_ || closed_ || !nextCmd_->isEnabled()) return;
    state_.keepProfile = true;
    state_.profileRestored = true;
    label1_->hide();
    hdr_->hide();
    taskLst_->show();
    nextCmd_->setEnabled(false);
    if (linkFailed_) return;
    busy_ = true;
    backCmd_->setEnabled(false);
    RunOnLink([this](UpdaterLink& link) {
        UpdateSequence sequence(link, firmware_, state_, *this);
        sequence.UpdateFirmware();
    });
    QCoreApplication::sendPostedEvents(this);
    if (closeRequested_) {
        // Close came during the update: its waits have ended; now the close runs whole.
        busy_ = false;
        CloseCmd_Click();
        if (UpdateDone) UpdateDone();
        return;
    }
    auto finish = [this] {
        busy_ = false;
        // Close came while the report was on its way: it ran the report out; now it closes.
        if (closeRequested_) CloseCmd_Click();
        if (UpdateDone) UpdateDone();
    };
    if (state_.reportDue && !closed_) {
        state_.reportDue = false;
        reporter_->Finished = finish;
        reporter_->UpdateDatabase(firmware_.modelId, state_.deviceSerialNo, state_.oldRevisionText,
                                  firmware_.newRevision, firmware_.firmwareBuild, &line_.email);
    } else {
        finish();
    }
}

void MFUMain::BackCmd_Click() {
    if (busy_ || closed_ || !backCmd_->isEnabled()) return;
    GoBack();
}

void MFUMain::GoBack() {
    nextCmd_->setEnabled(true);
    backCmd_->setEnabled(false);
    label1_->show();
    hdr_->show();
    taskLst_->clear();
    taskLst_->hide();
    linkFailed_ = false;
}

void MFUMain::ProfileRecovering() {
    platform::Dialogs& dialogs = platform::Dialogs::Current();
    platform::DialogRequest ask;
    ask.kind = platform::DialogKind::SystemMessage;
    ask.text = T(818);
    ask.style = 52;
    ask.title = T(817);
    if (dialogs.Ask(ask).button != 6) {
        // No keeps the saved profile unless the diver discards it in so many words.
        platform::DialogRequest discard = ask;
        discard.text = T(kDiscardQuestion);
        // Yes/No with the warning picture; No, keeping the only copy, is the default.
        discard.style = platform::MsgStyle::YesNo | platform::MsgStyle::Warning | platform::MsgStyle::DefaultButton2;
        if (dialogs.Ask(discard).button == 6) platform::RemoveFileDurably(state_.backupPath);
        return;
    }
    const QString crlf = QStringLiteral("\r\n");
    auto step = [&](int n, int text) { return QString::number(n) + ". " + T(text) + crlf; };
    const QString steps = step(1, 640) + step(2, 654) + step(3, 804) + T(805) + crlf + T(806) + crlf + T(807) + crlf +
                          crlf + step(4, 808) + step(5, 809) + step(6, 819);
    while (!state_.profileRestored) {
        platform::DialogRequest r;
        r.kind = platform::DialogKind::SystemMessage;
        r.text = steps;
        r.style = platform::MsgStyle::OkCancel | platform::MsgStyle::Information;
        r.title = T(817);
        const platform::DialogAnswer a = dialogs.Ask(r);
        if (!(a.accepted && a.button == platform::MsgAnswer::Ok)) {
            // Cancel ends the recovery; the saved profile stays for a later run.
            state_.profileRestored = true;
            break;
        }
        UpdateSequence::Recovery outcome = UpdateSequence::Recovery::NoAnswer;
        RunOnLink([this, &outcome](UpdaterLink& link) {
            UpdateSequence sequence(link, firmware_, state_, *this);
            outcome = sequence.RecoverProfile();
        });
        QCoreApplication::sendPostedEvents(this);
        if (outcome == UpdateSequence::Recovery::WrittenBack)
            Message(T(kWrittenBack), platform::MsgStyle::Information, T(817));
        else if (outcome != UpdateSequence::Recovery::NothingSaved)
            state_.profileRestored = false;
    }
    RunOnLink([](UpdaterLink& link) { link.EndLink(); });
}

void MFUMain::CloseCmd_Click() {
    if (closed_) return;
    if (busy_) {
        // End the running device wait or the report on its way; the close follows when
        // the update has returned.
        closeRequested_ = true;
        if (UpdaterLink* l = linkSeen_.load()) {
            l->AbortWait = true;
            l->AbortTransfer = true;
        }
        if (reporter_->Busy()) reporter_->Abort();
        return;
    }
    if (!state_.profileRestored) ProfileRecovering();
    closed_ = true;
    if (UpdaterLink* l = linkSeen_.load()) {
        l->AbortWait = true;
        l->AbortTransfer = true;
    }
    UpdaterLink::WaitSeconds(1.0);
    const QString program = EditionProgram(line_.callerTitle);
    if (!program.isEmpty()) {
        QStringList args;
        const QString handBack = HandBack();
        if (!handBack.isEmpty()) args << handBack;
        platform::Desktop::Current().StartProgram(platform::BinaryDir() + "/" + program, args, platform::BinaryDir());
    }
    close();
}

QString MFUMain::HandBack() const {
    // Only what the device showed: no firmware read, a pending failure or an update left
    // unverified hand nothing back.
    if (!firmwareLoaded_ || linkFailed_ || state_.updateUnverified) return {};
    if (state_.deviceCurrent) {
        // Nothing was sent: the device's own revision, and its build when it tells it.
        if (!firmware_.BuildReadable()) return {};
        return HandBackArgument(firmware_.modelId, state_.deviceSerialNo, state_.id.deviceRevision,
                                state_.deviceBuild);
    }
    return HandBackArgument(firmware_.modelId, state_.deviceSerialNo, firmware_.newRevision, firmware_.firmwareBuild);
}

void MFUMain::closeEvent(QCloseEvent* e) {
    if (!closed_) {
        e->ignore();
        CloseCmd_Click();
        return;
    }
    e->accept();
    if (Ended) Ended();
}

void MFUMain::keyPressEvent(QKeyEvent* e) {
    if (e->key() == Qt::Key_Escape && e->modifiers() == Qt::NoModifier) {
        CloseCmd_Click();   // what the window's close button runs
        return;
    }
    QWidget::keyPressEvent(e);
}

}  // namespace firmwareloader
