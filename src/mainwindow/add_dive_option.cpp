/*
 * Lets the diver choose how a new dive enters the log and which dive computer model it belongs to.
 * The constructor builds the widgets, wires their signals, presets the outcome to cancelled and
 * has InitInfo read the log. The click handlers then write the choice into the shared navigation
 * state. Run takes its result from that state once the dialog has closed, so the dialog's own
 * result code plays no part. InitInfo has to run before OKCmd_Click, which numbers the dive from
 * the maximum found there.
 */
#include "mainwindow/add_dive_option.h"

#include "common/globals.h"
#include "common/model_tables.h"
#include "common/registry_files_shell.h"
#include "common/texts.h"
#include "common/vb_runtime.h"
#include "navigation/guard_event.h"
#include "navigation/nav_state.h"
#include "platform/db.h"
#include "platform/dialogs.h"
#include "platform/folders.h"

#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>
#include <algorithm>

using Global_Functions::GetText;

namespace {

// The brand's own models from model ID 6585 up, without model 6776.
constexpr const char* kBrand = "QUARVEL";
constexpr int kFirstBrandModel = 6585;
constexpr int kUnlistedModel = 6776;

}  // namespace

AddDiveOption::AddDiveOption(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint) {
    setObjectName(QStringLiteral("AddDiveOption"));
    setModal(true);
    setFixedSize(461, 279);

    XPFrm = new QLabel(this);
    XPFrm->setObjectName(QStringLiteral("XPFrm"));
    XPFrm->setStyleSheet(QStringLiteral("font-weight: bold; padding: 4px;"));
    Frame1 = new QGroupBox(this);
    Frame1->setObjectName(QStringLiteral("Frame1"));
    for (int i = 0; i < 2; ++i) {
        // Both radio buttons have Frame1 as parent, which makes Qt treat them as one exclusive
        // pair: checking one clears the other.
        Option1[i] = new QRadioButton(Frame1);
        Option1[i]->setObjectName(QStringLiteral("Option1_%1").arg(i));
    }
    DCList = new QComboBox(Frame1);
    DCList->setObjectName(QStringLiteral("DCList"));
    DCList->setEditable(false);
    DCPic = new QLabel(Frame1);
    DCPic->setObjectName(QStringLiteral("DCPic"));
    DCPic->setFixedSize(150, 150);
    // The picture is stretched to the fixed 150 by 150 square, whatever its own proportions.
    DCPic->setScaledContents(true);
    OKCmd = new QPushButton(this);
    OKCmd->setObjectName(QStringLiteral("OKCmd"));
    OKCmd->setDefault(true);
    SmartUI1 = new QPushButton(this);
    SmartUI1->setObjectName(QStringLiteral("SmartUI1"));

    auto* frameGrid = new QGridLayout(Frame1);
    frameGrid->addWidget(Option1[1], 0, 0);
    frameGrid->addWidget(Option1[0], 1, 0, Qt::AlignTop);
    frameGrid->addWidget(DCList, 0, 1);
    frameGrid->addWidget(DCPic, 1, 1, Qt::AlignLeft | Qt::AlignTop);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(OKCmd);
    buttons->addStretch(1);
    buttons->addWidget(SmartUI1);
    buttons->addStretch(1);
    auto* outer = new QVBoxLayout(this);
    outer->addWidget(XPFrm);
    outer->addWidget(Frame1, 1);
    outer->addLayout(buttons);

    connect(DCList, &QComboBox::currentIndexChanged, this,
            [this](int) { navigation::GuardEvent([this] { DCList_Click(); }); });
    connect(OKCmd, &QPushButton::clicked, this, [this] { navigation::GuardEvent([this] { OKCmd_Click(); }); });
    connect(SmartUI1, &QPushButton::clicked, this, [this] { navigation::GuardEvent([this] { SmartUI1_Click(); }); });

    // Loading the dialog.
    XPFrm->setText(GetText(102));
    setWindowTitle(XPFrm->text());
    Frame1->setTitle(GetText(214));
    Option1[0]->setText(GetText(391));
    Option1[1]->setText(GetText(634));
    SmartUI1->setText(GetText(135));
    OKCmd->setText(GetText(440));
    Option1[1]->setChecked(true);
    MDI_Module::Nav().ExpectedModelName.clear();
    // Every way out but OK is a cancel.
    MDI_Module::Nav().AddDiveMode = MDI_Module::kAddCancelled;
    // Comes last because it fills widgets made above and relies on the connected signals. If the
    // log fails here, the exception leaves the constructor with AddDiveMode already at cancelled.
    InitInfo();
}

std::uint8_t AddDiveOption::Run(QWidget* parent) {
    AddDiveOption form(parent);
    platform::DialogRequest request;
    request.title = form.windowTitle();
    request.buttons = {QStringLiteral("OKCmd"), QStringLiteral("SmartUI1")};
    platform::Dialogs::Current().RunForm(form, request);
    return MDI_Module::Nav().AddDiveMode;
}

