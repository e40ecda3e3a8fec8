/*
 * Lists the dives of the log with a tick on each and writes the ticked ones to files, as text or
 * DL7. The constructor builds the window and loads the list through FillList, which also serves
 * each later change of format, so what can be ticked follows the format chosen. OKCmd_Click walks
 * the ticked rows and hands them to ExportDives through two callbacks, one giving the next dive
 * and one taking its outcome, then reports once. Ticks are the shared state: a written dive loses
 * its tick and a failed or unreached one keeps it, and as the dialog stays open, a second OK takes
 * only what is left. The delimiter and folder are static, so they outlive the dialog.
 */
#include "exchange/delimiter_option.h"

#include "common/dates_times.h"
#include "common/globals.h"
#include "common/model_tables.h"
#include "common/registry_files_shell.h"
#include "common/texts.h"
#include "common/vb_runtime.h"
#include "exchange/export_files.h"
#include "platform/clock.h"
#include "platform/db.h"
#include "platform/dialogs.h"
#include "platform/durable_file.h"
#include "platform/long_work.h"
#include "platform/row_model.h"

#include <QAction>
#include <QDir>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QToolBar>
#include <QToolButton>
#include <QTreeView>

#include <deque>
#include <memory>
#include <optional>

namespace exchange {

namespace {

using Global_Functions::GetText;

// Form measures are kept in twips; 15 twips make a pixel on a 96 dpi screen.
QRect Twips(int left, int top, int width, int height) {
    // Each measure is divided on its own in whole numbers, so a remainder is dropped: 8955 by 7620
    // twips give 597 by 508 pixels. Measures in multiples of 15 lose nothing.
    return QRect(left / 15, top / 15, width / 15, height / 15);
}

// Goes through the current Dialogs object rather than a message box of its own. The answer is
// dropped, so this suits notices and not questions.
void SystemMessage(const QString& text, int style, const QString& title) {
    platform::DialogRequest r;
    r.kind = platform::DialogKind::SystemMessage;
    r.text = text;
    r.style = style;
    r.title = title;
    platform::Dialogs::Current().Ask(r);
}

}  // namespace

DelimiterOption::DelimiterOption(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("DelimiterOption"));
    setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
    setModal(true);
    setFixedSize(Twips(0, 0, 8955, 7620).size());
    setStyleSheet(QStringLiteral("QDialog#DelimiterOption { background-color: #E0E0E0; }"));

    // The window is frameless and has no title bar of the system's, so this label across the top
    // shows the caption in its place.
    XPFrm = new QLabel(this);
    XPFrm->setObjectName(QStringLiteral("XPFrm"));
    XPFrm->setGeometry(Twips(0, 0, 8955, 315));
    XPFrm->setStyleSheet(QStringLiteral("background-color: #3A6EA5; color: white; font-weight: bold; padding-left: 6px;"));

    tbar = new QToolBar(this);
    tbar->setObjectName(QStringLiteral("tbar"));
    tbar->setGeometry(Twips(0, 360, 8895, 420));
    // Buttons count from 1 in their object names and in tbar_ButtonClick, but from 0 in tbarItem:
    // tbarItem[2] is button 3.
    for (int i = 0; i < 4; ++i) {
        tbarItem[i] = new QToolButton(tbar);
        tbarItem[i]->setObjectName(QStringLiteral("tbar_%1").arg(i + 1));
        tbarItem[i]->setToolButtonStyle(Qt::ToolButtonTextOnly);
        tbarItem[i]->setAutoRaise(true);
        tbar->addWidget(tbarItem[i]);
        connect(tbarItem[i], &QToolButton::clicked, this, [this, i] { tbar_ButtonClick(i + 1); });
    }
    // Buttons 2 and 4 get neither a text nor a menu; tbar_ButtonClick ignores their numbers as
    // well.
    tbarItem[1]->setEnabled(false);
    tbarItem[3]->setEnabled(false);

