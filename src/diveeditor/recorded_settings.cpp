/*
 * Lists the settings stored with the current dive and sets the shared unit, date, hour and rate
 * flags from the same DIVE_DC_SETTINGS row. Local_LoadSettings picks the dive's own row or the one
 * with ID -1, then lets BuildRecorded or BuildHandEntered fill the grid, or sets the flags alone.
 * Both builders go through Add, which puts a line into the grid and keeps its kind and tool tip in
 * entries_ under the lower-case key. KindOf, ToolTipOf and ChoicesOf answer from entries_, so the
 * grid and the map have to be filled and cleared together.
 */
#include "diveeditor/recorded_settings.h"

#include "common/globals.h"
#include "common/setting_texts.h"
#include "common/texts.h"
#include "common/units.h"
#include "common/vb_runtime.h"
#include "diveeditor/tank_values.h"
#include "navigation/current_dive.h"
#include "navigation/nav_state.h"
#include "platform/db.h"
#include "platform/dialogs.h"

#include <QTreeWidgetItem>

using Global_Functions::GetText;
using MDI_Module::CurrentDive;
using TankValues::Number;

namespace {

bool OneOf(std::int32_t model, std::initializer_list<std::int32_t> models) {
    for (std::int32_t m : models)
        if (m == model) return true;
    return false;
}

// A stored number as the list writes it; an empty column gives the empty text.
QString NumberText(const QVariant& value) {
    // Tested apart from zero, so that an empty column shows nothing while a stored 0 shows "0".
    // Fractions are cut off: 130.7 gives "130".
    if (Runtime::IsNull(value)) return {};
    return QString::number(qint64(Number(value)));
}

// "UNITS = 0" as the settings row means it: an empty column is not 0.
bool IsImperial(const QVariant& units) { return !Runtime::IsNull(units) && Number(units) == 0; }

}  // namespace

RecordedSettings::RecordedSettings(QWidget* parent) : PropertyGrid(parent) {
    setObjectName(QStringLiteral("Properties"));
}

// The models whose dives have a list of settings. BuildRecorded is reached only for these, so a
// model tested there must be named here as well or its branches never run.
bool RecordedSettings::IsRecordedSettingsModel(std::int32_t modelId) {
    return OneOf(modelId, {6685, 6687, 6766, 6768, 6769, 6771, 6772, 6776, 6778, 6789, 6790, 6868, 6870, 6871,
                           6876, 6877});
}

void RecordedSettings::Clear() {
    RemoveAll();
    entries_.clear();
}

// Appends one line to the grid and its entry to entries_. A group gets the bare caption and no
// value; other kinds get caption, suffix and a tab, and then the value.
void RecordedSettings::Add(const QString& key, int kind, int captionText, const QString& suffix,
                           const QString& value, bool withToolTip) {
    const QString text = GetText(captionText);
    const Kind gridKind = kind == kGroup ? Kind::Group : kind == kDropDown ? Kind::List : Kind::ReadOnly;
    AddItem(key, kind == kGroup ? text : text + suffix + QLatin1Char('\t'), gridKind);
    if (kind != kGroup) SetValue(key, value);
    // Keys are stored in lower case, so the lookups below find "Units" and "UNITS" alike.
    Entry& entry = entries_[key.toLower()];
    entry.kind = kind;
    if (withToolTip) {
        entry.toolTip = text;
        // Selecting the new line is how its tree item is reached, through currentItem. The
        // selection therefore wanders while the list is built, and Local_LoadSettings removes it
        // at the end.
        SelectItem(key);
        if (QTreeWidgetItem* item = currentItem()) {
            item->setToolTip(0, text);
            item->setToolTip(1, text);
        }
    }
}

// Gives 0 for a key that is not in the list; the two lookups after it give an empty text and an
// empty vector.
int RecordedSettings::KindOf(const QString& key) const {
    const auto it = entries_.find(key.toLower());
    return it == entries_.end() ? 0 : it->second.kind;
}

QString RecordedSettings::ToolTipOf(const QString& key) const {
    const auto it = entries_.find(key.toLower());
    return it == entries_.end() ? QString() : it->second.toolTip;
}

