#include "exchange/import_data_frm.h"

#include "common/file_cipher.h"
#include "common/globals.h"
#include "common/message_box.h"
#include "common/program_locale.h"
#include "common/texts.h"
#include "exchange/access_import.h"
#include "exchange/access_reader.h"
#include "exchange/dl7_reader.h"
#include "exchange/log_merge.h"
#include "navigation/nav_state.h"
#include "logstore/log_connection.h"
#include "platform/db.h"
#include "platform/dialogs.h"
#include "platform/durable_file.h"
#include "platform/long_work.h"
#include "platform/folders.h"

#include <QComboBox>
#include <algorithm>
#include <atomic>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QVBoxLayout>

using Global_Functions::GetText;

namespace exchange {

namespace {

void SystemMessage(const QString& text, int style, int titleNo) {
    platform::SystemMessage(text, style, GetText(titleNo));
}

}  // namespace

// The dialog's side of the older-log import: the message loop, the progress bar and
// the questions.
class ImportDataFrm::Host : public MdbImportHost {
public:
    explicit Host(ImportDataFrm& f) : f_(f) {}
    bool Yield() override {
        QCoreApplication::processEvents();
        return !f_.stopRequested_;
    }
    void Progress(int value, int maximum) override {
        f_.Progress->setRange(0, std::max(maximum, 1));
        f_.Progress->setValue(value);
        f_.Progress->show();
    }
    QString AskLogName(const QString& proposed) override {
        platform::DialogRequest r;
        r.kind = platform::DialogKind::Input;
        r.text = GetText(263);
        r.title = GetText(166);
        r.defaultText = proposed;
        const platform::DialogAnswer a = platform::Dialogs::Current().Ask(r);
        return a.accepted ? a.text.trimmed() : QString();
    }
    bool IsPlainName(const QString& name) override {
        return f_.hooks_.isPlainLogName ? f_.hooks_.isPlainLogName(name) : false;
    }
    QString OpenLogFile() override { return f_.hooks_.openLogFile ? f_.hooks_.openLogFile() : QString(); }
    QString FindMemoFile(const QString& fileName, const QString& folder) override {
        if (CustomMsg_Function::ShowMessage(GetText(403), 68, GetText(348)) == 7) return {};
        platform::DialogRequest r;
        r.kind = platform::DialogKind::OpenFile;
        r.directory = folder;
        r.filter = GetText(567) + QStringLiteral(" (*.txt)");
        r.defaultText = fileName;
        const platform::DialogAnswer a = platform::Dialogs::Current().Ask(r);
        if (!a.accepted || a.text.isEmpty()) return {};
        return QDir(folder).filePath(a.text);
    }

private:
    ImportDataFrm& f_;
};

ImportDataFrm::ImportDataFrm(ImportHooks hooks, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint), hooks_(std::move(hooks)) {
    setObjectName(QStringLiteral("ImportDataFrm"));
    setModal(true);
    setMinimumWidth(420);
    DiverLabel = new QLabel(this);
    DiverLabel->setObjectName(QStringLiteral("DiverLabel"));
    Diver = new QComboBox(this);
    Diver->setObjectName(QStringLiteral("Diver"));
    DiverLabel->hide();
    Diver->hide();
    OKCmd = new QPushButton(this);
    OKCmd->setObjectName(QStringLiteral("OKCmd"));
    SmartUI2 = new QPushButton(this);
    SmartUI2->setObjectName(QStringLiteral("SmartUI2"));
    CloseCmd = new QPushButton(this);
    CloseCmd->setObjectName(QStringLiteral("CloseCmd"));
    CloseCmd->hide();
    Progress = new QProgressBar(this);
    Progress->setObjectName(QStringLiteral("Progress"));
    Progress->hide();
    Label1 = new QLabel(this);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->setAlignment(Qt::AlignCenter);
    Timer1 = new QTimer(this);
    Timer1->setObjectName(QStringLiteral("Timer1"));
    Timer1->setInterval(200);

    auto* row = new QHBoxLayout;
    row->addWidget(DiverLabel);
    row->addWidget(Diver, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(OKCmd);
    buttons->addWidget(SmartUI2);
    buttons->addWidget(CloseCmd);
    buttons->addStretch(1);
    auto* outer = new QVBoxLayout(this);
    outer->addLayout(row);
    outer->addWidget(Label1);
    outer->addWidget(Progress);
    outer->addLayout(buttons);

    connect(Diver, &QComboBox::currentIndexChanged, this, [this] { SmartUI1_ItemSelected(); });
    connect(OKCmd, &QPushButton::clicked, this, [this] { OKCmd_Click(); });
    connect(SmartUI2, &QPushButton::clicked, this, [this] { SmartUI2_Click(); });
    connect(CloseCmd, &QPushButton::clicked, this, [this] { CloseCmd_Click(); });
    connect(Timer1, &QTimer::timeout, this, [this] { Timer1_Timer(); });
}

ImportDataFrm::~ImportDataFrm() = default;

void ImportDataFrm::Show(ImportHooks hooks, QWidget* parent) {
    ImportDataFrm form(std::move(hooks), parent);
    form.Form_Load();
    if (form.Unloaded()) return;
    platform::DialogRequest request;
    request.kind = platform::DialogKind::Form;
    request.title = form.windowTitle();
    request.buttons = {QStringLiteral("OKCmd"), QStringLiteral("SmartUI2"), QStringLiteral("CloseCmd")};
    platform::Dialogs::Current().RunForm(form, request);
}

void ImportDataFrm::Unload() {
    unloaded_ = true;
    Timer1->stop();
    older_.reset();
    if (isVisible()) reject();
}

void ImportDataFrm::Form_Load() {
    setWindowTitle(GetText(348));
    OKCmd->setText(GetText(702));
    SmartUI2->setText(GetText(141));
    HasDataTypeColumn = true;
    MDI_Module::Nav().IsBusy = false;
    OKCmd->setEnabled(false);

    platform::DialogRequest r;
    r.kind = platform::DialogKind::OpenFile;
    r.directory = platform::ProgramDir();
    r.title = GetText(348);
    r.filter = QStringLiteral("DAN's DL7 Level 1 (*.zxu *.ZXU);;Dive Log files (*.dlg *.DLG);;MS Access files (*.mdb *.MDB)");
    const platform::DialogAnswer a = platform::Dialogs::Current().Ask(r);
    if (!a.accepted || a.text.isEmpty()) {
        Unload();
        return;
    }
    const QString path = QDir(r.directory).filePath(a.text);
    SourceFolder = QFileInfo(path).absolutePath();
    const QString ext = path.right(4).toUpper();
    // A log shown read-only takes no dives: refused before the file is read. (An older
    // Access log is converted into a log of its own, never the one shown.)
    if ((ext == u".DLG" || ext == u".ZXU") && Globals::LogDB && Globals::LogDB->RefusesWrites()) {
        SystemMessage(GetText(logstore::kReadOnlyLogText), 16, 348);
        Unload();
        return;
    }
    if (ext == u".MDB") {
        LoadMdb(path);
    } else if (ext == u".DLG") {
        ImportDLGtoDLG(path);
    } else if (ext == u".ZXU") {
        if (!Globals::LogDB) {
            SystemMessage(GetText(5753), 16, 280);
        } else {
            ImportZXUtoDLG(path);
        }
        Unload();
    }
    // Any other file leaves the dialog empty: only Cancel does anything.
}

// ---- .mdb ---------------------------------------------------------------------------

void ImportDataFrm::LoadMdb(const QString& path) {
    std::unique_ptr<AccessTables> older;
    try {
        older = OpenAccessFile(path);
    } catch (const AccessError& e) {
        // A file that cannot be read leaves nothing to choose: the dialog closes with
        // its message rather than stay open empty.
        SystemMessage(GetText(e.textNo()), 16, 280);
        Unload();
        return;
    }
    LoadAccessTables(std::move(older));
}

void ImportDataFrm::LoadAccessTables(std::unique_ptr<AccessTables> older) {
    older_ = std::move(older);
    DiverLabel->setText(GetText(520) + QStringLiteral(":"));
    DiverLabel->show();
    Diver->show();
    const DiverList list = ListAccessDivers(*older_);
    HasDataTypeColumn = list.hasDataTypeColumn;
    {
        const QSignalBlocker quiet(Diver);
        for (const AccessDiver& d : list.divers) Diver->addItem(d.name, d.userId);
        Diver->setCurrentIndex(-1);
    }
    // Without a diver to choose the dialog has nothing left to offer: it closes after
    // its message.
    if (list.failureText == 148) {
        SystemMessage(GetText(148) + QStringLiteral("\r\n") + GetText(437), 16, 605);
        Unload();
        return;
    }
    if (list.failureText != 0) {
        SystemMessage(GetText(list.failureText), 16, list.failureText == 432 ? 605 : 280);
        Unload();
        return;
    }
    SelectFirstDiver();
}

void ImportDataFrm::SelectFirstDiver() {
    for (int i = 0; i < Diver->count(); ++i)
        if (!Diver->itemText(i).isEmpty()) {
            if (Diver->currentIndex() == i) SmartUI1_ItemSelected();
            else Diver->setCurrentIndex(i);
            return;
        }
}

void ImportDataFrm::SmartUI1_ItemSelected() {
    Progress->hide();
    const QString name = Diver->currentText();
    if (name.isEmpty() || !older_) return;
    SelectedDiverName = name;
    const auto id = FindDiver(*older_, name);
    if (!id) {
        SystemMessage(GetText(152), 16, 280);
        return;
    }
    SelectedUserID = *id;
    OKCmd->setEnabled(true);
}

void ImportDataFrm::OKCmd_Click() {
    if (!older_ || importing_) return;
    importing_ = true;
    Host host(*this);
    MdbImportRequest req;
    req.userId = SelectedUserID;
    req.diverName = SelectedDiverName;
    req.hasDataTypeColumn = HasDataTypeColumn;
    req.sourceFolder = SourceFolder;
    OKCmd->setEnabled(false);
    const MdbImportResult result = ImportMDBtoDLG(*older_, req, host);
    importing_ = false;
    OKCmd->setEnabled(true);
    if (stopRequested_) {
        FinishCancel();
        return;
    }
    if (result.kind == MdbImportResult::Done) {
        LogFile << result.logPath;
        for (int i = 0; i < Diver->count(); ++i)
            if (Diver->itemData(i).toInt() == SelectedUserID) {
                Diver->removeItem(i);
                break;
            }
        SelectFirstDiver();
    }
    if (Diver->count() > 0) return;
    Diver->hide();
    DiverLabel->hide();
    if (!LogFile.isEmpty()) SystemMessage(GetText(114), 48, 348);
    Unload();
}

// ---- .dlg ---------------------------------------------------------------------------

namespace {
// A dive log larger than this is no log: a long-time diver's log is some hundred MB.
constexpr qint64 kMaxLogBytes = qint64(2) << 30;
}  // namespace

void ImportDataFrm::ImportDLGtoDLG(const QString& path) {
    // Every refusal below leaves nothing to merge: the dialog closes after its message.
    db::Database* log = Globals::LogDB;
    if (!log) {
        SystemMessage(GetText(5753), 16, 280);
        Unload();
        return;
    }
    // The chosen file is only read: its copies live in a private folder of their own,
    // removed on every way out.
    const QString base = platform::SystemDir();
    QDir().mkpath(base);
    QTemporaryDir work(QDir(base).filePath(QStringLiteral("import-XXXXXX")));
    if (!work.isValid()) {
        SystemMessage(GetText(5753), 16, 280);
        Unload();
        return;
    }
    // Only a regular file of a size a log can have is copied and read whole: a folder,
    // a device or a pipe would be read without end.
    const QFileInfo chosen(path);
    if (!chosen.isFile() || chosen.size() > kMaxLogBytes) {
        SystemMessage(GetText(5753) + QStringLiteral("\n") +
                          (chosen.isFile() ? GetText(6779) : GetText(6778).arg(QDir::toNativeSeparators(path))),
                      16, 280);
        Unload();
        return;
    }
    const QString copy = work.filePath(chosen.fileName() + QStringLiteral(".import"));
    if (!QFile::copy(path, copy)) {
        SystemMessage(GetText(5753), 16, 280);
        Unload();
        return;
    }
    std::unique_ptr<db::Database> other;
    try {
        other = logstore::OpenLogConnection(copy, Globals::OldDBPassword, logstore::LogAccess::ReadOnly);
    } catch (const db::DbError&) {
        try {
            const QString plain = work.filePath(QFileInfo(copy).fileName() + QStringLiteral(".dec"));
            const QByteArray bytes = Global_Functions::CipherFileBytes(copy, Globals::FileKeyText);
            if (platform::ReplaceFileWith(plain, bytes, QFileDevice::ReadOwner | QFileDevice::WriteOwner).ok())
                other = logstore::OpenLogConnection(plain, Globals::DBPassword, logstore::LogAccess::ReadOnly);
        } catch (const std::exception&) {
            other.reset();
        }
    }
    if (!other) {
        SystemMessage(GetText(5753), 16, 280);
        Unload();
        return;
    }
    if (!other->TableExists(QStringLiteral("DIVEDATA")) || !other->TableExists(QStringLiteral("DIVEDETAILS"))) {
        SystemMessage(GetText(5754), 16, 280);
        Unload();
        return;
    }
    if (IsNewerLog(*other)) {
        SystemMessage(GetText(5758), 16, 280);
        Unload();
        return;
    }
    OKCmd->hide();
    // The merge is one transaction: Cancel stops it at the next dive and nothing of the
    // other log is kept.
    SmartUI2->setText(GetText(135));
    SmartUI2->show();
    CloseCmd->setText(GetText(141));
    CloseCmd->show();
    CloseCmd->setEnabled(false);
    Progress->setRange(0, 1);
    Progress->setValue(0);
    Progress->show();
    Label1->setText(Global_Functions::UpperText(GetText(773)));
    show();
    mergeStop_ = false;
    merging_ = true;
    MergeOutcome out;
    try {
        out = MergeLog(*log, *other, [this](int value, int maximum) {
            Progress->setRange(0, std::max(maximum, 1));
            Progress->setValue(value);
            // The dialog is modal: only its own Cancel can be clicked meanwhile.
            QCoreApplication::processEvents();
            if (mergeStop_) throw platform::WorkCancelled{};
        });
    } catch (const platform::WorkCancelled&) {
        merging_ = false;
        other.reset();
        SystemMessage(GetText(5780), 48, 280);
        Unload();
        return;
    }
    merging_ = false;
    SmartUI2->hide();
    other.reset();
    if (out.ok) Progress->setValue(Progress->maximum());
    if (!out.ok) {
        SystemMessage(GetText(5755) + QLatin1Char('\n') + out.error, 16, 280);
        Unload();
        return;
    }
    if (out.divesAdded > 0 && hooks_.afterDivesAdded) hooks_.afterDivesAdded();
    Label1->setText(Global_Functions::UpperText(GetText(365)));
    CloseCmd->setEnabled(true);
}

// ---- .zxu ---------------------------------------------------------------------------

// The file is read off the window thread: the dialog shows its progress and its
// Cancel stops the reading, after which nothing of the file is in the log.
void ImportDataFrm::ImportZXUtoDLG(const QString& path) {
    std::atomic<bool> stop{false};
    dl7Stop_ = &stop;
    OKCmd->hide();
    // The button stops the reading and discards what was read: it says Cancel.
    SmartUI2->setText(GetText(135));
    Label1->setText(GetText(5782));
    Progress->setRange(0, 100);
    Progress->setValue(0);
    Progress->show();
    show();
    MDI_Module::Nav().IsBusy = true;
    Dl7Run run;
    run.inBackground = true;
    run.stop = &stop;
    run.progress = [this](int percent) { Progress->setValue(std::clamp(percent, 0, 100)); };
    ImportDl7File(*Globals::LogDB, path, hooks_.afterDivesAdded, run);
    MDI_Module::Nav().IsBusy = false;
    dl7Stop_ = nullptr;
}

// ---- buttons ------------------------------------------------------------------------

void ImportDataFrm::keyPressEvent(QKeyEvent* event) {
    if (event->key() != Qt::Key_Escape) {
        QDialog::keyPressEvent(event);
        return;
    }
    event->accept();
    if (SmartUI2->isVisible()) SmartUI2_Click();
    else if (CloseCmd->isVisible() && CloseCmd->isEnabled()) CloseCmd_Click();
}

void ImportDataFrm::SmartUI2_Click() {
    if (merging_) {
        mergeStop_ = true;
        return;
    }
    Timer1->start();
}

void ImportDataFrm::CloseCmd_Click() { Unload(); }

void ImportDataFrm::Timer1_Timer() {
    QCoreApplication::processEvents();
    Timer1->stop();
    if (dl7Stop_) {
        // A DL7 file being read: it stops at once and stores nothing, so there is
        // nothing to ask; the reading closes the dialog when it has ended.
        dl7Stop_->store(true);
        return;
    }
    if (MDI_Module::Nav().IsBusy) {
        // Stopping deletes the new log: only an explicit Yes stops.
        if (!CustomMsg_Function::ConfirmLoss(GetText(350), 20, GetText(605))) return;
        // The import stops at its next step and removes what it made; the dialog
        // closes once it has returned.
        stopRequested_ = true;
        MDI_Module::Nav().IsBusy = false;
        if (importing_) return;
    }
    FinishCancel();
}

void ImportDataFrm::FinishCancel() {
    older_.reset();
    if (!LogFile.isEmpty()) SystemMessage(GetText(584), 48, 348);
    Unload();
}

}  // namespace exchange
