#include "updatechecker/checker_window.h"

#include "common/message_box.h"
#include "common/texts.h"
#include "common/undrawable_question.h"
#include "common/utilities.h"
#include "platform/clock.h"
#include "platform/desktop.h"
#include "platform/dialogs.h"
#include "platform/durable_file.h"
#include "platform/folders.h"
#include "updatechecker/checker_settings.h"
#include "updatechecker/checker_texts.h"
#include "updatechecker/code_tables.h"
#include "updatechecker/notes_print.h"
#include "updatechecker/popup_frm.h"
#include "updatechecker/versions.h"

#include <QApplication>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QCryptographicHash>
#include <QFileInfo>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPrinter>
#include <QProgressBar>
#include <QPushButton>
#include <QStyle>
#include <QSystemTrayIcon>
#include <QTreeWidget>
#include <algorithm>

using NimbrelModule::GetCheckerText;
using NimbrelModule::MessageText;

namespace {

// Places are given in twips, as the window was laid out.
QRect Twips(int x, int y, int w, int h) { return QRect(x / 15, y / 15, w / 15, h / 15); }

template <class W>
W* Make(QWidget* parent, const char* name, QRect place, bool visible = true) {
    auto* w = new W(parent);
    w->setObjectName(QLatin1String(name));
    w->setGeometry(place);
    w->setVisible(visible);
    return w;
}

QPushButton* Button(QWidget* parent, const char* name, QRect place, bool visible = true) {
    return Make<QPushButton>(parent, name, place, visible);
}

// Plain text boxes show line ends as "\n".
QString ForDisplay(QString text) { return text.replace(QStringLiteral("\r\n"), QStringLiteral("\n")); }

}  // namespace

