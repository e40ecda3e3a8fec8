#include "mainwindow/dives_listing_frm.h"

#include "common/alarm_texts.h"
#include "common/dates_times.h"
#include "common/globals.h"
#include "common/model_tables.h"
#include "common/texts.h"
#include "common/units.h"
#include "common/vb_runtime.h"
#include "navigation/dive_cursor.h"
#include "navigation/dive_tools.h"
#include "navigation/dive_units.h"
#include "navigation/guard_event.h"
#include "navigation/nav_state.h"
#include "navigation/view_form.h"
#include "navigation/view_switching.h"
#include "platform/db.h"
#include "platform/row_model.h"

#include <QFontMetrics>
#include <QHeaderView>
#include <QStyle>
#include <QTreeView>
#include <algorithm>
#include <QVBoxLayout>
#include <cmath>
#include <exception>
#include <limits>
#include <memory>
#include <optional>
#include <vector>

using Global_Functions::GetText;

namespace {

struct Column {
    const char* name;
    int width;
    int caption;   // text number; 0 for a hidden column
};
constexpr Column kColumns[] = {
    {"DIVEID", 0, 0},         {"LTD #", 70, 375},     {"Date", 70, 172},
    {"Time", 70, 664},        {"PDC Dive #", 50, 452}, {"PDC Model", 120, 453},
    {"Dive Mode", 100, 212},  {"Location", 120, 382}, {"Dive Site", 120, 217},
    {"DateString", 0, 0},
};
constexpr int kColumnCount = int(std::size(kColumns));

// A column of the row, null when the statement does not select it.
QVariant ColumnOf(const db::Recordset& rs, const char* name) {
    const int i = rs.FieldIndex(QString::fromLatin1(name));
    return i < 0 ? QVariant() : rs.Field(i);
}

QString TextOf(const QVariant& v) { return Runtime::IsNull(v) ? QString() : v.toString(); }

// The value of a stored number; nothing when no value is stored.
std::optional<double> StoredNumber(const QVariant& v) {
    if (Runtime::IsNull(v)) return std::nullopt;
    try {
        return Runtime::ToNumber(v);
    } catch (const Runtime::ValueError&) {
        return Runtime::Val(v.toString());
    }
}
bool IsSet(const QVariant& v) { const auto n = StoredNumber(v); return n && *n != 0; }
bool IsClear(const QVariant& v) { const auto n = StoredNumber(v); return n && *n == 0; }
bool IsBelow(const QVariant& v, double limit) { const auto n = StoredNumber(v); return n && *n < limit; }

std::int32_t WholeOf(double v) {
    if (!(std::abs(v) < double(std::numeric_limits<std::int32_t>::max()))) return 0;
    return Runtime::CLng(v);
}
// The whole number a text starts with; 0 when it starts with none.
std::int32_t WholeNumberOf(const QString& text) { return WholeOf(Runtime::Val(text)); }

}  // namespace

DivesListingFrm::DivesListingFrm(QWidget* parent) : QWidget(parent, Qt::FramelessWindowHint) {
    setObjectName(QStringLiteral("DivesListingFrm"));
    resize(726, 319);
    NewGrid = new QTreeView(this);
    NewGrid->setObjectName(QStringLiteral("NewGrid"));
    NewGridModel = new platform::RowModel(NewGrid);
    NewGrid->setRootIsDecorated(false);
    NewGrid->setUniformRowHeights(true);
    NewGrid->setAlternatingRowColors(true);
    NewGrid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    NewGrid->setSelectionMode(QAbstractItemView::SingleSelection);
    NewGrid->setSelectionBehavior(QAbstractItemView::SelectRows);
    NewGrid->setStyleSheet(QStringLiteral("QTreeView::item { border-right: 1px solid #d0d0d0; "
                                          "border-bottom: 1px solid #d0d0d0; }"));
    QStringList names;
    for (const Column& c : kColumns) names << QString::fromLatin1(c.name);
    NewGridModel->SetHeads(names);
    NewGrid->setModel(NewGridModel);
    for (int i = 0; i < kColumnCount; ++i) {
        if (kColumns[i].width == 0)
            NewGrid->setColumnHidden(i, true);
        else
            NewGrid->setColumnWidth(i, kColumns[i].width);
    }
    // The selection follows the mouse.
    NewGrid->setMouseTracking(true);
    connect(NewGrid, &QAbstractItemView::entered, NewGrid,
            [this](const QModelIndex& index) { NewGrid->setCurrentIndex(index); });
    connect(NewGrid, &QAbstractItemView::clicked, this, [this](const QModelIndex& index) {
        // A log that fails under the choice says so and leaves the list to be opened
        // again.
        if (!navigation::GuardEvent([&] { NewGrid_Click(index.isValid() ? index.row() : -1); })) close();
    });
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(NewGrid);

    Form_Load();
}

