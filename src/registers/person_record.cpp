/*
 * Maps a person's USERINFO row to a property grid and back, driven by one table of items.
 * BuildRecordGrid must run first, because the other functions address the grid's items by the keys
 * it added. ShowRecord then fills the items that have a column, and RecordColumns reads the same
 * items back for both the update and the insert. The layout decides which items appear and how
 * captions are written, but not which columns are stored.
 */
#include "registers/person_record.h"

#include "common/message_box.h"
#include "common/texts.h"
#include "platform/db.h"

#include <exception>

namespace People {
namespace {

using Kind = platform::PropertyGrid::Kind;
using Global_Functions::GetText;

const QColor kNavy(0, 0, 64);
const QColor kWhite(255, 255, 255);

bool InLayout(const RecordItem& item, RecordLayout layout) { return layout == RecordLayout::Owner || !item.ownerOnly; }

// The key an item is added under in a layout: the people view adds its blank rows
// without one.
QString KeyIn(const RecordItem& item, RecordLayout layout) {
    if (item.kind == Kind::Blank && layout == RecordLayout::Person) return {};
    return QString::fromLatin1(item.key);
}

// With the text "City" the owner's caption is "City:" and a tab, the other layout's "City" and a
// tab. Group headings stay bare, BLTN gets the colon without the tab, and text number 0 gives no
// caption.
QString CaptionIn(const RecordItem& item, RecordLayout layout) {
    if (item.caption == 0) return {};
    const QString text = GetText(item.caption);
    if (item.kind == Kind::Group) return text;
    if (layout == RecordLayout::Person) return text + QLatin1Char('\t');
    if (QLatin1String(item.key) == QLatin1String("BLTN")) return text + QLatin1Char(':');
    return text + QStringLiteral(":\t");
}

}  // namespace

// The order here is the display order and also the order of the columns in the SQL. An item with a
// column must not be owner-only: ShowRecord and RecordColumns go through all columns without
// asking for the layout, so its key would be missing from the other grid. Captions are kept as
// text numbers, so the table, built once, survives a language switch.
const std::vector<RecordItem>& RecordItems() {
    static const std::vector<RecordItem> kItems = {
        {"PERSONAL GROUP", 458, Kind::Group, nullptr, false, false},
        {"NAME", 414, Kind::Text, "NAME", false, false},
        {"ADDRESS1", 109, Kind::Text, "ADDRESS1", false, false},
        {"ADDRESS2", 110, Kind::Text, "ADDRESS2", false, false},
        {"CITY", 140, Kind::Text, "CITY", false, false},
        {"STATE", 540, Kind::Text, "STATE", false, false},
        {"ZipCode", 618, Kind::Text, "ZIPCODE", true, false},
        {"COUNTRY", 165, Kind::List, "COUNTRY", false, false},
        {"PHONE", 459, Kind::Text, "HOME", true, false},
        {"EMAIL", 246, Kind::Text, "EMAIL", false, false},
        {"LICENSES", 755, Kind::Window, nullptr, false, true},
        {"BLANK1", 0, Kind::Blank, nullptr, false, false},
        {"EMERGENCY GROUP", 247, Kind::Group, nullptr, false, false},
        {"CONTACTNAME", 414, Kind::Text, "CONTACTNAME", false, false},
        {"CONTACTPHONE", 459, Kind::Text, "CONTACTPHONE", true, false},
        {"BLANK2", 0, Kind::Blank, nullptr, false, false},
        {"MEDICAL GROUP", 401, Kind::Group, nullptr, false, false},
        {"PHYSICIAN", 462, Kind::Text, "PHYSICIAN", false, false},
        {"MEDPHONE", 459, Kind::Text, "MEDPHONE", true, false},
        {"INSURANCE", 353, Kind::Text, "INSURANCE", false, false},
        {"POLICY", 468, Kind::Text, "POLICY", false, false},
        {"BLOODTYPE", 131, Kind::Text, "BLOODTYPE", false, false},
        {"ALLERGIES", 115, Kind::Text, "ALLERGIES", false, false},
        {"CONFIG", 145, Kind::Group, nullptr, false, true},
        {"BLTN", 710, Kind::Text, nullptr, false, true},
    };
    return kItems;
}

// Trimming comes before the cut, so leading spaces use up none of the 20 characters.
QString TrimmedTo20(const QString& value) { return value.trimmed().left(20); }

void BuildRecordGrid(platform::PropertyGrid& grid, RecordLayout layout, const std::function<void()>& fillCountries) {
    grid.RemoveAll();
    for (const RecordItem& item : RecordItems()) {
        if (!InLayout(item, layout)) continue;
        grid.AddItem(KeyIn(item, layout), CaptionIn(item, layout), item.kind);
        // The entries are set through the COUNTRY key, so the item has to exist before the
        // callback runs; an empty callback is skipped.
        if (QLatin1String(item.key) == QLatin1String("COUNTRY") && fillCountries) fillCountries();
    }
    grid.SetAllItemColors(kNavy, kNavy, kWhite);
}

// Captions are set by key, so the blank rows that the people view adds without one are passed
// over.
void SetRecordCaptions(platform::PropertyGrid& grid, RecordLayout layout) {
    for (const RecordItem& item : RecordItems())
        if (InLayout(item, layout) && !KeyIn(item, layout).isEmpty())
            grid.SetCaption(QString::fromLatin1(item.key), CaptionIn(item, layout));
}

// The old entries go first, so a repeated call does not list the countries twice.
void SetCountryEntries(platform::PropertyGrid& grid, const QStringList& names) {
    grid.ClearListEntries(QStringLiteral("COUNTRY"));
    for (const QString& name : names) grid.AddListEntry(QStringLiteral("COUNTRY"), name);
}

void ShowRecord(platform::PropertyGrid& grid, const db::Recordset& row, bool trimmed) {
    for (const RecordItem& item : RecordItems()) {
        if (!item.column) continue;
        // The try stands inside the loop so that one unreadable column does not keep the later
        // items from being filled.
        try {
            const QString value = row.Field(QString::fromLatin1(item.column)).toString();
            grid.SetValue(QString::fromLatin1(item.key), trimmed ? value.trimmed() : value);
        } catch (const std::exception&) {
            // The item keeps what it showed.
        }
    }
}

std::vector<std::pair<QString, QVariant>> RecordColumns(const platform::PropertyGrid& grid) {
    std::vector<std::pair<QString, QVariant>> columns;
    for (const RecordItem& item : RecordItems()) {
        if (!item.column) continue;
        const QString value = grid.Value(QString::fromLatin1(item.key)).toString();
        // Only the columns marked in the table are trimmed and cut; the others are written exactly
        // as the grid holds them.
        columns.emplace_back(QString::fromLatin1(item.column), item.cut ? TrimmedTo20(value) : value);
    }
    return columns;
}

// Builds "UPDATE USERINFO SET NAME = ?, ADDRESS1 = ?, ... WHERE USERID = ?". The column names come
// from the fixed table and the typed values are bound, so a quote in a name does no harm to the
// statement.
int WriteRecord(db::Database& log, std::int32_t userId, const platform::PropertyGrid& grid) {
    QStringList sets;
    QVariantList values;
    for (const auto& [column, value] : RecordColumns(grid)) {
        sets << column + QStringLiteral(" = ?");
        values << value;
    }
    // The ID belongs to the last mark, so it must be appended after all the column values.
    values << userId;
    return log.Execute(QStringLiteral("UPDATE USERINFO SET ") + sets.join(QStringLiteral(", ")) +
                           QStringLiteral(" WHERE USERID = ?"),
                       values);
}

std::int32_t AddRecord(db::Database& log, std::uint8_t userType, const platform::PropertyGrid& grid) {
    QStringList columns, marks;
    QVariantList values;
    for (const auto& [column, value] : RecordColumns(grid)) {
        columns << column;
        marks << QStringLiteral("?");
        values << value;
    }
    // USERTYPE is not among the record's columns: it is set once here, and WriteRecord never
    // changes it.
    columns << QStringLiteral("USERTYPE");
    marks << QStringLiteral("?");
    values << userType;
    log.Execute(QStringLiteral("INSERT INTO USERINFO (") + columns.join(QStringLiteral(", ")) +
                    QStringLiteral(") VALUES (") + marks.join(QStringLiteral(", ")) + QStringLiteral(")"),
                values);
    // Must be read before another insert on this log, which would replace the ID.
    return std::int32_t(log.LastInsertId());
}

void ReportWriteFailure() { CustomMsg_Function::ShowMessage(GetText(299), 16, GetText(280)); }

}  // namespace People
