#pragma once
// The certifications window: the certification cards of one person (the log owner,
// People::SelectedPersonID 0) in a table edited in place. It drops down from the
// owner's record view's LICENSES item. Added and deleted cards reach the log at once;
// edited cells when the window closes (Form_QueryUnload), which also removes the blank
// cards of the log.
#include <QString>
#include <QWidget>
#include <cstdint>

class QTreeWidget;
class QTreeWidgetItem;

// Cells of a row of the list.
enum LicenseCell : int { kCellId = 0, kCellUserId, kCellDate, kCellLevel, kCellAgency, kCellCertNo, kCellInstructor };

class LicensesFrm : public QWidget {
    Q_OBJECT
public:
    explicit LicensesFrm(QWidget* parent = nullptr);

    // Lists the cards of People::SelectedPersonID by date, level and number.
    void Form_Load();
    // Writes every listed card back and removes the blank cards of the log; nothing
    // when the list is empty. False when the cards could not be written (reported;
    // nothing was changed then).
    bool Form_QueryUnload();
    void ReloadCaptions();

    // Adds a card dated today and selects it; nothing when the last card is still blank.
    void mnuAdd();
    // Deletes the selected card; nothing when none is selected. A card the log could
    // not delete stays listed (reported).
    void mnuDelete();

    // Takes a cell's text as the in-place editor does. A date that is not a valid date
    // in the display form of the unit setting is refused with a message (false) and the
    // cell keeps its text; a valid one is shown zero-padded.
    bool EnterCell(int row, int cell, const QString& text);

    // The row last selected, -1 while none was selected since loading.
    int SelectedRow() const { return selectedRow_; }
    // True when a cell was edited since the cards were loaded or written.
    bool HasEdits() const { return edited_; }

    QTreeWidget* LicensesLst;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    class CellEditor;
    void AppendRow(std::int32_t id, const QString& date, const QString& level, const QString& agency,
                   const QString& certNo, const QString& instructor);
    void LicensesLst_ItemSelect(int row);
    void LicensesLst_MouseDown(Qt::MouseButton button, const QPoint& globalPos);
    std::int32_t personId_ = 0;
    int selectedRow_ = -1;
    bool edited_ = false;
};

namespace People {
// A certification date in the display form of the unit flag ("mm/dd/yyyy" imperial,
// "dd/mm/yyyy" metric; one-digit day and month accepted) as stored, "yyyy/mm/dd"
// zero-padded; empty when the text is no valid date in that form.
QString StoredCardDate(const QString& displayed, int unitFlag);
}  // namespace People