    mnuSelect = new QMenu(QStringLiteral("Select"), this);
    mnuSelect->setObjectName(QStringLiteral("mnuSelect"));
    mnuAll = mnuSelect->addAction(QStringLiteral("All Dives"));
    mnuAll->setObjectName(QStringLiteral("mnuAll"));
    mnuNone = mnuSelect->addAction(QStringLiteral("None"));
    mnuNone->setObjectName(QStringLiteral("mnuNone"));
    mnuArchive = new QMenu(QStringLiteral("Archive Folder"), this);
    mnuArchive->setObjectName(QStringLiteral("mnuArchive"));
    mnuTXT = mnuArchive->addAction(QStringLiteral("Text | *.TXT"));
    mnuTXT->setObjectName(QStringLiteral("mnuTXT"));
    mnuZXU = mnuArchive->addAction(QStringLiteral("DL7 Standard | *.ZXU"));
    mnuZXU->setObjectName(QStringLiteral("mnuZXU"));
    connect(mnuAll, &QAction::triggered, this, [this] { mnuAll_Click(); });
    connect(mnuNone, &QAction::triggered, this, [this] { mnuNone_Click(); });
    connect(mnuTXT, &QAction::triggered, this, [this] { mnuTXT_Click(); });
    connect(mnuZXU, &QAction::triggered, this, [this] { mnuZXU_Click(); });

    NewGrid = new QTreeView(this);
    NewGrid->setObjectName(QStringLiteral("NewGrid"));
    NewGrid->setGeometry(Twips(0, 720, 8895, 5055));
    NewGrid->setRootIsDecorated(false);
    NewGrid->setUniformRowHeights(true);
    NewGrid->setAlternatingRowColors(true);
    NewGrid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    NewGrid->setSelectionBehavior(QAbstractItemView::SelectRows);
    // A log of years holds thousands of dives: a row's texts (its model name looked up
    // among them) are made when it is shown or read, not all when the dialog opens.
    NewGridModel = new platform::RowModel(NewGrid);
    // One head for each value of Column, in the same order, ten in all. The first six are replaced
    // by GetText further down; the last four belong to hidden columns and keep these texts.
    NewGridModel->SetHeads({QStringLiteral("LTD #"), QStringLiteral("Date"), QStringLiteral("Time"),
                            QStringLiteral("Dive #"), QStringLiteral("PDC Model"), QStringLiteral("Select"),
                            QStringLiteral("Dive ID"), QStringLiteral("Model ID"), QStringLiteral("SerialNo"),
                            QString()});
    NewGridModel->SetCheckColumn(kSelect);
    NewGrid->setModel(NewGridModel);
    const int widths[] = {100, 80, 80, 80, 150, 80};
    for (int c = 0; c < 6; ++c) NewGrid->setColumnWidth(c, widths[c]);
    // Hidden, not left out: the export reads the dive ID and the serial number back from these
    // columns through RowText.
    for (int c = kDiveId; c <= kSpare; ++c) NewGrid->setColumnHidden(c, true);

    Frame1 = new QGroupBox(this);
    Frame1->setObjectName(QStringLiteral("Frame1"));
    Frame1->setGeometry(Twips(120, 5880, 3015, 1575));
    // Radio buttons exclude each other within one parent, so the formats and the delimiters need a
    // frame each; under one parent, choosing a delimiter would clear the format.
    for (int i = 0; i < 2; ++i) {
        FileOpt[i] = new QRadioButton(Frame1);
        FileOpt[i]->setObjectName(QStringLiteral("FileOpt_%1").arg(i));
        FileOpt[i]->setGeometry(Twips(120, 360 + 360 * i, 2655, 255));
        connect(FileOpt[i], &QRadioButton::clicked, this, [this, i] { FileOpt_Click(i); });
    }
    Frame2 = new QGroupBox(this);
    Frame2->setObjectName(QStringLiteral("Frame2"));
    Frame2->setGeometry(Twips(3240, 5880, 3255, 1575));
    for (int i = 0; i < 3; ++i) {
        DelimiterOpt[i] = new QRadioButton(Frame2);
        DelimiterOpt[i]->setObjectName(QStringLiteral("DelimiterOpt_%1").arg(i));
        DelimiterOpt[i]->setGeometry(Twips(120, 360 + 360 * i, 2895, 255));
    }
    // setChecked does not emit clicked, so FileOpt_Click does not run here and the list is not
    // loaded before the end of the constructor.
    FileOpt[0]->setChecked(true);
    DelimiterOpt[0]->setChecked(true);

