#pragma once
// The drop-down list of the "LTD" tool: every dive of the dive list's statement
// (MDI_Module::Nav().DiveListSQL, its values bound), one row each with its lifetime
// number, date, time, dive number of the day, model, dive mode, location and site.
// A click on a row makes that dive the current dive and closes the list. The list holds
// the dives of the log when the form is made; the frame hands the form to the
// command bar as the tool's drop-down.
#include <QStringList>
#include <QVariant>
#include <QWidget>

class QTreeView;

namespace platform {
class RowModel;
}

class DivesListingFrm : public QWidget {
    Q_OBJECT
public:
    // Row fields, in this order; 0 to 8 fill the visible columns, 9 lies in a hidden
    // column and 10 is kept with the row only.
    enum Field {
        kDiveId = 0,
        kLifetimeNo,
        kDate,
        kTime,
        kDiveNo,
        kModel,
        kDiveMode,
        kLocation,
        kSite,
        kSerialNo,
        kStoredDate,
        kFieldCount
    };

    // Builds the list (Form_Load). A statement that cannot be opened throws db::DbError
    // to the caller.
    explicit DivesListingFrm(QWidget* parent = nullptr);

    // The dive mode text of a DIVEDATA row's GAUGEDIVE, DATATYPE and oxygen fractions.
    static QString DiveModeText(const QVariant& gaugeDive, const QVariant& dataType, const QVariant& fo2,
                                const QVariant& fo2Gas2, const QVariant& fo2Gas3);

    int RowCount() const;
    // The eleven fields of a row (empty for a row that does not exist).
    QStringList RowFields(int row) const;

    // Builds the list afresh from the statement, in its order, with the unit and clock
    // flags in force (those of the current dive) for every row.
    void Form_Load();
    // Takes the dive of that row as the current dive (nothing else when it already is),
    // then closes the form. Nothing at all for a row that does not exist.
    void NewGrid_Click(int row);

    QTreeView* NewGrid;
    // The rows of NewGrid, each made when it is first shown or read, with the unit and
    // clock flags the list was built with.
    platform::RowModel* NewGridModel;
};
