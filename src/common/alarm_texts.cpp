/*
 * Turns numeric codes into words for the user. For flag values, the value becomes an integer, the
 * dive's model selects a group of tests, and the first set bit in that group's order gives the
 * single text, so further set bits go unreported. The order differs between groups, so reordering
 * the tests changes what is shown. Band and range routines compute a table index or a pair of
 * limits from a segment number, while the name look-ups query the open log on each call and keep
 * nothing between calls.
 */
#include "common/alarm_texts.h"

#include "common/current_dive_facts.h"
#include "common/globals.h"
#include "common/model_tables.h"
#include "common/program_locale.h"
#include "common/texts.h"
#include "common/units.h"
#include "common/vb_runtime.h"
#include "common/code_tables.h"
#include "platform/db.h"

#include <algorithm>
#include <initializer_list>
#include <optional>

namespace Global_Functions {

namespace {

using CodeTables::IsOneOf;
using CodeTables::NumberOf;

// Flag bits of a value; a null or non-numeric value has none set.
std::int64_t FlagBits(const QVariant& v) {
    const auto d = NumberOf(v);
    // A fraction is rounded before the cast, so the bits are taken from the nearest whole number
    // rather than a truncated one.
    return d ? static_cast<std::int64_t>(Runtime::RoundHalfEven(*d)) : 0;
}

QString Text(int n) { return GetText(n); }
QString Caps(int n) { return Global_Functions::UpperText(GetText(n)); }
// Any flag other than 1 selects the metric text.
QString ByUnit(int unitFlag, int imperial, int metric) {
    return GetText(unitFlag == 1 ? imperial : metric);
}

QString StopViolation6581() {
    if (Globals::UnitFlag == 1) return QStringLiteral(">60/70 FT STOP VIOLATION");
    const auto metres = [](int feet) {
        return QString::number(double(FeetToMeters(QVariant(feet))), 'g', 7);
    };
    return u'>' + metres(60) + u'/' + metres(70) + QStringLiteral(" M STOP VIOLATION");
}

// The rows of the models that share the fuller flag set (bits 1 to 8 and, on screen, 16 up).
QString FullFlagsRow(std::int64_t f, int unitFlag) {
    // The lowest set bit wins: flags 6 (4 + 2) give Text(144), and the text for 4 is not reached.
    if (f & 1) return Caps(601);
    if (f & 2) return Text(144);
    if (f & 4) return ByUnit(unitFlag, 723, 724);
    if (f & 8) return ByUnit(unitFlag, 721, 722);
    return {};
}

// Table and column names are spliced into the SQL because identifiers cannot be bound as
// parameters; the callers here pass only literals. The column is quoted because CURRENT is a
// reserved word in SQL. An ID that holds no number is passed as null, which equals no row, so the
// result is empty.
QString ConditionLookup(const char* table, const char* column, const QVariant& id) {
    const auto n = NumberOf(id);
    auto rs = OpenLog().OpenRecordset(
        QStringLiteral("SELECT \"%1\" FROM %2 WHERE ID = ?1").arg(QLatin1String(column), QLatin1String(table)),
        db::RecordsetType::Snapshot, {n ? QVariant(*n) : QVariant()});
    return rs->IsEOF() ? QString() : rs->Field(0).toString();
}

QString PlaceLookup(const char* sql, double id) {
    auto rs = OpenLog().OpenRecordset(QString::fromLatin1(sql), db::RecordsetType::Snapshot, {id});
    return rs->IsEOF() ? QString() : rs->Field(0).toString();
}

}  // namespace

QString ViolationText(const QVariant& flags, int unitFlag) {
    return ViolationText(flags, unitFlag, CurrentDiveNow());
}

// The model comes from the given facts and is tested against one group after another. Each group
// returns for itself, even when none of its bits is set, so the test at the end is reached only by
// models that no group lists.
QString ViolationText(const QVariant& flags, int unitFlag, const CurrentDiveFacts& dive) {
    const auto model = CaseNumber(dive.ModelID);
    const std::int64_t f = FlagBits(flags);

    if (IsOneOf(model, {6581})) {
        if (f & 8) return QStringLiteral("IMMEDIATE VIOLATION");
        if (f & 4) return QStringLiteral("CONDITIONAL VIOLATION");
        if (f & 2) return QStringLiteral("COMPART. COND. VIOLATION");
        if (f & 1) return StopViolation6581();
        return {};
    }
    // Here the highest bit wins: flags 9 (8 + 1) give the text for 8.
    if (IsOneOf(model, {6585, 6588, 6590, 6668, 6669, 6679, 6687, 6771, 6772, 6871, 6877})) {
        if (f & 8) return ByUnit(unitFlag, 721, 722);
        if (f & 4) return ByUnit(unitFlag, 450, 449);
        if (f & 2) return Text(144);
        if (f & 1) return Caps(601);
        return {};
    }
    // Here the lowest bit wins: flags 3 (2 + 1) give Caps(178) and the PO2 text is not reached.
    if (IsOneOf(model, {6674, 6675, 6676, 6683, 6782})) {
        if (f & 1) return Caps(178);
        if (f & 2) return QStringLiteral("PO2 VIOLATION");
        if (f & 4) return QStringLiteral("O2 VIOLATION");
        // The same bit reads differently on a gauge dive, which is why the dive's facts are needed
        // beyond its model.
        if (f & 8) return dive.IsGaugeDive ? Caps(332) : Caps(601);
        return {};
    }
    if (IsOneOf(model, {6678, 6685, 6766, 6768, 6769, 6776, 6778})) {
        // The mask 15 covers the four bits FullFlagsRow knows, so its result is never an unmatched
        // row here. Higher bits count only when these four are clear: flags 17 (16 + 1) give
        // Caps(601), flags 16 give Text(144) with " 1".
        if (f & 15) return FullFlagsRow(f, unitFlag);
        if (f & 16) return Text(144) + QStringLiteral(" 1");
        if (f & 32) return Text(144) + QStringLiteral(" 2");
        // For the other models of this group bit 64 has no text and the tests go on: flags 192
        // (128 + 64) give the O2 text for 6778 and Text(178) for the rest.
        if ((f & 64) && IsOneOf(model, {6778})) return QStringLiteral("O2 > 100%");
        if (f & 128) return Text(178);
        return {};
    }
    if (IsOneOf(model, {6789, 6790, 6870})) {
        if (f & 1) return Text(601);
        if (f & 2) return Text(144);
        return {};
    }
    if (IsOneOf(model, {6876})) {
        if (f & 1) return Text(601);
        if (f & 64) return QStringLiteral("O2 > 100%");
        return {};
    }
    // For models outside the groups the whole number is compared, not its bits: 255 gives
    // Caps(601), while 254 or a null gives the empty text.
    return NumberOf(flags) == 255.0 ? Caps(601) : QString();
}

// The dive's facts are fetched once, so that model and gauge state come from the same answer of
// the source. The groups resemble those of ViolationText, but several bits have other words, so a
// change to one routine does not carry over to the other.
QString Po2Text(const QVariant& flags) {
    const CurrentDiveFacts dive = CurrentDiveNow();
    const auto model = CaseNumber(dive.ModelID);
    const std::int64_t f = FlagBits(flags);
    const int unitFlag = Globals::UnitFlag;

    if (IsOneOf(model, {6585, 6588, 6590, 6668, 6669, 6679, 6687, 6771, 6871, 6877})) {
        if (f & 8) return ByUnit(unitFlag, 721, 722);
        if (f & 4) return ByUnit(unitFlag, 450, 449);
        if (f & 2) return Text(144);
        if (f & 1) return Text(223);
        return {};
    }
    if (IsOneOf(model, {6674, 6675, 6676, 6683, 6782})) {
        if (f & 1) return Caps(178);
        // The second word comes from the text table here, whereas ViolationText uses a fixed
        // English phrase for this bit.
        if (f & 2) return QStringLiteral("PO2 ") + Caps(601);
        if (f & 4) return QStringLiteral("O2 ") + Caps(601);
        if (f & 8) return dive.IsGaugeDive ? Caps(332) : Caps(601);
        return {};
    }
    if (IsOneOf(model, {6678, 6685, 6766, 6768, 6769, 6776, 6778})) {
        if (f & 1) return Text(223);
        // Bits from 16 up give no text here: flags 16 yield the empty text, where ViolationText
        // returns one.
        return FullFlagsRow(f & ~std::int64_t(1), unitFlag);
    }
    if (IsOneOf(model, {6789, 6790, 6870})) {
        if (f & 1) return Text(601);
        if (f & 2) return Text(144);
        return {};
    }
    if (IsOneOf(model, {6876})) {
        if (f & 1) return Text(601);
        if (f & 64) return QStringLiteral("O2 > 100%");
        return {};
    }
    return {};
}

QString AscentRateBandText(const QVariant& scale, const QVariant& segment, int unitFlag,
                           const QVariant& depthFeet) {
    // Indexed by depth row, scale row, unit row and segment. Rows with four bands are padded with
    // nullptr to keep six columns.
    static const char* const kBands[2][2][2][6] = {
        // deep (above 60 ft)
        {{{"0-20 FPM", "21-30 FPM", "31-40 FPM", "41-50 FPM", "51-60 FPM", ">60 FPM"},
          {"0-6 MPM", "6-9 MPM", "9-12 MPM", "12-15 MPM", "15-18 MPM", ">18 MPM"}},
         {{"0-20 FPM", "21-50 FPM", "51-60 FPM", ">60 FPM", nullptr, nullptr},
          {"0-6 MPM", "6-15 MPM", "15-18 MPM", ">18 MPM", nullptr, nullptr}}},
        // shallow (60 ft and less)
        {{{"0-10 FPM", "11-15 FPM", "16-20 FPM", "21-25 FPM", "26-30 FPM", ">30 FPM"},
          {"0-3 MPM", "3-4.5 MPM", "4.5-6 MPM", "6-7.5 MPM", "7.5-9 MPM", ">9 MPM"}},
         {{"0-10 FPM", "11-25 FPM", "26-30 FPM", ">30 FPM", nullptr, nullptr},
          {"0-3 MPM", "3-7.5 MPM", "7.5-9 MPM", ">9 MPM", nullptr, nullptr}}},
    };
    const auto seg = CaseNumber(segment);
    // The bounds keep the index inside the six columns; a segment without a number gives the empty
    // text.
    if (!seg || *seg < 0 || *seg > 5) return {};
    // A depth of exactly 60 is shallow, and a missing depth counts as 0 and is shallow too.
    const int depthRow = NumberOf(depthFeet).value_or(0) > 60 ? 0 : 1;
    const int scaleRow = NumberOf(scale) == 5.0 ? 0 : 1;
    const int unitRow = unitFlag == 1 ? 0 : 1;
    // Scale 5, segment 2 at 61 feet with unit flag 1 reads kBands[0][0][0][2], "31-40 FPM". With
    // scale 4, segment 4 meets the padding and gives the empty text.
    const char* band = kBands[depthRow][scaleRow][unitRow][*seg];
    return band ? QString::fromLatin1(band) : QString();
}

QString RangeText(const QVariant& segment) {
    const auto n = NumberOf(segment);
    if (!n || *n >= 12) return QStringLiteral(">= 60");
    static const char* const kFirst[] = {"0", "1 - 5", "6 - 10", "11 - 15", "16 - 20"};
    const auto whole = CaseNumber(segment);
    if (whole && *whole >= 0 && *whole <= 4) return QString::fromLatin1(kFirst[*whole]);
    // Each segment spans five units and ends at five times its number: segment 5 gives 25 - 4 = 21
    // and 25, "21 - 25".
    return QString::number(5 * *n - 4, 'g', 15) + QStringLiteral(" - ") +
           QString::number(5 * *n, 'g', 15);
}

QString ConditionWordText(QVariant& word) {
    if (Runtime::IsNull(word)) word = QString();
    return ConditionWordText(word.toString());
}

QString ConditionWordText(const QString& word) {
    static const struct { const char* word; int text; } kWords[] = {
        {"SLOW", 802}, {"MODERATE", 803}, {"FAST", 804}, {"LIGHT", 805},
        {"HEAVY", 806}, {"LOW", 807},     {"HIGH", 808}, {"SLACK", 809},
    };
    // The match is exact and case-sensitive, so "Slow" is returned untranslated.
    for (const auto& w : kWords)
        if (word == QLatin1String(w.word)) return GetText(w.text);
    return word;
}

QString GetCurrentName(const QVariant& id) { return ConditionLookup("CURRENTS", "CURRENT", id); }
QString GetSurgeName(const QVariant& id) { return ConditionLookup("SURGES", "SURGE", id); }
QString GetSurfName(const QVariant& id) { return ConditionLookup("SURFS", "SURF", id); }
QString GetSwellName(const QVariant& id) { return ConditionLookup("SWELLS", "SWELL", id); }
QString GetTideName(const QVariant& id) { return ConditionLookup("TIDES", "TIDE", id); }

QString GetLocationName(const QVariant& locationId) {
    const auto id = NumberOf(locationId);
    if (!id || *id < 1) return {};
    return PlaceLookup("SELECT LocationName FROM LOCATIONS WHERE LOCID = ?1", *id);
}

QString GetDiveSiteName(const QVariant& siteId) {
    const auto id = NumberOf(siteId);
    // Only 0 is refused here, so a negative site ID still goes to the query, unlike in
    // GetLocationName. Both return before OpenLog is called when the ID is empty.
    if (!id || *id == 0) return {};
    return PlaceLookup("SELECT divesite FROM DIVESITES WHERE SITEID = ?1", *id);
}

}  // namespace Global_Functions
