// The cylinder of each tank: the four lists over the log's cylinder definitions, the
// pick that shows the cylinder and recomputes the tank's air consumption, the owner's
// default cylinder, and the way to the cylinder dialog.
#include "common/cylinders.h"
#include "common/globals.h"
#include "common/message_box.h"
#include "common/texts.h"
#include "common/units.h"
#include "common/vb_runtime.h"
#include "diveeditor/dive_frm.h"
#include "diveeditor/tank_panel.h"
#include "diveeditor/tank_values.h"
#include "navigation/current_dive.h"
#include "navigation/nav_state.h"
#include "navigation/view_form.h"
#include "navigation/view_switching.h"
#include "platform/db.h"

#include <QApplication>
#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QStandardItemModel>
#include <QTimer>
#include <QToolButton>
#include <QTreeView>

using Global_Functions::GetText;
using Global_Functions::ParseDecimal;
using MDI_Module::CurrentDive;
using namespace TankValues;

namespace {

enum Column { kId = 0, kDescription = 1, kSize = 2, kWorking = 3, kUnits = 4, kColumns = 5 };

std::function<void()>& CylinderDialog() {
    static std::function<void()> dialog;
    return dialog;
}

QStandardItemModel* ModelOf(QComboBox* list) {
    auto* model = qobject_cast<QStandardItemModel*>(list->model());
    if (model && model->columnCount() == kColumns) return model;
    // Five columns: the ID and the units are hidden, the description is the box's text.
    model = new QStandardItemModel(0, kColumns, list);
    auto* view = new QTreeView(list);
    view->setRootIsDecorated(false);
    view->setItemsExpandable(false);
    view->setMinimumWidth(360);
    list->setModel(model);
    list->setView(view);
    list->setModelColumn(kDescription);
    view->setColumnHidden(kId, true);
    view->setColumnHidden(kUnits, true);
    view->setColumnWidth(kDescription, 150);
    view->setColumnWidth(kSize, 100);
    view->setColumnWidth(kWorking, 100);
    return model;
}

void AddEntry(QStandardItemModel* model, const QStringList& columns) {
    QList<QStandardItem*> row;
    for (const QString& c : columns) row << new QStandardItem(c);
    model->appendRow(row);
}

void ReportWriteFailure() { CustomMsg_Function::ShowMessage(GetText(299), 16, GetText(280)); }

}  // namespace

void TankPanel::SetCylinderDialog(std::function<void()> showModal) { CylinderDialog() = std::move(showModal); }

bool TankPanel::CylinderDialogInstalled() { return bool(CylinderDialog()); }

void TankPanel::SetCylinderListHeadings() {
    const QString headings[kColumns] = {QStringLiteral("CylID"), GetText(414), GetText(171), GetText(610),
                                        GetText(589)};
    for (QComboBox* list : cyl_) {
        QStandardItemModel* model = ModelOf(list);
        for (int c = 0; c < kColumns; ++c) model->setHeaderData(c, Qt::Horizontal, headings[c]);
    }
}

QString TankPanel::CylinderEntryText(int index, int row) const {
    QStandardItemModel* model = ModelOf(cyl_[index]);
    QStringList parts;
    for (int c = 0; c < kColumns; ++c) parts << model->item(row, c)->text();
    return parts.join(QLatin1Char('\t'));
}

void TankPanel::InitCylinder() {
    std::vector<QStringList> entries;
    entries.push_back({QStringLiteral("0"), QStringLiteral("---"), QString(), QString(), QString()});
    auto rs = Globals::LogDB->OpenRecordset(QStringLiteral("SELECT * FROM CYLINDER_SOURCES ORDER BY DESCRIPTION ASC"),
                                            db::RecordsetType::Snapshot);
    for (; !rs->IsEOF(); rs->MoveNext()) {
        const bool cubicFeet = Number(rs->Field(QStringLiteral("UNITS"))) == 1;
        entries.push_back({QString::number(qint64(Number(rs->Field(QStringLiteral("ID"))))),
                           rs->Field(QStringLiteral("DESCRIPTION")).toString(),
                           CylinderNumberText(rs->Field(QStringLiteral("SIZE"))) +
                               (cubicFeet ? QStringLiteral(" CU FT") : QStringLiteral(" L")),
                           CylinderNumberText(rs->Field(QStringLiteral("WORKINGPSI"))) +
                               (cubicFeet ? QStringLiteral(" PSI") : QStringLiteral(" BAR")),
                           QString::number(qint64(Number(rs->Field(QStringLiteral("UNITS")))))});
    }
    for (QComboBox* list : cyl_) {
        QStandardItemModel* model = ModelOf(list);
        list->setUpdatesEnabled(false);
        model->removeRows(0, model->rowCount());
        for (const QStringList& e : entries) AddEntry(model, e);
        // Without any definition no entry is selected.
        list->setCurrentIndex(entries.size() > 1 ? 0 : -1);
        list->setUpdatesEnabled(true);
    }
}

std::int32_t TankPanel::SelectedCylinderId(int index, bool* hasSelection) const {
    const int row = cyl_[index]->currentIndex();
    if (hasSelection) *hasSelection = row >= 0;
    if (row < 0) return 0;
    return Runtime::CLng(Runtime::Val(ModelOf(cyl_[index])->item(row, kId)->text()));
}