    OKCmd = new QPushButton(this);
    OKCmd->setObjectName(QStringLiteral("OKCmd"));
    OKCmd->setGeometry(Twips(7200, 6240, 1575, 495));
    connect(OKCmd, &QPushButton::clicked, this, [this] { OKCmd_Click(); });
    SmartUI1 = new QPushButton(this);
    SmartUI1->setObjectName(QStringLiteral("SmartUI1"));
    SmartUI1->setGeometry(Twips(7200, 6840, 1575, 495));
    connect(SmartUI1, &QPushButton::clicked, this, [this] { SmartUI1_Click(); });

    // Captions.
    XPFrm->setText(GetText(308));
    setWindowTitle(GetText(308));
    tbarItem[0]->setText(GetText(519));
    tbarItem[2]->setText(GetText(744));
    mnuTXT->setText(GetText(567) + QStringLiteral(" | *.TXT"));
    mnuZXU->setText(GetText(743) + QStringLiteral(" | *.ZXU"));
    mnuAll->setText(GetText(658));
    mnuNone->setText(GetText(660));
    const int headings[] = {375, 172, 666, 452, 453, 519};
    // The whole list is taken, changed in its first six places and set again, so the heads of the
    // hidden columns are carried over.
    QStringList heads = NewGridModel->Heads();
    for (int c = 0; c < 6; ++c) heads[c] = GetText(headings[c]);
    NewGridModel->SetHeads(heads);
    Frame1->setTitle(GetText(742));
    FileOpt[0]->setText(GetText(567));
    FileOpt[1]->setText(GetText(743));
    Frame2->setTitle(GetText(193));
    DelimiterOpt[0]->setText(GetText(143));
    DelimiterOpt[1]->setText(GetText(521));
    DelimiterOpt[2]->setText(GetText(559));
    OKCmd->setText(GetText(679));
    SmartUI1->setText(GetText(135));

    // The member is static and may still hold the choice of an earlier dialog, or nothing after a
    // Cancel, so each new dialog starts it again at the comma.
    ExportDelimiter = QStringLiteral(",");
    // Without a screen the position is left to the system. Otherwise the dialog is centred in the
    // area free of task bars: 597 pixels wide in an area of 1920 starting at 0, it is placed at x
    // = 661.
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->availableGeometry();
        move(area.x() + (area.width() - width()) / 2, area.y() + (area.height() - height()) / 2);
    }
    // Comes last because FillList needs both the grid and its model to exist.
    LoadAllDives();
}

// The form lives on the stack for as long as RunForm runs. The button names in the request are the
// object names set in the constructor, so renaming a button means changing both places.
void DelimiterOption::Run(QWidget* parent) {
    DelimiterOption form(parent);
    platform::DialogRequest request;
    request.title = form.windowTitle();
    request.buttons = {QStringLiteral("OKCmd"), QStringLiteral("SmartUI1")};
    platform::Dialogs::Current().RunForm(form, request);
}

