/*
 * Shows and edits the log owner's record in a property grid, with the latest certification on one
 * line and the cards in a window that drops down from it. InitInfo builds the grid, then loads the
 * owner's row, the default cylinder and the certification line. Edits are tracked in two places,
 * edited_ for the grid and the cards window for its own, and SaveEdits writes the cards before the
 * row. ownerUserId_ decides whether a save updates or adds the row, and storedEmail_ is what a
 * refused address falls back to.
 */
#include "registers/personal_frm.h"

#include "common/dates_times.h"
#include "common/globals.h"
#include "common/message_box.h"
#include "common/program_locale.h"
#include "common/texts.h"
#include "common/utilities.h"
#include "navigation/view_guard.h"
#include "logstore/log_store.h"
#include "logstore/schema.h"
#include "navigation/dive_tools.h"
#include "navigation/nav_state.h"
#include "platform/db.h"
#include "platform/property_grid.h"
#include "registers/country_list.h"
#include "registers/licenses_frm.h"
#include "registers/people_state.h"
#include "registers/person_record.h"

#include <QLabel>
#include <QStyle>
#include <algorithm>

using Global_Functions::GetText;
using navigation::FrameHost;

namespace {

// Design sizes are in twips; 15 twips make a pixel on the usual 96-dpi screen.
constexpr int Px(int twips) { return twips / 15; }

// Null while no log is open, so each user of it tests the pointer first.
db::Database* Log() { return Globals::LogDB; }

void StyleHeader(QLabel* label) {
    QFont f = label->font();
    f.setBold(true);
    label->setFont(f);
    // A label does not fill its background by default; without this the grey of the palette would
    // not show.
    label->setAutoFillBackground(true);
    QPalette p = label->palette();
    p.setColor(QPalette::Window, QColor(192, 192, 192));
    p.setColor(QPalette::WindowText, Qt::white);
    label->setPalette(p);
}

}  // namespace

PersonalFrm::PersonalFrm(QWidget* parent) : navigation::ViewForm(parent) {
    setObjectName(QStringLiteral("PersonalFrm"));
    setAutoFillBackground(true);
    QPalette p = palette();
    p.setColor(QPalette::Window, Qt::white);
    setPalette(p);

    Label1 = new QLabel(this);
    Label1->setObjectName(QStringLiteral("Label1"));
    StyleHeader(Label1);
    Label1->setGeometry(0, 0, Px(8895), Px(255));

    PInfo = new platform::PropertyGrid(this);
    PInfo->setObjectName(QStringLiteral("PInfo"));
    PInfo->setGeometry(0, Px(360), Px(5535), Px(7575));
    PInfo->setColumnWidth(0, Px(2400));

    connect(PInfo, &platform::PropertyGrid::ItemValueChanged, this, GuardedSlot(this, &PersonalFrm::PInfo_ItemValueChanged));
    connect(PInfo, &platform::PropertyGrid::ItemDropDown, this, GuardedSlot(this, &PersonalFrm::PInfo_ItemDropDown));
    connect(PInfo, &platform::PropertyGrid::DropDownClosed, this, GuardedSlot(this, &PersonalFrm::PInfo_DropDownClosed));
    connect(PInfo, &platform::PropertyGrid::GridKeyUp, this, GuardedSlot(this, &PersonalFrm::PInfo_KeyUp));
    connect(PInfo, &platform::PropertyGrid::Apply, this, GuardedSlot(this, &PersonalFrm::PInfo_Apply));
}

PersonalFrm::~PersonalFrm() {
    // A way out that did not save the view still writes the certification cards.
    if (licenses_) PInfo->CloseDropDown();
}

QString PersonalFrm::Caption() const { return GetText(457); }

void PersonalFrm::InitInfo() {
    People::CurrentPersonKind = People::kOwner;
    MDI_Module::Nav().CurrentView = navigation::kPersonal;
    MDI_Module::Nav().OpenViewNo = navigation::kPersonal;
    Globals::PrintFontName = font().family();
    if (FrameHost* host = FrameHost::Current()) host->SetToolVisible(QStringLiteral("Units"), false);
    MDI_Module::HideStatusBar();
    Load_PersonalFrm_Contents();
}

// The order matters: building empties the grid, so values loaded before it would be lost.
void PersonalFrm::Load_PersonalFrm_Contents() {
    Personal_InitPInfo();
    Personal_InitAll();
}

