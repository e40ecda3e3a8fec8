/*
 * Edits the log's CYLINDER_SOURCES table through a list, three boxes and a pair of unit options.
 * LoadCylinders fills the list, a click on a row copies it into the boxes through LoadCylInfo, and
 * SaveCylInfo and DeleteCyl write to the log and then fill the list again. SelectedCylID and
 * Adding decide what a save does: an insert while Adding is set, otherwise an update of the row
 * that SelectedCylID names. Numbers are stored in the definition's own units with a flag beside
 * them, and are converted when the diver switches the unit option.
 */
#include "registers/cylinder_frm.h"

#include "common/globals.h"
#include "common/temperature_pressure_text.h"
#include "common/texts.h"
#include "common/typed_number.h"
#include "common/units.h"
#include "common/vb_runtime.h"
#include "common/volume_time_weight_text.h"
#include "navigation/guard_event.h"
#include "platform/db.h"
#include "platform/dialogs.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTreeWidget>
#include <QVBoxLayout>

using Global_Functions::GetText;

namespace {

// The order is that of the Cmd buttons and of their caption numbers in Load_Resource. Each key is
// also the button's object name, which Item searches for, and the word Cmd_ItemClick compares, so
// a key must change in all these places together.
const char* const kKeys[] = {"Close", "Add", "Delete", "Save"};

// A number as the list and the boxes show it: plain decimal, point separator.
QString Plain(const QVariant& value) { return Global_Functions::FormatDecimal(value).trimmed(); }

// A number of the list's own texts (plain decimal, point separator).
double Number(const QString& text) { return Runtime::Val(text); }

// A number the diver typed into a box, read in the program's language.
double Typed(const QString& text) { return Global_Functions::ParseDecimal(text); }

// A number as the boxes show it: as the list does, with the program's decimal sign.
QString BoxText(const QVariant& value) {
    // With a decimal comma, 11.5 becomes "11,5"; Typed reads it back by the same language rule
    // when the definition is saved or converted.
    return Plain(value).replace(u'.', Global_Functions::DecimalSign());
}

void RefuseWords(const QString& words) {
    platform::DialogRequest request;
    request.kind = platform::DialogKind::SystemMessage;
    request.text = words;
    request.title = GetText(738);
    request.style = platform::MsgStyle::Error | platform::MsgStyle::OkOnly;
    platform::Dialogs::Current().Ask(request);
}

void Refuse(int text) { RefuseWords(GetText(text)); }

}  // namespace