frm_Nimbrel::frm_Nimbrel(NimbrelModule::CheckerCommandLine line, QWidget* parent)
    : QWidget(parent), Line(std::move(line)) {
    setObjectName(QStringLiteral("frm_Nimbrel"));
    setFixedSize(10545 / 15, 6360 / 15);
    setStyleSheet(QStringLiteral("frm_Nimbrel { background-color: #C0C0C0; }"));
    setAttribute(Qt::WA_StyledBackground);

    Label1 = Make<QLabel>(this, "Label1", Twips(2280, 480, 6535, 330));
    Label2 = Make<QLabel>(this, "Label2", Twips(2280, 720, 6685, 330));
    for (QLabel* l : {Label1, Label2}) {
        QFont f = l->font();
        f.setBold(true);
        l->setFont(f);
    }
    lbWelcome = Make<QLabel>(this, "lbWelcome", Twips(2280, 1080, 6735, 615));
    lbWelcome->setWordWrap(true);
    lbNote = Make<QLabel>(this, "lbNote", Twips(2280, 1080, 5280, 285), false);
    lstProduct = Make<QTreeWidget>(this, "lstProduct", Twips(2280, 1440, 8160, 1950), false);
    lstProduct->setRootIsDecorated(false);
    lstProduct->setColumnCount(5);
    for (int c = 0; c < 5; ++c) lstProduct->setColumnWidth(c, QList<int>{200, 75, 75, 100, 90}[c]);
    lbProgress = Make<QLabel>(this, "lbProgress", Twips(2280, 2400, 4800, 285), false);
    pBar = Make<QProgressBar>(this, "pBar", Twips(2280, 2700, 4935, 255), false);
    pBar->setRange(0, 100);
    pBar->setValue(0);
    lbNote2 = Make<QLabel>(this, "lbNote2", Twips(2280, 3480, 6135, 1455), false);
    lbNote2->setWordWrap(true);
    cmdNote = Button(this, "cmdNote", Twips(8520, 3510, 1815, 315), false);
    cmdNote->setEnabled(false);
    cmdDownload = Button(this, "cmdDownload", Twips(8520, 3900, 1815, 315), false);
    cmdDownload->setEnabled(false);
    EUAFrame = Make<QGroupBox>(this, "EUAFrame", Twips(2280, 450, 8175, 4500), false);
    // When shown it covers the list area whole.
    EUAFrame->setAutoFillBackground(true);
    DetailsTxt = Make<QPlainTextEdit>(EUAFrame, "DetailsTxt", Twips(60, 300, 8055, 4140));
    AgreementTxt = Make<QPlainTextEdit>(EUAFrame, "AgreementTxt", Twips(60, 300, 8055, 4140), false);
    for (QPlainTextEdit* t : {DetailsTxt, AgreementTxt}) t->setReadOnly(true);
    ReadPrevCmd = Button(this, "ReadPrevCmd", Twips(5520, 4980, 615, 375), false);
    ReadPrevCmd->setText(QStringLiteral("<<"));
    ReadNextCmd = Button(this, "ReadNextCmd", Twips(6240, 4980, 615, 375), false);
    ReadNextCmd->setText(QStringLiteral(">>"));
    PrintCmd = Button(this, "PrintCmd", Twips(9840, 4980, 495, 360), false);
    PrintCmd->setIcon(style()->standardIcon(QStyle::SP_FileIcon));
    cmdBack = Button(this, "cmdBack", Twips(2400, 5880, 1815, 360));
    cmdBack->setEnabled(false);
    cmdNext = Button(this, "cmdNext", Twips(4680, 5880, 1815, 360));
    cmdEnd = Button(this, "cmdEnd", Twips(8520, 5880, 1815, 360));
    AgreeCmd = Button(this, "AgreeCmd", Twips(2280, 5880, 5775, 360), false);
    DisagreeCmd = Button(this, "DisagreeCmd", Twips(8160, 5880, 2175, 360), false);

    connect(cmdNext, &QPushButton::clicked, this, &frm_Nimbrel::cmdNext_Click);
    connect(cmdDownload, &QPushButton::clicked, this, &frm_Nimbrel::cmdDownload_Click);
    connect(AgreeCmd, &QPushButton::clicked, this, &frm_Nimbrel::AgreeCmd_Click);
    connect(DisagreeCmd, &QPushButton::clicked, this, &frm_Nimbrel::DisagreeCmd_Click);
    connect(cmdNote, &QPushButton::clicked, this, &frm_Nimbrel::cmdNote_Click);
    connect(cmdEnd, &QPushButton::clicked, this, &frm_Nimbrel::cmdEnd_Click);
    connect(ReadNextCmd, &QPushButton::clicked, this, &frm_Nimbrel::ReadNextCmd_Click);
    connect(ReadPrevCmd, &QPushButton::clicked, this, &frm_Nimbrel::ReadPrevCmd_Click);
    connect(PrintCmd, &QPushButton::clicked, this, &frm_Nimbrel::PrintCmd_Click);
    connect(lstProduct, &QTreeWidget::itemDoubleClicked, this, [this] { cmdNote_Click(); });
    connect(lstProduct, &QTreeWidget::itemEntered, this, [this](QTreeWidgetItem* item, int column) {
        lstProduct->setToolTip(column == 0 && item ? item->text(0) : QString());
    });
    lstProduct->setMouseTracking(true);

    connect(&reader_, &NimbrelModule::UpdateReader::Progress, this, &frm_Nimbrel::OnProgress);
    connect(&reader_, &NimbrelModule::UpdateReader::Failed, this, &frm_Nimbrel::OnFailed);
    connect(&reader_, &NimbrelModule::UpdateReader::Complete, this, &frm_Nimbrel::OnComplete);
    connect(&quit_, &QuitRequest::QuitClient::Finished, this, &frm_Nimbrel::OnQuitAnswer);
}

frm_Nimbrel::~frm_Nimbrel() {
    reader_.Abort();
    delete SysTray;
}

QString frm_Nimbrel::UpdaterPath() {
    return UpdaterProgram.isEmpty() ? platform::BinaryDir() + QStringLiteral("/Kestrova") : UpdaterProgram;
}

bool frm_Nimbrel::Form_Load() {
    PopupPrepared = false;
    CheckerPopupAccepted = false;
    ReadingAgreement = false;
    NoUpdateFound = true;
    hide();
    if (!InitContents()) {
        EndPath();
        return false;
    }
    ReadNextCmd->setToolTip(GetCheckerText(38));
    ReadPrevCmd->setToolTip(GetCheckerText(37));

    if (Line.ShowNowFlag == 1) {
        show();
        return true;
    }
    // A background run reads at once, with the window still hidden. Whether the
    // computer is connected shows in the reads themselves.
    pBar->show();
    lbProgress->show();
    reader_.ResetRetries();
    if (Line.FirmwareMode() && Line.CheckMode == 1) {
        ReadingAgreement = true;
        StartRead(AgreementURL, NimbrelModule::kMaxListBytes);
    } else {
        StartRead(ListURL, NimbrelModule::kMaxListBytes);
    }
    return true;
}