// Returns a copy of the code and text pairs. Only BuildHandEntered fills them, so lines of a
// recorded dive have none.
std::vector<std::pair<QString, QString>> RecordedSettings::ChoicesOf(const QString& key) const {
    const auto it = entries_.find(key.toLower());
    return it == entries_.end() ? std::vector<std::pair<QString, QString>>{} : it->second.choices;
}

// Loads the settings for the dive in CurrentDive(); diveId only selects the row. The old list goes
// first, so a dive without settings of its own ends with an empty list. Exceptions end here in a
// message and do not reach the caller.
void RecordedSettings::Local_LoadSettings(std::int32_t diveId) {
    Clear();
    auto& dive = CurrentDive();
    // DataType 1 with model 6772 reads the dive's own row, DataType 2 with model 12 reads row -1,
    // and DataType 0 reads row -1 whatever the model. DataType 8 reads the dive's row for any
    // model.
    const bool ownRow = dive.DataType != 0 && (dive.DataType == 8 || IsRecordedSettingsModel(dive.ModelID));
    const std::int32_t rowId = ownRow ? diveId : -1;
    // Reset before the query, so it stays false unless a list is built below.
    dive.HasNDL = false;
    try {
        auto rs = Globals::LogDB->OpenRecordset(QStringLiteral("SELECT * FROM DIVE_DC_SETTINGS WHERE DIVEID = ?"),
                                                db::RecordsetType::Dynaset, {rowId});
        // The reference is taken before the move, because rs itself no longer holds the recordset
        // afterwards.
        db::Recordset& row = *rs;
        MDI_Module::SetDiveSettingsRS(std::move(rs));
        MDI_Module::NavState& nav = MDI_Module::Nav();
        // Without a row the flags get fixed values, so those of the dive shown before do not carry
        // over.
        if (row.IsEOF()) {
            Globals::UnitFlag = 1;
            nav.DateFlag = 1;
            Globals::HourFlag = Global_Functions::InvertSettingFlag(1);
            nav.RateUnitFlag = 1;
            return;
        }
        // Row -1 and dives of DataType 8 supply only the flags; no line is listed for them.
        if (rowId != -1 && dive.DataType != 8) {
            dive.HasNDL = Number(row.Field(QStringLiteral("NDL"))) != 0 && !dive.IsGaugeDive;
            // The lowest bit decides: 1 and 3 build the recorded list, 2 and 4 the list with
            // choices.
            if (dive.DataType & 1)
                BuildRecorded(row);
            else
                BuildHandEntered(row);
            SetAllItemColors(QColor(0, 0, 64), QColor(0, 0, 64), Qt::white);
            // Undoes the selection Add made while setting tool tips.
            setCurrentItem(nullptr);
        }
        // UNITS sets three flags at once: units, date and rate; HOUR sets only its own. This comes
        // after the list, so an exception while building leaves the flags as they were.
        const std::uint8_t unitFlag = Global_Functions::InvertSettingFlag(row.Field(QStringLiteral("UNITS")));
        Globals::UnitFlag = unitFlag;
        nav.DateFlag = unitFlag;
        Globals::HourFlag = Global_Functions::InvertSettingFlag(row.Field(QStringLiteral("HOUR")));
        nav.RateUnitFlag = unitFlag;
    } catch (const std::exception&) {
        platform::DialogRequest request;
        request.kind = platform::DialogKind::SystemMessage;
        request.text = GetText(293);
        request.title = GetText(280);
        request.style = 16;
        platform::Dialogs::Current().Ask(request);
    }
}