void TankPanel::Init_CylinderInfo(int tankIndex, std::int32_t cylinderId, bool fromLoad) {
    QComboBox* list = cyl_[tankIndex];
    QStandardItemModel* model = ModelOf(list);
    int row = 0;
    if (cylinderId > 0)
        for (int r = 0; r < model->rowCount(); ++r)
            if (Runtime::Val(model->item(r, kId)->text()) == cylinderId) {
                row = r;
                break;
            }
    list->setCurrentIndex(model->rowCount() > 0 ? row : -1);
    ApplyCylinder(tankIndex, fromLoad);
}

void TankPanel::NewCylList_Click(int index) {
    try {
        ApplyCylinder(index, false);
    } catch (const db::DbError&) {
        ReportWriteFailure();
    }
}

void TankPanel::ApplyCylinder(int t, bool fromLoad) {
    const std::int32_t id = SelectedCylinderId(t);
    const std::uint8_t unitFlag = Globals::UnitFlag;
    QLineEdit* sizeBox = boxes_[kSizeBox[t]];
    QLineEdit* workingBox = boxes_[kWorkingBox[t]];
    sizeBox->setText(QStringLiteral("0"));
    workingBox->setText(QStringLiteral("0"));
    boxes_[kSacBox[t]]->setText(QStringLiteral("0"));
    units_[kSizeUnit[t]]->setText(Global_Functions::UnitLabel(unitFlag, 4));
    units_[kWorkingUnit[t]]->setText(Global_Functions::UnitLabel(unitFlag, 3));

    if (id != 0) {
        QStandardItemModel* model = ModelOf(cyl_[t]);
        const int row = cyl_[t]->currentIndex();
        TankCylinderUnits[t] = std::uint8_t(Runtime::Val(model->item(row, kUnits)->text()));
        // The tank's size and working pressure stay in the cylinder's own units, which
        // choose the air consumption's formula; the boxes show them in the display's
        // units, under the display's unit labels set above.
        SetTankSize(t, ParseDecimal(CylinderNumberText(ParseDecimal(model->item(row, kSize)->text()))));
        TankWorkingPSI[t] = float(ParseDecimal(CylinderNumberText(ParseDecimal(model->item(row, kWorking)->text()))));
        sizeBox->setText(CylinderSizeText(TankSize(t), TankWorkingPSI[t], TankCylinderUnits[t]));
        workingBox->setText(CylinderPressureText(TankWorkingPSI[t], TankCylinderUnits[t]));
    } else {
        SetTankSize(t, 0);
        TankWorkingPSI[t] = 0;
        TankCylinderUnits[t] = unitFlag;
    }

    const std::int32_t diveId = MDI_Module::Nav().CurrentDiveID;
    if (fromLoad) {
        // Showing a dive shows the air consumption it has (a dive computer's own value,
        // or the one worked out when the diver last changed the tank): only the diver's
        // pick or edit of the tank replaces it.
        ShowSac(t);
    } else {
        const QVariant* starts[] = {&CurrentDive().SPSI, &CurrentDive().SPSI2, &CurrentDive().SPSI3,
                                    &CurrentDive().SPSI4};
        const QVariant* ends[] = {&CurrentDive().EPSI, &CurrentDive().EPSI2, &CurrentDive().EPSI3,
                                  &CurrentDive().EPSI4};
        RecomputeSac(t, Number(*starts[t]), Number(*ends[t]));
        // The new air consumption is the dive's once it is saved.
        form_.SetEditPending();
    }
    // The pick is stored at once; a load only clears a link to a definition that is gone.
    const bool store = !fromLoad || id != Globals::CurrentDiveCyl[t];
    Globals::CurrentDiveCyl[t] = id;
    if (store && diveId > 0) Global_Functions::SaveDiveCylinder(diveId, id, t);
}

void TankPanel::DefaultCmd_Click() {
    bool hasSelection = false;
    const std::int32_t id = SelectedCylinderId(DiveTankTab - 1, &hasSelection);
    if (!hasSelection) return;   // an empty list offers no cylinder
    try {
        auto rs = Globals::LogDB->OpenRecordset(QStringLiteral("SELECT DEFAULTCYLID FROM USERINFO WHERE USERTYPE = 1"),
                                                db::RecordsetType::Dynaset);
        if (!rs->IsEOF()) {
            rs->Edit();
            rs->SetField(QStringLiteral("DEFAULTCYLID"), id);
            rs->Update();
        }
        // The default the next dives get is the one the log holds: a failed write keeps the old one.
        Globals::OwnerDefaultCylID = id;
    } catch (const db::DbError&) {
        ReportWriteFailure();
    }
}

void TankPanel::CylOptCmd_Click() {
    if (!CylinderDialogInstalled()) return;
    // The Dive view closes while the dialog is open: its edits are offered for saving
    // first, as when the diver leaves it for another view.
    MDI_Module::LeaveShownView(MDI_Module::Leave::Cylinder, [] {
        if (CylinderDialog()) CylinderDialog()();
        if (navigation::FrameHost* host = navigation::FrameHost::Current()) host->ShowViewForm(navigation::kDive);
    });
}