bool frm_Nimbrel::InitContents() {
    const QString language = CheckerCodes::ToLanguage(Line.LanguageCode);
    if (!Line.FirmwareMode()) {
        NotesPageShown = false;
        ListURL = QUrl(CheckerCodes::Text(100) + Line.ProductCode + QStringLiteral(".ini"));
    } else {
        NotesPageShown = true;
        ReadNextCmd->show();
        ReadPrevCmd->show();
        PrintCmd->show();
        ReadPrevCmd->setEnabled(false);
        ReadNextCmd->setEnabled(true);
        EUAFrame->setTitle(GetCheckerText(37));
        const QString stem = CheckerCodes::Text(500) + Line.ProductCode + u'_' + language;
        AgreementURL = QUrl(stem + QStringLiteral("_Released.Readme"));
        ListURL = QUrl(stem + QStringLiteral("_Released.ini"));
    }
    ProductRow = NimbrelModule::MatchProduct(Line);
    if (ProductRow == 0) return false;
    ProductName = CheckerCodes::Text(ProductRow + 1000);
    SetCaptions();
    return true;
}

void frm_Nimbrel::SetCaptions() {
    const QString kind = GetCheckerText(Line.FirmwareMode() ? 35 : 1);
    const QString caption = ProductName + u' ' + kind;
    setWindowTitle(caption);
    Label1->setText(ProductName);
    Label2->setText(GetCheckerText(26));
    lbNote->setText(GetCheckerText(28));
    lbNote2->setText(GetCheckerText(27));
    PrintCmd->setToolTip(GetCheckerText(36));
    AgreeCmd->setText(GetCheckerText(39));
    DisagreeCmd->setText(GetCheckerText(40));
    lstProduct->setHeaderLabels({GetCheckerText(3), GetCheckerText(12), GetCheckerText(20), GetCheckerText(21),
                                 GetCheckerText(19)});
    FitColumnHeads();
    cmdNote->setText(GetCheckerText(19));
    cmdDownload->setText(GetCheckerText(30));
    cmdBack->setText(GetCheckerText(16));
    cmdNext->setText(GetCheckerText(18));
    cmdEnd->setText(GetCheckerText(17));
    if (!Line.FirmwareMode())
        lbWelcome->setText(GetCheckerText(2) + u' ' + GetCheckerText(25));
    else
        lbWelcome->setText(GetCheckerText(31) + GetCheckerText(45) + ProductName + QStringLiteral(". ") +
                           GetCheckerText(25));
}

void frm_Nimbrel::FitColumnHeads() {
    // Every head and value is read whole and the list does not scroll sideways: the
    // columns after the first are as wide as their heads and values, and the first (the
    // product's name, whole in its tooltip) takes the room that is left, but never less
    // than its own head. Heads that do not fit side by side are set on two lines, the
    // widest first.
    QHeaderView* head = lstProduct->header();
    QTreeWidgetItem* heads = lstProduct->headerItem();
    const int n = lstProduct->columnCount();
    const int room = lstProduct->width() - 2 * lstProduct->frameWidth();
    for (int c = 0; c < n; ++c) heads->setText(c, heads->text(c).replace(u'\n', u' '));
    auto widest = [](const QFontMetrics& fm, const QString& text) {
        int w = 0;
        for (const QString& line : text.split(u'\n')) w = std::max(w, fm.horizontalAdvance(line));
        return w;
    };
    // A head's own hint falls short of the widest scripts' text by a few pixels.
    auto headWidth = [&](int c) {
        return std::max(head->sectionSizeHint(c), widest(head->fontMetrics(), heads->text(c)) + 12);
    };
    auto columnWidth = [&](int c) {
        int width = headWidth(c);
        for (int r = 0; r < lstProduct->topLevelItemCount(); ++r) {
            const QTreeWidgetItem* row = lstProduct->topLevelItem(r);
            if (row->isFirstColumnSpanned()) continue;
            width = std::max(width, QFontMetrics(row->font(c)).horizontalAdvance(row->text(c)) + 12);
        }
        return width;
    };
    for (;;) {
        int total = headWidth(0);
        for (int c = 1; c < n; ++c) total += columnWidth(c);
        if (total <= room) break;
        // The widest head that is still on one line and has a space is broken nearest its middle.
        int broken = -1;
        for (int c = 0; c < n; ++c) {
            const QString text = heads->text(c);
            if (text.contains(u'\n') || !text.contains(u' ')) continue;
            if (broken < 0 || headWidth(c) > headWidth(broken)) broken = c;
        }
        if (broken < 0) break;
        QString text = heads->text(broken);
        int at = -1;
        for (int k = 0; k < text.size(); ++k)
            if (text[k] == u' ' && (at < 0 || std::abs(k - int(text.size()) / 2) < std::abs(at - int(text.size()) / 2)))
                at = k;
        text[at] = u'\n';
        heads->setText(broken, text);
    }
    int others = 0;
    for (int c = 1; c < n; ++c) {
        const int width = columnWidth(c);
        lstProduct->setColumnWidth(c, width);
        others += width;
    }
    lstProduct->setColumnWidth(0, std::max(headWidth(0), room - others));
}

