#pragma once
// The read-only list of the dive computer settings that were in force during the
// current dive (the list Properties on page 1 of the Dive view's SmartTab1), and the
// unit, date-order and clock flags that the dive is shown with.
//
// Entries have a key (unique in the list, matched without regard to case), a kind (1200
// group header, 1201 text entry, 1205 drop-down entry with its choices), a caption (its
// text by number followed by a tab; a group header's is the bare text), a value, a tool
// tip and dark-navy text on white. The entries that follow a group header belong to it.
#include "platform/property_grid.h"

#include <QString>
#include <QStringList>
#include <cstdint>
#include <map>
#include <utility>
#include <vector>

namespace db {
class Recordset;
}

class RecordedSettings : public platform::PropertyGrid {
    Q_OBJECT
public:
    enum EntryKind : int { kGroup = 1200, kText = 1201, kDropDown = 1205 };

    explicit RecordedSettings(QWidget* parent = nullptr);

    // Fills the list for the dive being loaded (its DIVEID) from its own settings row,
    // or from the default row -1 for dives typed by hand and models that record none,
    // and sets Globals::UnitFlag, HourFlag, Nav().DateFlag and RateUnitFlag and
    // CurrentDive().HasNDL. Reads CurrentDive().ModelID, DataType and the mode flags,
    // which the loader sets before. Without a row: imperial, month first, 24-hour
    // clock, empty list. Leaves the row open as MDI_Module::DiveSettingsRS(). A failure
    // shows text 293 (title 280) and leaves the flags as they were.
    void Local_LoadSettings(std::int32_t diveId);

    // The parts of an entry (keys without regard to case).
    int KindOf(const QString& key) const;
    QString ToolTipOf(const QString& key) const;
    // The choices of a drop-down entry, as (key, caption).
    std::vector<std::pair<QString, QString>> ChoicesOf(const QString& key) const;

    // Whether the model's dives keep a settings row of their own.
    static bool IsRecordedSettingsModel(std::int32_t modelId);

private:
    struct Entry {
        int kind = kText;
        QString toolTip;
        std::vector<std::pair<QString, QString>> choices;
    };
    void Add(const QString& key, int kind, int captionText, const QString& suffix, const QString& value,
             bool withToolTip);
    void Clear();
    void BuildRecorded(const db::Recordset& row);
    void BuildHandEntered(const db::Recordset& row);

    std::map<QString, Entry> entries_;   // by key in lower case
};