// The condition is put into the SQL as it stands, so it must be empty or a whole WHERE clause. The
// order by lifetime number is more than display: OKCmd_Click relies on equal numbers standing next
// to each other.
bool DelimiterOption::FillList(const QString& where) {
    db::Database* log = Globals::LogDB;
    if (!log) return false;
    // The recordset keeps the rows' keys and reads their fields a block at a time as
    // rows are shown or read.
    std::shared_ptr<db::Recordset> rs = log->OpenRecordset(
        QStringLiteral("SELECT LIFETIMEDIVENO, DIVEDATE, DIVETIME, DIVENO, MODELID, DIVEID, MODELSERNO FROM DIVEDATA ") +
            where + QStringLiteral(" ORDER BY LIFETIMEDIVENO ASC"),
        db::RecordsetType::Dynaset);
    // Returns before the model is touched, so rows listed earlier stay; a caller that wants an
    // empty list must clear it itself.
    if (rs->IsEOF()) return false;
    // Copied so that every row of this filling shows its time in the same form, even if the global
    // setting changes before a row is first shown. The row maker below also holds a share of the
    // recordset, which keeps it open after this method returns.
    const std::uint8_t hours = Globals::HourFlag;
    NewGridModel->Fill(rs->RecordCount(), [rs, hours](int row) {
        // Sized for every column at once, so each can be set by its number; kSelect and kSpare
        // stay empty. The fields come in the order of the SELECT, not of the columns: field 4, the
        // model ID, fills both kModel and kModelId.
        QStringList t(kSpare + 1);
        try {
            // All rows share one recordset, so each call sets the position first; rows may then be
            // asked for in any order.
            rs->SetAbsolutePosition(row);
            t[kLtd] = Runtime::Str(rs->Field(0));
            t[kDate] = Global_Functions::ToDisplayDate(rs->Field(1).toString());
            t[kTime] = Global_Functions::ToDisplayTime(rs->Field(2).toString(), hours);
            t[kDiveNo] = Runtime::Str(rs->Field(3));
            t[kModel] = Global_Functions::GetModelNameOrText(rs->Field(4));
            t[kDiveId] = Runtime::Str(rs->Field(5));
            t[kModelId] = Runtime::Str(rs->Field(4));
            t[kSerialNo] = Runtime::Str(rs->Field(6));
        } catch (const std::exception&) {
            // A log closed under the dialog: the row stays empty.
        }
        return t;
    });
    NewGrid->setCurrentIndex(NewGridModel->index(0, 0));
    return true;
}

void DelimiterOption::LoadAllDives() { FillList({}); }

void DelimiterOption::EnableAllDCData() {
    FillList({});
    // Needed when coming back from DL7, where an empty result switched the button off.
    OKCmd->setEnabled(true);
}

// The test on DATATYPE looks at its lowest bit alone: 9 & 1 is 1 and passes, 8 & 1 is 0 and does
// not. Dives brought in by the DL7 import are stored with DATATYPE 8, so they are not offered
// here. Without an open log FillList also returns false, and the list is emptied in the same way.
void DelimiterOption::DisableIncompatibleDCData() {
    // Only dives that a dive computer recorded, of the models that write DL7. When no
    // dive qualifies the list is emptied, so that no dive the DL7 export leaves out
    // can still be ticked for it.
    if (!FillList(QStringLiteral("WHERE MODELID > 6876 AND (DATATYPE & 1) <> 0"))) {
        NewGridModel->Clear();
        OKCmd->setEnabled(false);
        return;
    }
    OKCmd->setEnabled(true);
}

// The delimiter belongs to the text format alone, so its frame is switched off for DL7. Either
// choice runs the query again.
void DelimiterOption::FileOpt_Click(int index) {
    if (index == 0) {
        Frame2->setEnabled(true);
        EnableAllDCData();
    } else {
        Frame2->setEnabled(false);
        DisableIncompatibleDCData();
    }
}

void DelimiterOption::tbar_ButtonClick(int index) {
    if (index != 1 && index != 3) return;
    // The menu opens at the button's lower left corner. popup returns at once, and the choice
    // arrives later through the action's triggered signal.
    QToolButton* b = tbarItem[index - 1];
    (index == 1 ? mnuSelect : mnuArchive)->popup(b->mapToGlobal(QPoint(0, b->height())));
}

int DelimiterOption::RowCount() const { return NewGridModel->rowCount(); }

