#pragma once
// The read-only list of the dive computer settings that were in force during the
// current dive (the list Properties on page 1 of the Dive view's SmartTab1), and the
// unit, date-order and clock flags that the dive is shown with.
//
// Entries have a key (unique in the list, matched without regard to case), a kind (1200
// group header, 1201 text entry, 1205 drop-down entry, 901 a choice of a drop-down
// entry), a caption (its text by number followed by a tab; a group header's is the bare
// text), a value, a tool tip and two dark-navy text colours. Group headers are the
// list's top-level rows, shown expanded; the entries that follow one are its rows.
#include <QString>
#include <QStringList>
#include <QTreeWidget>
#include <cstdint>

namespace db {
class Recordset;
}

class RecordedSettings : public QTreeWidget {
    Q_OBJECT
public:
    enum Kind : int { kGroup = 1200, kText = 1201, kDropDown = 1205, kChoice = 901 };

    explicit RecordedSettings(QWidget* parent = nullptr);

    // Fills the list for the dive being loaded (its DIVEID) from its own settings row,
    // or from the default row -1 for dives typed by hand and models that record none,
    // and sets Globals::UnitFlag, HourFlag, Nav().DateFlag and RateUnitFlag and
    // CurrentDive().HasNDL. Reads CurrentDive().ModelID, DataType and the mode flags,
    // which the loader sets before. Without a row: imperial, month first, 24-hour
    // clock, empty list. Leaves the row open as MDI_Module::DiveSettingsRS(). A failure
    // shows text 293 (title 280) and leaves the flags as they were.
    void Local_LoadSettings(std::int32_t diveId);

    // Adds a choice (kind 901, key = value as text) to a drop-down entry.
    void AddPropertyItem(QTreeWidgetItem* entry, int value, const QString& caption);
    // The number that the key of the entry's first choice with that caption begins
    // with; 0 when no choice has it.
    double FindPropertyValue(QTreeWidgetItem* entry, const QString& caption) const;

    // The list as it stands: keys in order, and each entry's parts.
    QStringList Keys() const;
    QTreeWidgetItem* Entry(const QString& key) const;
    int KindOf(const QString& key) const;
    QString CaptionOf(const QString& key) const;
    QString ValueOf(const QString& key) const;
    QString ToolTipOf(const QString& key) const;
    QStringList ChoicesOf(const QString& key) const;   // "key=caption" of each choice

    // Whether the dive's models keep a settings row of their own.
    static bool IsRecordedSettingsModel(std::int32_t modelId);

private:
    QTreeWidgetItem* Add(const QString& key, int kind, const QString& caption = {}, const QString& value = {},
                         const QString& toolTip = {});
    void BuildRecorded(const db::Recordset& row);
    void BuildHandEntered(const db::Recordset& row);

    QTreeWidgetItem* group_ = nullptr;   // the group the next entry joins
};