// Reads the lines from one row, chosen by model and by kind of dive. A dive that is not free gets
// general settings and alarms and returns early; what follows the return is for free dives alone.
void RecordedSettings::BuildRecorded(const db::Recordset& row) {
    const auto& dive = CurrentDive();
    const std::int32_t model = dive.ModelID;
    // Kept as the raw column value and not as a number, because IsImperial must tell an empty
    // column from 0. Empty UNITS therefore selects the metric columns.
    const QVariant units = row.Field(QStringLiteral("UNITS"));
    auto f = [&row](const char* column) { return row.Field(QString::fromLatin1(column)); };
    // The name chooses the format and need not be the column: "DATE" formats DATES and
    // "CONSERVATIVE" formats CONSERVE.
    auto fsv = [&](const char* name, const QVariant& value) {
        return Global_Functions::FormatSettingValue(QString::fromLatin1(name), value, units, model);
    };
    const bool gauge = dive.IsGaugeDive;
    const bool is6877 = model == 6877;

    Add(QStringLiteral("Group1"), kGroup, 580, {}, {}, false);
    if (OneOf(model, {6778, 6789, 6790, 6870, 6871, 6876}))
        Add(QStringLiteral("Date"), kText, 778, {}, fsv("DATE", f("DATES")), true);
    Add(QStringLiteral("Time"), kText, 577, {}, fsv("HOUR", f("HOUR")), false);
    // Only the lowest bit of RESERVED3 counts here: 5 gives 1 and 4 gives 0. Model 6877 passes the
    // whole column on for its GAUGETIMER line.
    if (OneOf(model, {6870, 6876}))
        Add(QStringLiteral("Main Time"), kText, 814, {}, fsv("MAINTIME", qint64(Number(f("RESERVED3"))) & 1), true);
    if (model == 6876) {
        const qint64 alt = qint64(Number(f("ALTTIME")));
        // Values up to 23 are shown as they are; larger ones are a negative number held in a byte,
        // so 251 gives 251 - 256 = -5.
        Add(QStringLiteral("ALT Time"), kText, 781, {}, QString::number(alt <= 23 ? alt : alt - 256), true);
    }

    if (!dive.IsFreeDive) {
        Add(QStringLiteral("Group2"), kGroup, 689, {}, {}, false);
        Add(QStringLiteral("Units"), kText, 589, {}, fsv("UNITS", units), true);
        Add(QStringLiteral("Water Contact"), kText, 670, {}, fsv("WATER", f("WATER")), true);
        // Gauge dives have no line for the gas or the conservatism here, nor for the DTR, TLBG and
        // PO2 values further down.
        if (!gauge) {
            Add(QStringLiteral("FO2"), kText, 671, {}, fsv("FO2", f("FO2")), true);
            Add(QStringLiteral("CONSERVE"), kText, 146, {}, fsv("CONSERVATIVE", f("CONSERVE")), true);
        }
        if (is6877 && !gauge) {
            Add(QStringLiteral("DeepStop"), kText, 776, {}, fsv("DEEPSTOP", f("DEEPSTOP")), true);
            // One number holds two flag bits, 16 and 32, and a value in its low four bits. The
            // tests run in order and a later one wins: 32 gives text 811, and 48, with both bits,
            // ends with text 441. A value such as 3, without either bit, leaves the text empty.
            const qint64 safety = qint64(Number(f("SAFETYTIME")));
            QString stop;
            if (safety == 0) stop = GetText(439);
            if ((safety & 32) == 32) stop = GetText(811);
            if ((safety & 16) == 16) stop = GetText(441);
            Add(QStringLiteral("SAFETYSTOP"), kText, 810, {}, stop, true);
            // Time and depth are listed only with bit 16 set; 19 then gives the time value 19 % 16
            // = 3.
            if ((safety & 16) == 16) {
                Add(QStringLiteral("SAFETYTIME"), kText, 507, {}, fsv("SAFETYTIME", safety % 16), true);
                // The row keeps depth in two columns, one for each unit system, so the right one
                // is picked and nothing is converted.
                Add(QStringLiteral("SAFETYDEPTH"), kText, 508, {},
                    fsv("SAFETYDEPTH", IsImperial(units) ? f("SAFETYDEPTH") : f("SAFETYDEPTH_M")), true);
            }
        }
        Add(QStringLiteral("BACKLITE"), kText, 126, {}, fsv("BACKLIGHT", f("BACKLIGHT")), true);
        Add(QStringLiteral("Sample"), kText, 216, {}, Global_Functions::SampleRateText(f("DIVESAMPLE")), true);
        if (gauge && is6877)
            Add(QStringLiteral("GAUGETIMER"), kText, 822, {}, fsv("GAUGETIMER", f("RESERVED3")), true);

        Add(QStringLiteral("Group3"), kGroup, 690, {}, {}, false);
        Add(QStringLiteral("AUDIBLE"), kText, 124, {}, fsv("AUDIBLEALARM", f("AUDIBLEALARM")), true);
        Add(QStringLiteral("MAXDEPTH"), kText, 397, {},
            IsImperial(units) ? NumberText(f("MAXDEPTH")) + QStringLiteral(" FT") : NumberText(f("MAXDEPTH_M")) + QStringLiteral(" M"),
            true);
        QString edt = fsv("EDT", f("EDT"));
        // For these models a zero is replaced by text 439; the others keep what the formatter
        // returns.
        if (Number(f("EDT")) == 0 && OneOf(model, {6789, 6790, 6870, 6871, 6876})) edt = GetText(439);
        Add(QStringLiteral("EDT"), kText, 667, QStringLiteral(" (Hr:Min)"), edt, true);
        if (!gauge) {
            const double dtr = Number(f("DTR"));
            Add(QStringLiteral("DTR"), kText, 629, {},
                dtr > 0 ? NumberText(f("DTR")) + QLatin1Char(' ') + GetText(409) : GetText(439), true);
            Add(QStringLiteral("TLBG"), kText, 668, {},
                NumberText(f("MAXNIBG")) + QStringLiteral(" (") + GetText(775) + QLatin1Char(')'), true);
            if (is6877) {
                // The first gas has no column of its own name: its value comes from PO2, the
                // column the other models show as their single PO2 line.
                Add(QStringLiteral("PO2GAS1"), kText, 873, {}, fsv("PO2GAS1", f("PO2")), true);
                Add(QStringLiteral("PO2GAS2"), kText, 874, {}, fsv("PO2GAS2", f("PO2GAS2")), true);
                Add(QStringLiteral("PO2GAS3"), kText, 875, {}, fsv("PO2GAS3", f("PO2GAS3")), true);
            } else {
                Add(QStringLiteral("PO2"), kText, 400, {}, fsv("PO2", f("PO2")), true);
            }
        }
        if (is6877) {
            // Values outside the accepted range are replaced, not cut to the nearest limit:
            // TURNPSI 3200 shows text 439, and ENDPSI 250 and 1600 both show "300 PSI". The metric
            // columns have their own limits, up to 205 for the turn and 20 to 105 for the end.
            QString turn, end;
            if (IsImperial(units)) {
                const double t = Number(f("TURNPSI")), e = Number(f("ENDPSI"));
                turn = t > 0 && t <= 3000 ? NumberText(f("TURNPSI")) + QStringLiteral(" PSI") : GetText(439);
                end = e >= 300 && e <= 1500 ? NumberText(f("ENDPSI")) + QStringLiteral(" PSI") : QStringLiteral("300 PSI");
            } else {
                const double t = Number(f("TURNPSI_M")), e = Number(f("ENDPSI_M"));
                turn = t > 0 && t <= 205 ? NumberText(f("TURNPSI_M")) + QStringLiteral(" BAR") : GetText(439);
                end = e >= 20 && e <= 105 ? NumberText(f("ENDPSI_M")) + QStringLiteral(" BAR") : QStringLiteral("20 BAR");
            }
            Add(QStringLiteral("TURNPSI"), kText, 587, {}, turn, true);
            Add(QStringLiteral("ENDPSI"), kText, 249, {}, end, true);
        }
        return;
    }

    // A free dive: depth and time alarms. Model 6776 packs four more values into
    // RESERVED1, one a byte.
    const qint64 reserved = qint64(Number(f("RESERVED1")));
    // Split from the lowest byte up: 83888730 gives 90, 10, 0 and 5. The split is done for each
    // free dive but used for model 6776 alone.
    const qint64 bytes[4] = {reserved % 256, (reserved / 256) % 256, (reserved / 65536) % 256,
                             (reserved / 65536) / 256};
    const bool is6776 = model == 6776;
    Add(QStringLiteral("Group2"), kGroup, 689, {}, {}, false);
    Add(QStringLiteral("Units"), kText, 589, {}, fsv("UNITS", units), true);
    // The lowest byte is shown as two parts of a base of 60: 90 gives "1:30", and the largest
    // byte, 255, gives "4:15".
    if (is6776)
        Add(QStringLiteral("BDSI"), kText, 750, {},
            QString::number(bytes[0] / 60) + QLatin1Char(':') + Runtime::Format(bytes[0] % 60, u"00"), true);
    if (OneOf(model, {6778, 6789, 6790, 6870, 6871})) Add(QStringLiteral("NDL"), kText, 777, {}, fsv("NDL", f("NDL")), true);
    Add(QStringLiteral("Group3"), kGroup, 690, {}, {}, false);
    const int alarmTexts[3] = {396, 691, 692};
    for (int n = 1; n <= 3; ++n) {
        // The built name is column, list key and format name in one, so it must match the column's
        // spelling.
        const QString alarm = QStringLiteral("DEPTH%1ALARM").arg(n);
        const QVariant alarmValue = row.Field(alarm);
        Add(alarm, kText, alarmTexts[n - 1], {}, fsv(alarm.toLatin1().constData(), alarmValue), true);
        // Stays empty while the alarm is 0; the depth line is still added, so the list has the
        // same lines either way.
        QString depth;
        if (Number(alarmValue) != 0)
            depth = IsImperial(units) ? NumberText(row.Field(QStringLiteral("MAXDEPTH%1").arg(n))) + QStringLiteral(" FT")
                                      : NumberText(row.Field(QStringLiteral("MAXDEPTH%1_M").arg(n))) + QStringLiteral(" M");
        Add(QStringLiteral("MAXDEPTH%1").arg(n), kText, 397, QStringLiteral(" %1").arg(n), depth, true);
    }
    Add(QStringLiteral("EDTALARM"), kText, 669, {}, fsv("EDTALARM", f("EDTALARM")), true);
    // A zero byte leaves its value line empty and, for SRT and RDI, shows text 439 on the alarm
    // line. With the bytes 90, 10, 0 and 5, FDWEDT shows 10, SRT shows 5 and RDI is empty.
    if (is6776) {
        Add(QStringLiteral("FDWEDT"), kText, 753, {}, bytes[1] > 0 ? QString::number(bytes[1]) : QString(), true);
        Add(QStringLiteral("SRTALARM"), kText, 752, {}, GetText(bytes[3] > 0 ? 441 : 439), true);
        Add(QStringLiteral("SRT"), kText, 747, {}, bytes[3] > 0 ? QString::number(bytes[3]) : QString(), true);
        Add(QStringLiteral("RDIALARM"), kText, 751, {}, GetText(bytes[2] > 0 ? 441 : 439), true);
        // There is one byte for both unit systems, so UNITS changes only the suffix here, not the
        // number.
        Add(QStringLiteral("RDI"), kText, 748, {},
            bytes[2] > 0 ? QString::number(bytes[2]) + (IsImperial(units) ? QStringLiteral(" FT") : QStringLiteral(" M"))
                         : QString(),
            true);
    }
}