void PersonalFrm::Personal_InitPInfo() {
    Label1->setText(Global_Functions::UpperText(GetText(457)));
    People::BuildRecordGrid(*PInfo, People::RecordLayout::Owner, [this] { LoadCountries(); });
}

void PersonalFrm::LoadCountries() { People::SetCountryEntries(*PInfo, Registers::LoadCountries()); }

void PersonalFrm::Personal_InitAll() {
    People::CurrentPersonKind = People::kOwner;
    Personal_InitInfo();
}

// Uses Globals::OwnerName, so a load has to set the name before calling this.
void PersonalFrm::SetMainCaption() {
    if (FrameHost* host = FrameHost::Current()) host->SetMainCaption(Globals::OwnerName + QStringLiteral(" - ") + GetText(210));
}

// Takes the lowest USERID of type 1, so the same row opens each time if there are several. When
// the log has no such row, ownerUserId_ stays 0 and the next save adds one.
void PersonalFrm::Personal_InitInfo() {
    db::Database* log = Log();
    ownerUserId_ = 0;
    storedEmail_ = QVariant();
    QVariant defaultCyl;
    if (log) {
        try {
            auto rs = log->OpenRecordset(QStringLiteral("SELECT * FROM USERINFO WHERE USERTYPE = 1 ORDER BY USERID"),
                                         db::RecordsetType::Snapshot);
            if (!rs->IsEOF()) {
                ownerUserId_ = rs->Field(QStringLiteral("USERID")).toInt();
                People::ShowRecord(*PInfo, *rs, true);
                // Read back from the grid rather than the row, so that it is the trimmed address
                // as shown.
                storedEmail_ = PInfo->Value(QStringLiteral("EMAIL"));
                Globals::OwnerName = rs->Field(QStringLiteral("NAME")).toString();
                // A log may lack this column; defaultCyl then stays null and the default cylinder
                // becomes 0.
                if (rs->FieldIndex(QStringLiteral("DEFAULTCYLID")) >= 0)
                    defaultCyl = rs->Field(QStringLiteral("DEFAULTCYLID"));
            }
        } catch (const std::exception&) {
            // The items stay as they are.
        }
    }
    // BLTN has no USERINFO column, so ShowRecord leaves it alone and the value comes from the log
    // store.
    PInfo->SetValue(QStringLiteral("BLTN"), logstore::LogStore::Instance().FirstLTDN);
    SetMainCaption();
    MDI_Module::Nav().BuddyInfoChanged = false;
    // 0 stands for the log owner, whose cards are stored under it and not under ownerUserId_. It
    // must be set before ShowLatestLicense, which selects the cards by this ID.
    People::SelectedPersonID = 0;

    Globals::OwnerDefaultCylID = 0;
    if (log && !defaultCyl.isNull()) {
        try {
            // The ID is taken over only while CYLINDER_SOURCES still has that cylinder; otherwise
            // the default stays 0.
            if (!log->Scalar(QStringLiteral("SELECT ID FROM CYLINDER_SOURCES WHERE ID = ?"), {defaultCyl}).isNull())
                Globals::OwnerDefaultCylID = defaultCyl.toInt();
        } catch (const std::exception&) {
        }
    }
    ShowLatestLicense();
    FitGrid();
    // Cleared last, so that value changes reported while loading do not count as the diver's
    // edits.
    edited_ = false;
}

void PersonalFrm::FitGrid() {
    // Every caption and value reads whole, in the longest language too: the caption
    // column takes its longest caption and the grid the longest value beside it.
    const int captions = std::max(Px(2400), static_cast<const QAbstractItemView*>(PInfo)->sizeHintForColumn(0) + 8);
    PInfo->setColumnWidth(0, captions);
    // Item views with columns make sizeHintForColumn protected while QAbstractItemView has it
    // public, hence the cast; the call is virtual and still measures the grid itself. The base
    // width is 5535 / 15 = 369 pixels: captions of 208 leave the values at least 161, and longer
    // values widen the grid.
    const int values = std::max(static_cast<const QAbstractItemView*>(PInfo)->sizeHintForColumn(1) + 8, Px(5535) - captions);
    PInfo->resize(std::max(Px(5535), captions + values + 2 * PInfo->frameWidth() +
                                         PInfo->style()->pixelMetric(QStyle::PM_ScrollBarExtent)),
                  PInfo->height());
}