void frm_Nimbrel::StartRead(const QUrl& url, qint64 maxBytes) { reader_.Start(url, maxBytes); }

void frm_Nimbrel::cmdNext_Click() {
    if (ended_) return;
    cmdNext->setEnabled(false);
    pBar->show();
    lbProgress->show();
    reader_.ResetRetries();
    StartRead(ListURL, NimbrelModule::kMaxListBytes);
}

void frm_Nimbrel::OnProgress(qint64 received, const QString& status) {
    lbProgress->setText(status);
    if (!Downloading || !progressRow_) return;
    if (received > 0 && ExpectedSize > 0) {
        const double percent = double(received) / double(ExpectedSize) * 100.0;
        // Whole percent: a cell shows it whole. 100 is shown only once the file is
        // checked and saved (DownloadComplete): the last bytes received are not yet that.
        progressRow_->setText(1, QString::number(int(std::min(99.0, percent))));
        pBar->setValue(int(std::min(99.0, percent)));
    }
    const double p = progressRow_->text(1).toDouble();
    if (p > 33 && p < 65)
        progressRow_->setForeground(1, QColor(255, 255, 0));
    else if (p > 66)
        progressRow_->setForeground(1, QColor(0, 255, 0));
    progressRow_->setText(2, QLocale().toString(ExpectedSize / 1024) + QStringLiteral(" KB"));
    FitProgressColumns();
}

// Every cell of the progress row shows its text whole: a column is widened to what
// it holds now, never narrowed.
void frm_Nimbrel::FitProgressColumns() {
    for (int c = 0; c < lstProduct->columnCount(); ++c) {
        const int was = lstProduct->columnWidth(c);
        lstProduct->resizeColumnToContents(c);
        if (lstProduct->columnWidth(c) < was) lstProduct->setColumnWidth(c, was);
    }
}

void frm_Nimbrel::OnFailed(const QString& /*reason*/) {
    if (ReadingAgreement) {
        // The agreement is only read in a hidden background run: without it the run
        // cannot go on, and nothing lets the diver end it, so it ends here.
        ReadingAgreement = false;
        EndPath();
        return;
    }
    if (!Downloading) LoadUpdateList(false);
    if (!Downloading && Line.BackgroundRun() && !isVisible()) {
        // A hidden run whose reads all failed ends quietly instead of waiting for ever.
        EndPath();
        return;
    }
    if (reader_.TooLarge) {
        // The server was reached; what it sent was more than may be kept.
        Message(MessageText(NimbrelModule::kTooLarge).arg(QLocale().toString(reader_.Limit() / 1024)), 16,
                GetCheckerText(10));
        return;
    }
    // A server that sent the read on: the message says where, and what went wrong there.
    const QString to = reader_.LastRedirect.toDisplayString();
    switch (reader_.LastRedirectFault) {
        case NimbrelModule::UpdateReader::RedirectFault::Refused:
            Message(MessageText(NimbrelModule::kRedirectRefused).arg(to), 16, GetCheckerText(10));
            return;
        case NimbrelModule::UpdateReader::RedirectFault::Unreached:
            Message(MessageText(NimbrelModule::kRedirectUnreached).arg(to), 16, GetCheckerText(10));
            return;
        case NimbrelModule::UpdateReader::RedirectFault::Loop:
            Message(MessageText(NimbrelModule::kRedirectLoop), 16, GetCheckerText(10));
            return;
        case NimbrelModule::UpdateReader::RedirectFault::None:
            break;
    }
    // A server that answered was reached: the message says what it answered.
    const int status = reader_.LastStatus;
    if (status >= 300) {
        Message(MessageText(NimbrelModule::kServerError).arg(status), 16, GetCheckerText(10));
        return;
    }
    if (status > 0) {
        Message(MessageText(NimbrelModule::kServerCutShort), 16, GetCheckerText(10));
        return;
    }
    Message(GetCheckerText(9), 16, GetCheckerText(10));
}