// A dive without recorded settings gets two lines, units and hour format, both as lists to choose
// from.
void RecordedSettings::BuildHandEntered(const db::Recordset& row) {
    const std::int32_t model = CurrentDive().ModelID;
    const QVariant units = row.Field(QStringLiteral("UNITS"));
    Add(QStringLiteral("Group1"), kGroup, 689, {}, {}, false);
    Add(QStringLiteral("Units"), kDropDown, 589, {},
        Global_Functions::FormatSettingValue(QStringLiteral("UNITS"), units, units, model), false);
    Add(QStringLiteral("Time"), kDropDown, 577, {},
        Global_Functions::FormatSettingValue(QStringLiteral("HOUR"), row.Field(QStringLiteral("HOUR")), units, model),
        false);
    // The first text of each pair is a fixed code that does not change with the language; the
    // second is what the list shows.
    const std::pair<QString, QString> unitChoices[] = {{QStringLiteral("Imperial"), GetText(347)},
                                                       {QStringLiteral("Metric"), GetText(405)}};
    const std::pair<QString, QString> hourChoices[] = {{QStringLiteral("12"), QStringLiteral("12")},
                                                       {QStringLiteral("24"), QStringLiteral("24")}};
    for (const auto& c : unitChoices) {
        AddListEntry(QStringLiteral("Units"), c.second);
        // The key is written in lower case because Add stored it so; "Units" would create a
        // second, empty entry here and the choices would not be found.
        entries_[QStringLiteral("units")].choices.push_back(c);
    }
    for (const auto& c : hourChoices) {
        AddListEntry(QStringLiteral("Time"), c.second);
        entries_[QStringLiteral("time")].choices.push_back(c);
    }
}