// The line is emptied first, so each early return and a failed query show no card instead of an
// outdated one.
void PersonalFrm::ShowLatestLicense() {
    const QString key = QStringLiteral("LICENSES");
    PInfo->SetValue(key, QString());
    db::Database* log = Log();
    if (!log) return;
    try {
        // LEVELS and CERTNO settle equal dates, so the last row, the one shown, does not vary
        // between loads.
        auto rs = log->OpenRecordset(QStringLiteral("SELECT DATES, LEVELS, AGENCY, CERTNO FROM LICENSES WHERE USERID = ? "
                                                    "ORDER BY DATES, LEVELS, CERTNO"),
                                     db::RecordsetType::Snapshot, {People::SelectedPersonID});
        if (rs->IsEOF()) return;
        rs->MoveLast();
        if (rs->Field(0).isNull()) return;
        const QChar dot = QLatin1Char('.');
        // The parts are joined by dots, as in the date followed by ".L2.AB.77"; an empty part
        // keeps its dot.
        PInfo->SetValue(key, Global_Functions::ToDisplayDate(rs->Field(0).toString()) + dot + rs->Field(1).toString() +
                                 dot + rs->Field(2).toString() + dot + rs->Field(3).toString());
    } catch (const std::exception&) {
        // A log without certifications shows none.
    }
}

bool PersonalFrm::IsAnyChange() { return edited_ || (licenses_ && licenses_->HasEdits()); }

bool PersonalFrm::SaveEdits() {
    // Reset for each save, so that an earlier failure does not make this one report failure.
    licensesWriteFailed_ = false;
    // An open list of cards is closed, which writes it; cards kept after a failed write
    // are written again now.
    if (licenses_) PInfo->CloseDropDown();
    // Closing an open list has already run WriteLicenses, which either cleared licenses_ or set
    // the flag. This line serves cards kept from an earlier failure with their list closed, and
    // the flag prevents a second attempt and a second message in the same save.
    if (licenses_ && !licensesWriteFailed_) WriteLicenses();
    // The owner's row is written even when the cards failed; the result still reports the failure.
    const bool saved = SaveInfo();
    return saved && !licensesWriteFailed_;
}

bool PersonalFrm::SaveInfo() {
    // Comes first because WriteOwnerRow reads the grid, and text in an editor still open has to
    // reach it before that.
    PInfo->CommitEdit();
    const bool written = WriteOwnerRow();
    WriteLegacyUnits();
    SaveFirstLTDN();
    // After a failure the mark stays, so the view still counts as changed. Only the owner's row
    // decides the result; the two calls before this do not affect it.
    if (written) edited_ = false;
    return written;
}

// With ownerUserId_ 0 the update is skipped and a row added. With 7 the update runs, and only if
// it changes 0 rows is a new one added, whose ID replaces the 7.
bool PersonalFrm::WriteOwnerRow() {
    db::Database* log = Log();
    if (!log) return true;   // no log is open: there is nothing to write into
    try {
        // The owner's row once added is edited from then on; a row gone meanwhile is
        // added again rather than lost.
        if (ownerUserId_ <= 0 || People::WriteRecord(*log, ownerUserId_, *PInfo) == 0)
            ownerUserId_ = People::AddRecord(*log, People::kOwner, *PInfo);
        // Follows the write, so a refused address later falls back to one that really reached the
        // log.
        storedEmail_ = PInfo->Value(QStringLiteral("EMAIL"));
    } catch (const std::exception&) {
        People::ReportWriteFailure();
        return false;
    }
    return true;
}

// Mirrors the unit, date and time settings into a table that only some logs have; a log without it
// is left alone. Yes is written as -1: UnitFlag 1, DateFlag 2 and HourFlag 1 give -1 five times,
// then 0, then -1.
void PersonalFrm::WriteLegacyUnits() {
    db::Database* log = Log();
    if (!log || !DBUpdate::TableExists(QStringLiteral("UNITS_OF_MEASUREMENT"), *log)) return;
    auto yesNo = [](bool b) { return b ? -1 : 0; };
    const bool imperial = Globals::UnitFlag == 1;
    try {
        // There is no WHERE, so each row of the table gets the settings. DATE and TIME are quoted
        // because they are also SQL type names.
        log->Execute(QStringLiteral("UPDATE UNITS_OF_MEASUREMENT SET DEPTH = ?, PRESSURE = ?, WEIGHT = ?, CYLINDER = ?, "
                                    "TEMP = ?, \"DATE\" = ?, \"TIME\" = ?"),
                     {yesNo(imperial), yesNo(imperial), yesNo(imperial), yesNo(imperial), yesNo(imperial),
                      yesNo(MDI_Module::Nav().DateFlag == 1), yesNo(Globals::HourFlag == 1)});
    } catch (const std::exception&) {
        // The older logs' preference row is kept as it was.
    }
}