void frm_Nimbrel::OnComplete(const QByteArray& body) {
    if (ReadingAgreement) {
        AgreementArrived(body);
        StartRead(ListURL, NimbrelModule::kMaxListBytes);
        return;
    }
    if (Downloading) {
        DownloadComplete(body);
        return;
    }
    ReceivedText = body;
    LoadUpdateList(true);
    BackgroundDecision();
}

void frm_Nimbrel::AgreementArrived(const QByteArray& body) {
    ReadingAgreement = false;
    AgreementTxt->setPlainText(ForDisplay(NimbrelModule::AgreementText(body)));
    ReceivedText.clear();
    EUAFrame->show();
    AgreeCmd->show();
    DisagreeCmd->show();
    cmdBack->hide();
    cmdNext->hide();
    cmdEnd->hide();
}

void frm_Nimbrel::LoadUpdateList(bool parse) {
    cmdNext->setEnabled(false);
    lbWelcome->hide();
    lstProduct->clear();
    lstProduct->setWordWrap(false);
    bool haveList = false;
    bool newer = false;
    if (parse) {
        Record = NimbrelModule::JudgeUpdateList(ReceivedText);
        // A list whose fields would change an address or a file name is no list.
        haveList = Record.verdict == NimbrelModule::ListVerdict::Usable;
        if (haveList) newer = NimbrelModule::IsNewer(Line.OurVersion, Record.version);
    }

    if (haveList && newer) {
        lbNote->show();
        lbNote2->show();
        NoUpdateFound = false;
        auto* row = new QTreeWidgetItem(
            lstProduct, QStringList{ProductName, Line.OurVersion, Record.version, Record.date, GetCheckerText(29)});
        QFont f = row->font(4);
        f.setUnderline(true);
        row->setFont(4, f);
        row->setForeground(4, QColor(0, 0, 255));
        if (Record.sizeGiven) ExpectedSize = Record.expectedSize;
        DownloadURL = NimbrelModule::DownloadUrl(Line.FirmwareMode(), Line.ProductCode, Record);
        const QString folder = CheckerSettings::DownloadDir();
        TargetFile = NimbrelModule::PathInside(
            folder, NimbrelModule::TargetFileName(Line.FirmwareMode(), ProductName, Record));
        NotesFile = NimbrelModule::PathInside(folder, NimbrelModule::NotesFileName(ProductName, Record));
        WriteNotes();
        cmdNote->setEnabled(!NotesFile.isEmpty());
        cmdDownload->setEnabled(!TargetFile.isEmpty());
        if (Line.ShowNowFlag < 1) {
            ShowTray();
            const QString name = ProductName;
            const bool german = Line.LanguageCode == 6000;
            const QString title = german ? GetCheckerText(Line.FirmwareMode() ? 44 : 22)
                                         : GetCheckerText(Line.FirmwareMode() ? 44 : 1);
            QString label;
            if (german)
                label = GetCheckerText(41) + QStringLiteral("\n") + GetCheckerText(43);
            else if (!Line.FirmwareMode())
                label = GetCheckerText(13) + name + u' ' + GetCheckerText(42);
            else
                label = GetCheckerText(34) + u' ' + name + u' ' + GetCheckerText(42) + QStringLiteral("\n") +
                        GetCheckerText(43);
            PreparePopup(title, label);
            PopupPrepared = true;
            CheckerPopupAccepted = true;
        }
    } else if (haveList) {
        NoUpdateFound = true;
        auto* row = new QTreeWidgetItem(lstProduct);
        row->setText(0, u' ' + GetCheckerText(11) + QStringLiteral("\n ") + GetCheckerText(12) +
                            QStringLiteral(": ") + Line.OurVersion);
        row->setFirstColumnSpanned(true);
        row->setFont(0, QFont(QStringLiteral("Courier New"), 8, QFont::Bold));
        if (Line.ShowNowFlag != 1) {
            ShowTray();
            PreparePopup(GetCheckerText(Line.FirmwareMode() ? 35 : 1), GetCheckerText(11));
            if (!Line.FirmwareMode()) {
                PopupPrepared = false;
                CheckerPopupAccepted = false;
                return;
            }
            PopupPrepared = true;
            CheckerPopupAccepted = false;
        }
    } else {
        // A list the checks refused says so; it is not the same as no list at all.
        const bool refused = parse && Record.verdict == NimbrelModule::ListVerdict::Refused;
        auto* row = new QTreeWidgetItem(lstProduct);
        row->setText(0, refused ? MessageText(NimbrelModule::CheckerMessage(Record.refusedText)) : GetCheckerText(14));
        row->setToolTip(0, row->text(0));
        row->setFirstColumnSpanned(true);
        // Read whole in the list's width, in the list's own colour: the row is a message,
        // not a choice, so it cannot be selected.
        row->setFlags(Qt::ItemIsEnabled);
        lstProduct->setWordWrap(true);
        const int width = lstProduct->width() - 2 * lstProduct->frameWidth() - 8;
        const QRect text = QFontMetrics(row->font(0)).boundingRect(QRect(0, 0, width, 10000), Qt::TextWordWrap,
                                                                   row->text(0));
        row->setSizeHint(0, QSize(width, text.height() + 6));
    }
    if (lstProduct->topLevelItemCount() > 0 && !lstProduct->topLevelItem(0)->isFirstColumnSpanned())
        FitColumnHeads();

    // The read is over: its progress would only lie over the list.
    lbProgress->hide();
    pBar->hide();
    lstProduct->show();
    cmdEnd->setText(u'&' + GetCheckerText(15));
    cmdNote->show();
    cmdDownload->show();
}