QString DivesListingFrm::DiveModeText(const QVariant& gaugeDive, const QVariant& dataType, const QVariant& fo2,
                                      const QVariant& fo2Gas2, const QVariant& fo2Gas3) {
    if (IsSet(gaugeDive)) return GetText(330);
    const std::optional<double> storedType = StoredNumber(dataType);
    const bool typeStored = storedType.has_value();
    const std::int32_t type = typeStored ? WholeOf(*storedType) : 0;
    if (typeStored && (type & 32)) return GetText(323);
    QString text = GetText(631);
    if ((IsClear(gaugeDive) || (typeStored && type >= 32)) && IsBelow(fo2, 21) && IsBelow(fo2Gas2, 21) &&
        IsBelow(fo2Gas3, 21)) {
        text += QStringLiteral(", ") + GetText(627);
    } else if (IsClear(gaugeDive) && typeStored && type < 32) {
        text += QStringLiteral(", Nitrox");
    }
    return text;
}

void DivesListingFrm::Form_Load() {
    QStringList heads = NewGridModel->Heads();
    for (int i = 0; i < kColumnCount; ++i)
        if (kColumns[i].caption != 0) heads[i] = GetText(kColumns[i].caption);
    NewGridModel->SetHeads(heads);

    const MDI_Module::SqlStatement& list = MDI_Module::Nav().DiveListSQL;
    std::shared_ptr<db::Recordset> rs =
        Global_Functions::OpenLog().OpenRecordset(list.sql, db::RecordsetType::Dynaset, list.params);
    // The recordset holds the rows (of one table: only their keys, the fields read a
    // block at a time as they are asked for); a row's texts are made when it is shown,
    // in the unit system and clock in force now, whatever they are by then.
    const std::uint8_t units = Globals::UnitFlag, hours = Globals::HourFlag;
    NewGridModel->Fill(rs->RecordCount(), [rs, units, hours](int row) {
        QStringList f(kFieldCount);
        const std::uint8_t keptUnits = Globals::UnitFlag, keptHours = Globals::HourFlag;
        Globals::UnitFlag = units;
        Globals::HourFlag = hours;
        try {
            rs->SetAbsolutePosition(row);
            const QVariant date = ColumnOf(*rs, "DIVEDATE");
            const QVariant time = ColumnOf(*rs, "DIVETIME");
            f[kDiveId] = TextOf(ColumnOf(*rs, "DIVEID"));
            f[kLifetimeNo] = TextOf(ColumnOf(*rs, "LIFETIMEDIVENO"));
            f[kDate] = Runtime::IsNull(date) ? QString() : Global_Functions::ToDisplayDate(date.toString());
            f[kTime] = Runtime::IsNull(time) ? QString() : Global_Functions::ToDisplayTime(time.toString(), Globals::HourFlag);
            f[kDiveNo] = TextOf(ColumnOf(*rs, "DIVENO"));
            f[kModel] = Global_Functions::GetModelNameOrText(ColumnOf(*rs, "MODELID"));
            f[kDiveMode] = DiveModeText(ColumnOf(*rs, "GAUGEDIVE"), ColumnOf(*rs, "DATATYPE"), ColumnOf(*rs, "FO2"),
                                        ColumnOf(*rs, "FO2GAS2"), ColumnOf(*rs, "FO2GAS3"));
            f[kLocation] = Global_Functions::GetLocationName(ColumnOf(*rs, "LOCID"));
            f[kSite] = Global_Functions::GetDiveSiteName(ColumnOf(*rs, "SITEID"));
            f[kSerialNo] = TextOf(ColumnOf(*rs, "MODELSERNO"));
            f[kStoredDate] = TextOf(date);
        } catch (const std::exception&) {
            // A log closed under the list: the row stays empty.
        }
        Globals::UnitFlag = keptUnits;
        Globals::HourFlag = keptHours;
        return f;
    });
    // Every shown column holds its head and its longest value whole, and the list is as
    // wide as its columns. No row is made for it beyond those the list shows when it
    // opens (and the last, whose numbers are the longest): the names that the model,
    // location and site columns can show are measured from their own tables, and the
    // dive modes are a few texts.
    const QFontMetrics metrics = NewGrid->fontMetrics();
    const int margin = 2 * (NewGrid->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, NewGrid) + 1);
    std::vector<int> fit(kColumnCount, 0);
    auto measure = [&](int column, const QString& text) {
        fit[size_t(column)] = std::max(fit[size_t(column)], metrics.horizontalAdvance(text) + margin);
    };
    const int rows = RowCount();
    const int rowHeight = std::max(1, metrics.height());
    const int opened = std::min(rows, height() / rowHeight + 1);
    for (int row = 0; row < opened; ++row)
        for (int i = 0; i < kColumnCount; ++i) measure(i, NewGridModel->Text(row, i));
    if (rows > opened)
        for (int i = 0; i < kColumnCount; ++i) measure(i, NewGridModel->Text(rows - 1, i));
    try {
        db::Database& log = Global_Functions::OpenLog();
        const auto names = [&](int column, const QString& sql, bool modelIds) {
            auto rs = log.OpenRecordset(sql, db::RecordsetType::Snapshot);
            for (; !rs->IsEOF(); rs->MoveNext())
                measure(column, modelIds ? Global_Functions::GetModelNameOrText(rs->Field(0)) : TextOf(rs->Field(0)));
        };
        names(kModel, QStringLiteral("SELECT DISTINCT MODELID FROM DIVEDATA"), true);
        names(kLocation, QStringLiteral("SELECT LocationName FROM LOCATIONS"), false);
        names(kSite, QStringLiteral("SELECT divesite FROM DIVESITES"), false);
    } catch (const std::exception&) {
        // A log without those tables: the rows measured above decide.
    }
    for (const QString& mode : {GetText(330), GetText(323), GetText(631), GetText(631) + QStringLiteral(", ") + GetText(627),
                                GetText(631) + QStringLiteral(", Nitrox")})
        measure(kDiveMode, mode);
    int width = 0;
    for (int i = 0; i < kColumnCount; ++i) {
        if (NewGrid->isColumnHidden(i)) continue;
        const int wanted = std::max(fit[size_t(i)], NewGrid->header()->sectionSizeHint(i)) + 4;
        NewGrid->setColumnWidth(i, std::max(kColumns[i].width, wanted));
        width += NewGrid->columnWidth(i);
    }
    width += 2 * NewGrid->frameWidth() + NewGrid->style()->pixelMetric(QStyle::PM_ScrollBarExtent);
    resize(std::max(this->width(), width), height());
}