void AddDiveOption::InitInfo() {
    db::Database& log = Global_Functions::OpenLog();
    MDI_Module::NavState& nav = MDI_Module::Nav();
    {
        // An aggregate without GROUP BY yields one row even when no dive matches, with nulls in
        // it, so the null test decides rather than IsEOF. Lifetime numbers 0, 3 and 9 give FIRST 3
        // and LAST 9.
        const auto range = log.OpenRecordset(
            QStringLiteral("SELECT MAX(LIFETIMEDIVENO) AS LAST, MIN(LIFETIMEDIVENO) AS FIRST FROM DIVEDATA "
                           "WHERE LIFETIMEDIVENO > 0"),
            db::RecordsetType::Snapshot);
        if (!range->IsEOF() && !Runtime::IsNull(range->Field(QStringLiteral("LAST")))) {
            lastLifetimeDiveNo_ = range->Field(QStringLiteral("LAST")).toInt();
            nav.DiveLTDRange[0] = range->Field(QStringLiteral("FIRST")).toInt();
        } else {
            // With no numbered dive the range starts at 1, and OK then gives 0 + 1 = 1 as its end.
            lastLifetimeDiveNo_ = 0;
            nav.DiveLTDRange[0] = 1;
        }
    }

    QStringList models;
    {
        const auto rs = log.OpenRecordset(
            QStringLiteral("SELECT DISTINCT MODELNAME FROM DC_PROPERTIES "
                           "WHERE MANUFACTURING = ? AND MODELID >= ? AND MODELID <> ?"),
            db::RecordsetType::Snapshot, {QString::fromLatin1(kBrand), kFirstBrandModel, kUnlistedModel});
        for (; !rs->IsEOF(); rs->MoveNext()) models << rs->Field(0).toString();
    }
    // The list keeps its entries sorted, as a list box sorts: without regard to case.
    std::stable_sort(models.begin(), models.end(),
                     [](const QString& a, const QString& b) { return a.compare(b, Qt::CaseInsensitive) < 0; });
    {
        // Filling an empty combo box selects its first entry by itself. Blocking the signals keeps
        // that from loading a picture for a model that may not be the one preselected, and index
        // -1 makes the later selection a real change.
        const QSignalBlocker quiet(DCList);
        DCList->clear();
        DCList->addItems(models);
        DCList->setCurrentIndex(-1);
    }
    if (models.isEmpty()) {
        DCPic->hide();
        return;
    }
    const qsizetype last = models.indexOf(Globals::RegLastModelData);
    DCList->setCurrentIndex(last >= 0 ? int(last) : 0);
    // Called directly, outside GuardEvent, so a failure here reaches the caller of InitInfo.
    DCList_Click();
}

void AddDiveOption::DCList_Click() {
    QString name = DCList->currentText();
    if (name.isEmpty()) return;
    const std::int32_t modelId = Global_Functions::ModelIdFromName(name);
    const QString path = platform::ProgramSubDir(QStringLiteral("Photos")) + QStringLiteral("/DCs/") +
                         QString::number(modelId) + QStringLiteral(".jpg");
    // A missing or unreadable file leaves a null pixmap, which clears the previous model's picture
    // and hides the label.
    const QPixmap picture = Global_Functions::FileExists(path) ? QPixmap(path) : QPixmap();
    DCPic->setPixmap(picture);
    DCPic->setVisible(!picture.isNull());
}

void AddDiveOption::OKCmd_Click() {
    MDI_Module::NavState& nav = MDI_Module::Nav();
    nav.AddDiveMode = MDI_Module::kAddByHand;
    // Set for a download too, since the mode is settled only below. A highest number of 41 gives
    // 42.
    nav.DiveLTDRange[1] = lastLifetimeDiveNo_ + 1;
    const QString model = DCList->currentText();
    nav.ExpectedModelName = model;
    nav.SelectedModelName = model;
    Globals::RegLastModelData = model;
    Global_Functions::WriteRegistryValue(platform::HKEY_LOCAL_MACHINE, Global_Functions::ProgramKey(),
                                         QStringLiteral("LastModelData"), platform::REG_SZ, model);
    if (Option1[1]->isChecked()) nav.AddDiveMode = MDI_Module::kAddByDownload;
    accept();
}

void AddDiveOption::SmartUI1_Click() {
    MDI_Module::Nav().AddDiveMode = MDI_Module::kAddCancelled;
    // The base class is named on purpose: a plain reject() would enter the override below, which
    // leads back here without end.
    QDialog::reject();
}

void AddDiveOption::XPFrm_Close() { SmartUI1_Click(); }

void AddDiveOption::reject() { XPFrm_Close(); }