void frm_Nimbrel::WriteNotes() {
    const QString notes = NimbrelModule::NotesText(Line.FirmwareMode(), Record);
    if (Line.FirmwareMode()) {
        DetailsTxt->setPlainText(ForDisplay(notes));
        DetailsTxt->show();
    }
    // A notes file that cannot be written leaves the release offered; the notes are
    // still on the notes page in firmware mode.
    if (NotesFile.isEmpty() ||
        !platform::ReplaceFileWith(NotesFile, notes.toLatin1(), QFileDevice::ReadOwner | QFileDevice::WriteOwner)
             .ok())
        NotesFile.clear();
}

void frm_Nimbrel::PreparePopup(const QString& title, const QString& label) {
    popupTitle_ = title;
    popupLabel_ = label;
}

void frm_Nimbrel::ShowTray() {
    TrayWanted = true;
    if (SysTray || !QSystemTrayIcon::isSystemTrayAvailable()) return;
    SysTray = new QSystemTrayIcon(style()->standardIcon(QStyle::SP_BrowserReload), this);
    SysTray->setToolTip(ProductName + u' ' + GetCheckerText(Line.FirmwareMode() ? 35 : 1));
    SysTray->show();
}

void frm_Nimbrel::BackgroundDecision() {
    if (ended_) return;
    // A hidden run with nothing to ask ends: any show-now value but 1 counts as hidden.
    if (Line.BackgroundRun() && !PopupPrepared && !CheckerPopupAccepted && !isVisible()) {
        EndPath();
        return;
    }
    if (!PopupPrepared) return;
    PopupFrm popup(nullptr);
    const QString cancel = GetCheckerText(NoUpdateFound ? 46 : 17);
    popup.SetTexts(popupTitle_, popupLabel_, GetCheckerText(18), cancel);
    if (CheckerPopupAccepted) {
        NoUpdateFound = false;
    } else {
        NoUpdateFound = true;
        popup.CancelCmd->setText(GetCheckerText(46));
        if (Line.ShowNowFlag == 2) {
            CheckerPopupAccepted = false;
            EndPath();
            return;
        }
        popup.OkCmd->setEnabled(false);
    }
    platform::DialogRequest request;
    request.kind = platform::DialogKind::Form;
    request.title = popupTitle_;
    request.text = popupLabel_;
    request.buttons = {QStringLiteral("OkCmd"), QStringLiteral("CancelCmd")};
    popup_ = &popup;
    platform::Dialogs::Current().RunForm(popup, request);
    popup_ = nullptr;
    CheckerPopupAccepted = popup.Accepted && popup.OkCmd->isEnabled();
    if (!NoUpdateFound && CheckerPopupAccepted) {
        show();
        return;
    }
    EndPath();
}