CylinderFrm::CylinderFrm(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("CylinderFrm"));
    setModal(true);
    auto* outer = new QVBoxLayout(this);
    auto* bar = new QHBoxLayout;
    outer->addLayout(bar);
    for (int i = 0; i < 4; ++i) {
        Cmd[i] = new QPushButton(this);
        Cmd[i]->setObjectName(QString::fromLatin1(kKeys[i]));
        // A push button in a QDialog is an auto-default button unless told otherwise, and Enter in
        // one of the boxes would then press it.
        Cmd[i]->setAutoDefault(false);
        const QString key = QString::fromLatin1(kKeys[i]);
        connect(Cmd[i], &QPushButton::clicked, this, [this, key] { navigation::GuardEvent([this, key] { Cmd_ItemClick(key); }); });
        bar->addWidget(Cmd[i]);
    }
    bar->addStretch(1);

    NewGrid = new QTreeWidget(this);
    NewGrid->setObjectName(QStringLiteral("NewGrid"));
    NewGrid->setColumnCount(5);
    NewGrid->setRootIsDecorated(false);
    // Columns 0 and 4 carry the row's ID and unit flag. They are hidden from the diver, but
    // LoadCylInfo reads them back from the item's text.
    NewGrid->setColumnHidden(0, true);
    NewGrid->setColumnHidden(4, true);
    NewGrid->setColumnWidth(1, 180);
    NewGrid->setColumnWidth(2, 120);
    NewGrid->setColumnWidth(3, 120);
    connect(NewGrid, &QTreeWidget::itemClicked, this, [this] { navigation::GuardEvent([this] { LoadCylInfo(); }); });
    outer->addWidget(NewGrid, 1);

    auto* boxes = new QGridLayout;
    outer->addLayout(boxes);
    for (int i = 0; i < 4; ++i) {
        Label2[i] = new QLabel(this);
        Label2[i]->setObjectName(QStringLiteral("Label2_%1").arg(i));
        boxes->addWidget(Label2[i], i, 0);
    }
    for (int i = 0; i < 3; ++i) {
        Text1[i] = new QLineEdit(this);
        Text1[i]->setObjectName(QStringLiteral("Text1_%1").arg(i));
        boxes->addWidget(Text1[i], i, 1);
    }
    for (int i = 0; i < 2; ++i) {
        Label3[i] = new QLabel(this);
        Label3[i]->setObjectName(QStringLiteral("Label3_%1").arg(i));
        // Shifted down by one grid row, because the name in row 0 has no unit; the labels stand
        // beside size and pressure.
        boxes->addWidget(Label3[i], i + 1, 2);
    }
    auto* units = new QHBoxLayout;
    for (int i = 0; i < 2; ++i) {
        UnitOpt[i] = new QRadioButton(this);
        UnitOpt[i]->setObjectName(QStringLiteral("UnitOpt_%1").arg(i));
        connect(UnitOpt[i], &QRadioButton::clicked, this, [this, i] { navigation::GuardEvent([this, i] { UnitOpt_MouseUp(i); }); });
        units->addWidget(UnitOpt[i]);
    }
    boxes->addLayout(units, 3, 1);

    Load_Resource();
    LoadCylinders();
}

void CylinderFrm::ShowModal(QWidget* parent) {
    CylinderFrm form(parent);
    platform::DialogRequest request;
    request.title = form.windowTitle();
    for (const char* key : kKeys) request.buttons << QString::fromLatin1(key);
    platform::Dialogs::Current().RunForm(form, request);
}

void CylinderFrm::Load_Resource() {
    setWindowTitle(GetText(738));
    NewGrid->setHeaderLabels({QString(), GetText(414), GetText(739), GetText(610), QString()});
    const int labels[] = {414, 171, 610, 589};
    for (int i = 0; i < 4; ++i) Label2[i]->setText(GetText(labels[i]) + QLatin1Char(':'));
    UnitOpt[0]->setText(GetText(347));
    UnitOpt[1]->setText(GetText(405));
    const int items[] = {141, 639, 182, 509};
    for (int i = 0; i < 4; ++i) Cmd[i]->setText(GetText(items[i]));
}

// Gives a null pointer for a key that no button carries. The callers here use the result
// unchecked, so they must pass a word from kKeys.
QPushButton* CylinderFrm::Item(const QString& key) const {
    for (QPushButton* b : Cmd)
        if (b->objectName() == key) return b;
    return nullptr;
}

void CylinderFrm::ClearInfo() {
    for (QLineEdit* box : Text1) box->clear();
    UnitOpt[UnitIndex == 1 ? 1 : 0]->setChecked(true);
}