void PersonalFrm::ReloadCaptions() {
    Label1->setText(Global_Functions::UpperText(GetText(457)));
    People::SetRecordCaptions(*PInfo, People::RecordLayout::Owner);
    if (licenses_) licenses_->ReloadCaptions();
    // Runs after the new captions are set, since the column widths are measured from them.
    FitGrid();
    SetMainCaption();
}

void PersonalFrm::PInfo_ItemValueChanged(const QString& key) {
    edited_ = true;
    if (key.compare(QLatin1String("BLTN"), Qt::CaseInsensitive) == 0) CheckFirstLTDNChange();
    if (key.compare(QLatin1String("EMAIL"), Qt::CaseInsensitive) == 0) CheckEmail();
}

void PersonalFrm::CheckEmail() {
    const QString key = QStringLiteral("EMAIL");
    const QString v = PInfo->Value(key).toString().trimmed();
    // An empty address is accepted, so the diver can remove one.
    if (v.isEmpty()) return;
    if (!Global_Functions::IsValidEmail(v)) {
        CustomMsg_Function::ShowMessage(GetText(812) + QLatin1Char('.'), 16, QStringLiteral("Quarvel Computer Interface 2.x"));
        // A refused entry never costs the address stored before: the item goes back to it.
        PInfo->SetValue(key, storedEmail_.isNull() ? QVariant(QString()) : storedEmail_);
    } else {
        // The entry goes back without its outer spaces, so the checked text is also the text that
        // is saved.
        PInfo->SetValue(key, v);
    }
}

void PersonalFrm::PInfo_ItemDropDown(const QString& key, QWidget** window) {
    if (key.compare(QLatin1String("LICENSES"), Qt::CaseInsensitive) != 0) return;
    // A form kept after a failed write is offered again, with its edits; a new one is made only
    // when the last was written and released.
    if (!licenses_) {
        licenses_ = new LicensesFrm(this);
        licenses_->Form_Load();
    }
    *window = licenses_;
}

void PersonalFrm::PInfo_DropDownClosed(const QString&, QWidget* window) {
    // The grid reports the closing of any drop-down window; only the cards' own leads to a write.
    if (window != licenses_) return;
    WriteLicenses();
}

bool PersonalFrm::WriteLicenses() {
    if (!licenses_) return true;
    if (!licenses_->Form_QueryUnload()) {
        // The message has been shown. The cards stay as typed, with their edits pending:
        // the list opens again with them, and the next save writes them.
        licensesWriteFailed_ = true;
        return false;
    }
    LicensesFrm* form = licenses_;
    // Cleared at once, so the next drop-down creates a new form and a save does not write this one
    // again.
    licenses_ = nullptr;
    form->hide();
    // This can run inside the grid's closing signal for this very window, so the form is deleted
    // only once control is back in the event loop.
    form->deleteLater();
    // Only the certification line is reloaded: the owner's items keep what was typed.
    ShowLatestLicense();
    return true;
}

void PersonalFrm::PInfo_KeyUp(int, Qt::KeyboardModifiers) { CheckFirstLTDNTyping(); }

// The result can be dropped: a failure has been shown and leaves edited_ set. The cards are not
// written here.
void PersonalFrm::PInfo_Apply() { SaveInfo(); }

// Adding and deleting concern the cards alone, so nothing happens while no cards window exists.
void PersonalFrm::mnuAdd() {
    if (licenses_) licenses_->mnuAdd();
}

void PersonalFrm::mnuDelete() {
    if (licenses_) licenses_->mnuDelete();
}

void PersonalFrm::resizeEvent(QResizeEvent* event) {
    navigation::ViewForm::resizeEvent(event);
    // Only the header follows the view's width; the grid keeps the size FitGrid gave it.
    Label1->setGeometry(0, 0, width(), Px(255));
}