bool frm_Nimbrel::DownloadCheckable() const { return ExpectedSize > 0 || !Record.sha256.isEmpty(); }

void frm_Nimbrel::cmdDownload_Click() {
    if (ended_ || Downloading || TargetFile.isEmpty()) return;
    if (!DownloadCheckable()) {
        // A file that nothing can be checked against is not fetched, let alone started.
        Message(MessageText(NimbrelModule::kUncheckable), 16, GetCheckerText(10));
        return;
    }
    // The progress is shown, not hidden under the agreement frame.
    if (EUAFrame->isVisible()) {
        for (QWidget* w : std::initializer_list<QWidget*>{EUAFrame, ReadPrevCmd, ReadNextCmd, PrintCmd, AgreeCmd,
                                                          DisagreeCmd})
            w->hide();
        cmdEnd->show();
    }
    lstProduct->clear();
    lstProduct->setColumnCount(3);
    lstProduct->setHeaderLabels({GetCheckerText(3), GetCheckerText(4), GetCheckerText(5)});
    for (int c = 0; c < 3; ++c) lstProduct->setColumnWidth(c, QList<int>{250, 150, 120}[c]);
    FitColumnHeads();
    progressRow_ = new QTreeWidgetItem(lstProduct, QStringList{ProductName, QStringLiteral("0"), QString()});
    progressRow_->setForeground(1, QColor(255, 0, 0));
    progressRow_->setText(2, QLocale().toString(ExpectedSize / 1024) + QStringLiteral(" KB"));
    FitProgressColumns();
    pBar->show();
    lbProgress->show();
    pBar->setValue(0);
    Downloading = true;
    reader_.ResetRetries();
    const qint64 limit = ExpectedSize > 0 ? ExpectedSize + 1024 : NimbrelModule::kMaxDownloadBytes;
    StartRead(DownloadURL, limit);
    cmdDownload->setEnabled(false);
    AgreeCmd->setEnabled(false);
}