int DivesListingFrm::RowCount() const { return NewGridModel->rowCount(); }

QStringList DivesListingFrm::RowFields(int row) const { return NewGridModel->RowText(row); }

void DivesListingFrm::NewGrid_Click(int row) {
    const QStringList f = RowFields(row);
    if (f.isEmpty()) return;
    MDI_Module::NavState& nav = MDI_Module::Nav();
    const std::int32_t diveId = WholeNumberOf(f[kDiveId]);
    if (diveId != nav.CurrentDiveID) {
        const std::uint8_t kept = Globals::UnitFlag;
        // The chosen dive's date reads in its own unit system; the list's time keeps the
        // clock the list was built with.
        Globals::UnitFlag =
            Global_Functions::InvertSettingFlag(MDI_Module::GetDiveUnits(WholeNumberOf(f[kLifetimeNo])));
        const QString date = Global_Functions::ToDisplayDate(f[kStoredDate]);
        nav.DiveListKey = QStringLiteral("#") + f[kLifetimeNo] + u' ' + date + u' ' + f[kTime];
        MDI_Module::UpdateDiveStatusBar(f[kLifetimeNo], date, f[kTime], f[kDiveNo], f[kModel], f[kSerialNo],
                                        f[kLocation], f[kSite]);
        if (navigation::FrameHost* host = navigation::FrameHost::Current()) host->SetLtdText(nav.DiveListKey);
        if (diveId <= 0)
            Globals::UnitFlag = kept;
        else
            MDI_Module::MoveToDiveID(diveId);
        MDI_Module::UpdateMDIInfo(false);
    }
    close();
    if (nav.CurrentView == navigation::kDetails) {
        try {
            navigation::FrameHost* host = navigation::FrameHost::Current();
            navigation::ViewForm* view = host ? host->CurrentViewForm() : nullptr;
            if (QWidget* grid = view ? view->findChild<QWidget*>(QStringLiteral("Grid")) : nullptr) grid->setFocus();
        } catch (const std::exception&) {
        }
    }
}