QString DelimiterOption::RowText(int row, Column column) const { return NewGridModel->Text(row, column); }

bool DelimiterOption::IsTicked(int row) const { return NewGridModel->IsChecked(row); }

void DelimiterOption::SetTicked(int row, bool ticked) { NewGridModel->SetChecked(row, ticked); }

void DelimiterOption::mnuAll_Click() { NewGridModel->SetAllChecked(true); }

void DelimiterOption::mnuNone_Click() { NewGridModel->SetAllChecked(false); }

void DelimiterOption::OpenArchiveFolder(bool text) {
    const ExportFormat format = text ? ExportFormat::Text : ExportFormat::DL7;
    // Made before it is opened, so the menu does not depend on an export having run first.
    MakeExportFolder(format);
    // Where the desktop cannot open the folder, the diver is told where it is.
    ShellExFunctions::OpenOrSayWhere(ExportFolderPath(format), 5371);
}

void DelimiterOption::mnuTXT_Click() { OpenArchiveFolder(true); }
void DelimiterOption::mnuZXU_Click() { OpenArchiveFolder(false); }

// Exports in three stages: count the ticks, let ExportDives pull dives and report outcomes, then
// sync all files together and show one closing message. It does not close the dialog.
void DelimiterOption::OKCmd_Click() {
    if (DelimiterOpt[0]->isChecked()) ExportDelimiter = QStringLiteral(",");
    else if (DelimiterOpt[1]->isChecked()) ExportDelimiter = QStringLiteral(";");
    else if (DelimiterOpt[2]->isChecked()) ExportDelimiter = QStringLiteral("\t");

    QStringList failures;
    int filesWritten = 0;
    int ticked = 0;
    // Counted before the export, which unticks rows as it goes; the progress window and the
    // closing message both need the number asked for.
    for (int row = 0; row < RowCount(); ++row) ticked += IsTicked(row) ? 1 : 0;
    bool stopped = false;
    if ((FileOpt[0]->isChecked() || FileOpt[1]->isChecked()) && Globals::LogDB) {
        const ExportFormat format = FileOpt[0]->isChecked() ? ExportFormat::Text : ExportFormat::DL7;
        MakeExportFolder(format);
        ExportFolder = ExportFolderPath(format);
        NewGrid->setCurrentIndex(NewGridModel->index(0, 0));
        // Read once, so every file of this export is given the same time.
        const QDateTime now = platform::Clock::Current().Now();
        ExportDiveValues dive;
        platform::DurableBatch batch;   // every file of this export synced once, at its end
        QList<int> written;
        // Dives that share a lifetime number are told apart in their file names by k, which
        // restarts at 0 when the number changes: ticked dives 12, 12, 13 get 0, 1, 0. This works
        // only because the list is sorted by that number.
        qint64 previous = 0;
        int k = 0;
        // Cancel stops before the next dive: every file written so far is whole and
        // stays, its row unticked; the dives not reached stay ticked.
        platform::LongWork work(GetText(308), GetText(135));
        int handled = 0;
        // Starts before the first row because next advances before it tests. Rows are unticked by
        // done only after next has passed them, so the search is not disturbed.
        int row = -1;
        std::deque<int> rows;   // the rows given to the export, their outcomes still to come
        const auto next = [&]() -> std::optional<ExportItem> {
            while (++row < RowCount() && !IsTicked(row)) {
            }
            if (row >= RowCount()) return std::nullopt;
            // Asked only after another ticked row was found, so a Cancel that comes during the
            // last dive does not count as a stop: nothing was left out.
            if (!work.StepOrStop(handled++, ticked, GetText(6850))) {
                stopped = true;
                return std::nullopt;
            }
            const qint64 ltd = static_cast<qint64>(Runtime::Val(RowText(row, kLtd)));
            if (ltd == previous) {
                ++k;
            } else {
                previous = ltd;
                k = 0;
            }
            // Noted before the item is handed over, so that done finds the row waiting. Several
            // rows may wait here at once.
            rows.push_back(row);
            return ExportItem{static_cast<qint64>(Runtime::Val(RowText(row, kDiveId))),
                              ExportFileName(format, Globals::OwnerName, ltd, k, RowText(row, kModel),
                                             RowText(row, kSerialNo))};
        };
        // An outcome carries no row number, so it is matched to the oldest row waiting. This holds
        // only while outcomes arrive in the order in which next gave the dives.
        const auto done = [&](const ExportOutcome& outcome) {
            const int at = rows.front();
            rows.pop_front();
            if (outcome.written) {
                SetTicked(at, false);
                written << at;
            } else {
                // A file that could not be written says why.
                QString why = GetText(outcome.reasonText);
                // Only this reason has the outcome's detail added, and only when there is one;
                // other reasons stand as their text alone.
                if (outcome.reasonText == 5702 && !outcome.detail.isEmpty()) why += u' ' + outcome.detail;
                failures << QStringLiteral("%1 %2, %3: %4").arg(GetText(375), RowText(at, kLtd), RowText(at, kDate), why);
            }
        };
        ExportDives(*Globals::LogDB, format, ExportDelimiter, now, dive, &batch, next, done);
        // A file is written only once it is on disk: when the closing sync fails, every
        // dive of this export counts as not written and stays ticked. The sync runs
        // inside the window, which says so and offers no Cancel: the files are in place.
        platform::FileResult synced;
        work.RunBeside([&] { synced = batch.Finish(); },
                       [&] { return platform::LongWork::Shown{handled, ticked, GetText(6892), false}; });
        if (!synced.ok()) {
            // Goes over the rows that had succeeded, as the failed ones are in the list already,
            // so no dive is named twice. With 5 ticked, 1 failed and the sync failing, the list
            // ends with 5 entries.
            for (int row : written) {
                SetTicked(row, true);
                failures << QStringLiteral("%1 %2, %3: %4")
                                .arg(GetText(375), RowText(row, kLtd), RowText(row, kDate), GetText(5702));
            }
            // Emptied so that the count below becomes 0, which also keeps the folder out of the
            // closing message.
            written.clear();
        }
        filesWritten = int(written.size());
    }
    // Where the files went, once any was written.
    const QString where = filesWritten > 0
                              ? QStringLiteral("\n") + GetText(6506).arg(QDir::toNativeSeparators(ExportFolder))
                              : QString();
    // Tested first, because a stopped export without failures would otherwise be reported as
    // finished. Stopped after 4 of 10 ticked dives, all written, the text is given 4 and 10.
    if (stopped) {
        // Stopped by the diver: how many of the ticked dives were written, and which failed.
        QString text = GetText(6852).arg(filesWritten).arg(ticked) + where;
        if (!failures.isEmpty()) text += QStringLiteral("\n\n") + GetText(5700) + u'\n' + failures.join(u'\n');
        SystemMessage(text, failures.isEmpty() ? platform::MsgStyle::Information : platform::MsgStyle::Warning,
                      GetText(308));
    } else if (failures.isEmpty() && ticked == 0) {
        // Nothing was asked for: "finished" would claim an export that never was.
        SystemMessage(GetText(6827), platform::MsgStyle::Information, GetText(308));
    } else if (failures.isEmpty()) {
        SystemMessage(GetText(207) + where, platform::MsgStyle::Information, GetText(308));
    } else {
        SystemMessage(GetText(5700) + QStringLiteral("\n\n") + failures.join(u'\n') + (where.isEmpty() ? QString() : u'\n' + where),
                      platform::MsgStyle::Warning, GetText(308));
    }
}

// Clears the delimiter, so a caller can tell a cancelled dialog by its empty value. The dialog
// closes with accept, so its result code does not show that it was cancelled.
void DelimiterOption::SmartUI1_Click() {
    ExportDelimiter.clear();
    accept();
}

}  // namespace exchange