void frm_Nimbrel::DownloadComplete(const QByteArray& body) {
    // The list announces the size in whole KB; a body further off than that, or one
    // whose checksum differs from the list's, is not the release and is not kept.
    if (!DownloadCheckable()) {
        Message(MessageText(NimbrelModule::kUncheckable), 16, GetCheckerText(10));
        return;
    }
    bool matches = !body.isEmpty();
    if (matches && ExpectedSize > 0) matches = std::abs(qint64(body.size()) - ExpectedSize) < 1024;
    const bool checked = !Record.sha256.isEmpty();
    if (matches && checked) matches = QCryptographicHash::hash(body, QCryptographicHash::Sha256) == Record.sha256;
    if (!matches) {
        Message(MessageText(NimbrelModule::kDownloadMismatch), 16, GetCheckerText(10));
        return;
    }
    if (!checked) {
        // Only measured: a file of about the right size may still be another one. It is
        // kept and handed on only when the diver says so; the question starts on No.
        const int answer = CustomMsg_Function::ShowMessage(
            MessageText(Line.FirmwareMode() ? NimbrelModule::kSizeOnlyFirmware : NimbrelModule::kSizeOnlySoftware),
            platform::MsgStyle::YesNo + platform::MsgStyle::Question + platform::MsgStyle::DefaultButton2, windowTitle(), {}, {}, {}, isVisible() ? this : nullptr);
        if (answer != 6) return;
    }
    const platform::FileResult saved =
        platform::ReplaceFileWith(TargetFile, body, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    if (!saved.ok()) {
        Message(MessageText(NimbrelModule::kSaveFailed).arg(Global_Functions::FileFailureText(saved)), 16, GetCheckerText(10));
        return;
    }
    if (progressRow_) progressRow_->setText(1, QStringLiteral("100"));
    pBar->setValue(100);
    const QString folder = QFileInfo(TargetFile).absolutePath();
    if (Line.FirmwareMode() && !QFileInfo(UpdaterPath()).isExecutable()) {
        Message(MessageText(NimbrelModule::kUpdaterMissing).arg(folder), 16, GetCheckerText(35));
        return;
    }
    if (checked) {
        // "Checked" is said only of a file whose checksum was compared.
        const int answer = CustomMsg_Function::ShowMessage(
            MessageText(Line.FirmwareMode() ? NimbrelModule::kConfirmFirmware : NimbrelModule::kConfirmSoftware), 36,
            windowTitle(), {}, {}, {}, isVisible() ? this : nullptr);
        if (answer != 6) return;
    }
    quit_.Ask();
}

void frm_Nimbrel::OnQuitAnswer(QuitRequest::Outcome outcome) {
    // The diver may have cancelled while the dive log was closing.
    if (ended_) return;
    if (outcome == QuitRequest::Outcome::Staying) {
        Message(MessageText(NimbrelModule::kCallerStaying), 48, windowTitle());
        return;
    }
    // The dive log has written its log back (or was not running): give it a moment to
    // leave, then hand over.
    platform::Clock::Current().SleepMs(1000);
    HandOver();
}

QStringList frm_Nimbrel::UpdaterArguments() const {
    // One argument per field: a field passes whole whatever it holds (a "|", quotes,
    // blanks or any letter in the download folder). The e-mail address goes on whole or
    // not at all: an address with a character the earlier form could not carry is no
    // address. The updater asks for one when none comes.
    return QStringList{TargetFile, CheckerSettings::LaunchToken(), QString(Line.CallerTitle).replace(u'_', u' '),
                       QString::number(Line.LanguageCode), Global_Functions::EmailForHandOver(Line.PassOnField)};
}

void frm_Nimbrel::HandOver() {
    platform::Desktop& desktop = platform::Desktop::Current();
    const QString folder = QFileInfo(TargetFile).absolutePath();
    if (Line.FirmwareMode()) {
        if (!desktop.StartProgram(UpdaterPath(), UpdaterArguments(), folder))
            Message(MessageText(NimbrelModule::kUpdaterMissing).arg(folder), 16, GetCheckerText(35));
    } else {
        // The setup is not run from here: the folder that holds it opens, so the diver
        // installs it with the system's own tools.
        desktop.OpenUrl(QUrl::fromLocalFile(folder));
    }
    EndPath();
}

void frm_Nimbrel::DisagreeCmd_Click() { EndPath(); }

void frm_Nimbrel::cmdNote_Click() {
    if (NotesFile.isEmpty()) return;
    platform::Desktop::Current().OpenUrl(QUrl::fromLocalFile(NotesFile));
}

void frm_Nimbrel::cmdEnd_Click() { EndPath(); }

void frm_Nimbrel::ReadNextCmd_Click() {
    if (!NotesPageShown) return;
    NotesPageShown = false;
    ReadNextCmd->setEnabled(false);
    ReadPrevCmd->setEnabled(true);
    DetailsTxt->hide();
    AgreementTxt->show();
    EUAFrame->setTitle(GetCheckerText(38));
}

void frm_Nimbrel::ReadPrevCmd_Click() {
    if (NotesPageShown) return;
    NotesPageShown = true;
    DetailsTxt->show();
    ReadPrevCmd->setEnabled(false);
    ReadNextCmd->setEnabled(true);
    AgreementTxt->hide();
    EUAFrame->setTitle(GetCheckerText(37));
}

void frm_Nimbrel::PrintCmd_Click() {
    const QString text = DetailsTxt->isVisibleTo(EUAFrame) ? DetailsTxt->toPlainText() : AgreementTxt->toPlainText();
    // Characters that no font of this computer draws are said before the printer is
    // asked for; the diver may print all the same.
    if (!Global_Functions::GoOnDespiteUndrawable(NimbrelModule::UndrawableInNotes(text), isVisible() ? this : nullptr))
        return;
    QPrinter printer(QPrinter::HighResolution);
    // Cancel in the printer dialog prints nothing.
    if (!NimbrelModule::ChoosePrinter(printer, this)) return;
    NimbrelModule::PrintPage(printer, text);
}

void frm_Nimbrel::Message(const QString& text, int style, const QString& title) {
    CustomMsg_Function::ShowMessage(text, style, title, {}, {}, {}, isVisible() ? this : nullptr);
}

void frm_Nimbrel::closeEvent(QCloseEvent* event) {
    event->accept();
    EndPath();
}

void frm_Nimbrel::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        close();
        return;
    }
    QWidget::keyPressEvent(event);
}

void frm_Nimbrel::EndPath() {
    if (ended_) return;
    ended_ = true;
    reader_.Abort();
    if (popup_) popup_->reject();
    if (SysTray) {
        SysTray->hide();
        delete SysTray;
        SysTray = nullptr;
    }
    hide();
    emit Ended();
}