void CylinderFrm::LoadCylinders() {
    ClearInfo();
    NewGrid->clear();
    auto rs = Globals::LogDB->OpenRecordset(
        QStringLiteral("SELECT ID, DESCRIPTION, SIZE, WORKINGPSI, UNITS FROM CYLINDER_SOURCES ORDER BY DESCRIPTION ASC"),
        db::RecordsetType::Snapshot);
    // With an empty register there is nothing to change or delete, so both buttons stay off until
    // Add switches Save on again.
    const bool any = !rs->IsEOF();
    Item(QStringLiteral("Save"))->setEnabled(any);
    Item(QStringLiteral("Delete"))->setEnabled(any);
    for (; !rs->IsEOF(); rs->MoveNext()) {
        const bool imperial = Runtime::ToNumber(rs->Field(4)) == 1;
        auto* row = new QTreeWidgetItem(NewGrid);
        row->setText(0, Plain(rs->Field(0)));
        row->setText(1, rs->Field(1).toString());
        // Number and unit share one text. LoadCylInfo gets the number back with Val, which stops
        // at the first character that is no part of a number: "80 CU FT" gives 80.
        row->setText(2, Plain(rs->Field(2)) + (imperial ? QStringLiteral(" CU FT") : QStringLiteral(" L")));
        row->setText(3, Plain(rs->Field(3)) + (imperial ? QStringLiteral(" PSI") : QStringLiteral(" BAR")));
        row->setText(4, Plain(rs->Field(4)));
    }
    // Does nothing unless a row is selected, in which case the boxes keep the blank state that
    // ClearInfo gave them.
    LoadCylInfo();
}

void CylinderFrm::LoadCylInfo() {
    QTreeWidgetItem* row = NewGrid->currentItem();
    if (!row || !row->isSelected()) return;
    const std::int32_t id = Runtime::CLng(Number(row->text(0)));
    if (id == 0) return;
    // A row shown while adding is the one Save acts on; the new one is dropped.
    Adding = false;
    SelectedCylID = id;
    Text1[0]->setText(row->text(1));
    Text1[1]->setText(BoxText(Number(row->text(2))));
    Text1[2]->setText(BoxText(Number(row->text(3))));
    const bool imperial = Number(row->text(4)) != 0;
    // Checking a button from code does not emit clicked, so UnitOpt_MouseUp does not run and the
    // numbers just loaded are not converted.
    UnitOpt[imperial ? 0 : 1]->setChecked(true);
    UnitIndex = imperial ? 0 : 1;
    // These labels are more than decoration: UnitOpt_MouseUp reads the pressure label to learn
    // which units the boxes hold, so they must change together with the option.
    Label3[0]->setText(imperial ? QStringLiteral("CU FT") : QStringLiteral("L"));
    Label3[1]->setText(imperial ? QStringLiteral("PSI") : QStringLiteral("BAR"));
}

// Writes nothing to the log. It only turns the next save into an insert, and the cleared ID keeps
// the definition shown before from being overwritten.
void CylinderFrm::AddNewCyl() {
    Adding = true;
    SelectedCylID = 0;
}

void CylinderFrm::Cmd_ItemClick(const QString& key) {
    if (key == QLatin1String("Close")) {
        mnuClose();
    } else if (key == QLatin1String("Add")) {
        // Add and Delete stay off while a new definition is being typed, since it has no row yet;
        // a successful Save turns them on again.
        Item(QStringLiteral("Delete"))->setEnabled(false);
        Item(QStringLiteral("Add"))->setEnabled(false);
        Item(QStringLiteral("Save"))->setEnabled(true);
        ClearInfo();
        AddNewCyl();
    } else if (key == QLatin1String("Delete")) {
        DeleteCyl();
    } else if (key == QLatin1String("Save")) {
        if (SaveCylInfo()) {
            Item(QStringLiteral("Add"))->setEnabled(true);
            Item(QStringLiteral("Delete"))->setEnabled(true);
        }
    }
}

bool CylinderFrm::SaveCylInfo() {
    static const int kEmpty[] = {740, 745, 746};
    for (int i = 0; i < 3; ++i) {
        if (Text1[i]->text().isEmpty()) {
            Refuse(kEmpty[i]);
            Text1[i]->setFocus();
            return false;
        }
    }
    // Starts at 1 because the name in box 0 may be any text. Both numbers are checked before
    // anything is written, so a refused one leaves the log untouched.
    for (int i = 1; i < 3; ++i) {
        if (Global_Functions::ReadTypedNumber(Text1[i]->text()).refused()) {
            RefuseWords(Global_Functions::RefusedNumberText(Text1[i]->text()));
            Text1[i]->setFocus();
            return false;
        }
    }
    // The order matches the placeholders of both statements below; the UPDATE appends the ID as
    // its fifth parameter. The numbers go in as typed, without conversion, and UNITS says how to
    // read them: 1 for imperial, 0 for metric.
    const QVariantList values{Text1[0]->text(), Runtime::CSng(Typed(Text1[1]->text())),
                              Runtime::CSng(Typed(Text1[2]->text())), UnitOpt[0]->isChecked() ? 1 : 0};
    if (Adding) {
        Globals::LogDB->Execute(
            QStringLiteral("INSERT INTO CYLINDER_SOURCES (DESCRIPTION, SIZE, WORKINGPSI, UNITS) VALUES (?, ?, ?, ?)"), values);
        SelectedCylID = std::int32_t(Globals::LogDB->LastInsertId());
        Adding = false;
    } else if (SelectedCylID != 0) {
        QVariantList params = values;
        params << SelectedCylID;
        Globals::LogDB->Execute(
            QStringLiteral("UPDATE CYLINDER_SOURCES SET DESCRIPTION = ?, SIZE = ?, WORKINGPSI = ?, UNITS = ? WHERE ID = ?"),
            params);
    }
    // Read again from the log, so that a new or renamed definition takes its place in description
    // order.
    LoadCylinders();
    return true;
}

void CylinderFrm::DeleteCyl() {
    if (Adding || SelectedCylID == 0) {
        LoadCylinders();
        return;
    }
    db::Database& log = *Globals::LogDB;
    {
        // The definition and every tank's choice of it go together.
        db::Transaction transaction(log);
        // A 0 in one of the four columns means no cylinder. Both %1 marks are replaced by the
        // column name, so deleting definition 7 runs SET CYL1 = 0 WHERE CYL1 = 7 first, and the
        // same for the other three.
        for (const char* column : {"CYL1", "CYL2", "CYL3", "CYL4"})
            log.Execute(QStringLiteral("UPDATE DIVE_CYLINDERS SET %1 = 0 WHERE %1 = ?").arg(QLatin1String(column)),
                        {SelectedCylID});
        log.Execute(QStringLiteral("DELETE FROM CYLINDER_SOURCES WHERE ID = ?"), {SelectedCylID});
        transaction.Commit();
    }
    SelectedCylID = 0;
    LoadCylinders();
}

void CylinderFrm::UnitOpt_MouseUp(int) {
    const bool metric = UnitOpt[1]->isChecked();
    // The label tells which units the boxes hold now. Clicking the option already in force would
    // otherwise convert the same numbers a second time.
    if (metric && Label3[1]->text() == QLatin1String("BAR")) return;
    if (!metric && Label3[1]->text() == QLatin1String("PSI")) return;
    const QVariant size = Typed(Text1[1]->text());
    const QVariant pressure = Typed(Text1[2]->text());
    if (metric) {
        Label3[0]->setText(QStringLiteral("L"));
        Label3[1]->setText(QStringLiteral("BAR"));
        // The boxes still hold cubic feet and psi, the units the formatting functions take, so the
        // numbers are passed on as they are and come back as metric text.
        Text1[1]->setText(Global_Functions::VolumeText(size.toDouble(), 0, 1));
        Text1[2]->setText(Global_Functions::PressureText(pressure.toDouble(), 0, 0));
    } else {
        Label3[0]->setText(QStringLiteral("CU FT"));
        Label3[1]->setText(QStringLiteral("PSI"));
        // In this direction the boxes hold litres and bar, so both numbers are first turned into
        // cubic feet and psi before they are formatted as imperial text.
        Text1[1]->setText(Global_Functions::VolumeText(Global_Functions::ExactCuFtOfLiters(size.toDouble()), 1, 1));
        Text1[2]->setText(Global_Functions::PressureText(Global_Functions::StoredPsi(pressure.toDouble(), 0), 1, 0));
    }
}

void CylinderFrm::mnuClose() { done(QDialog::Rejected); }
