/*
 * Answers questions about dive computer models, mostly from a fixed table in the code and partly
 * from the open log. The table getters go through RowOf, which gives an unknown, null or
 * non-numeric model a default row instead of failing. Lookups between names and numbers in the log
 * go through OpenLog, which throws when there is no log to use. SetBarGraphKind and
 * LoadBarGraphZones return nothing and write to the shared Globals::BarGraphZones, so their order
 * matters to its readers.
 */
#include "common/model_tables.h"

#include "common/builtin_texts.h"
#include "common/globals.h"
#include "common/texts.h"
#include "common/vb_runtime.h"
#include "platform/db.h"

#include <sqlite3.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>

namespace Global_Functions {

namespace {

// The rows are filled by position, so a new or moved field must change in every row of kModels and
// in kDefaultRow. An editionIndex of 0 is a real value (6782); rows without one hold -1, together
// with editionCode 0.
struct ModelRow {
    int id;
    std::uint8_t maxTLBG;
    std::int16_t maxO2BG;
    std::uint8_t barGraphKind;  // ascent-rate segments
    std::uint8_t graphType;
    bool groupD, groupE, groupF;
    std::int16_t editionIndex, editionCode, tankSlots;
};

// groupF is true here, so a null or unknown model belongs to group F but not to D or E.
constexpr ModelRow kDefaultRow{0, 0, 0, 0, 0, false, false, true, -1, 0, 0};

// One row per model that any table routine names, ascending by ID.
constexpr std::array kModels{
    //       id  TLBG O2BG VARI graph    D      E      F   edIdx code tanks
    ModelRow{6577, 12, 12, 5, 0, false, false, true, -1, 0, 0},
    ModelRow{6578, 12, 12, 5, 0, false, false, true, -1, 0, 0},
    ModelRow{6580, 12, 12, 5, 0, false, false, true, -1, 0, 0},
    ModelRow{6581, 12, 12, 0, 0, false, false, true, -1, 0, 0},
    ModelRow{6585, 0, 5, 5, 0, false, false, true, -1, 0, 0},
    ModelRow{6588, 0, 5, 0, 0, false, false, true, -1, 0, 0},
    ModelRow{6590, 12, 6, 5, 1, false, false, true, -1, 0, 0},
    ModelRow{6668, 0, 5, 0, 1, false, false, true, -1, 0, 0},
    ModelRow{6669, 0, 5, 5, 1, false, false, true, -1, 0, 0},
    ModelRow{6674, 0, 0, 3, 0, false, false, true, -1, 0, 0},
    ModelRow{6675, 0, 5, 3, 0, false, false, true, -1, 0, 0},
    ModelRow{6676, 0, 5, 3, 0, false, false, true, -1, 0, 0},
    ModelRow{6678, 0, 0, 3, 2, false, true, true, -1, 0, 0},
    ModelRow{6679, 0, 5, 0, 1, false, false, true, -1, 0, 0},
    ModelRow{6683, 5, 5, 0, 0, false, false, true, -1, 0, 0},
    ModelRow{6685, 5, 5, 0, 2, false, true, true, -1, 0, 0},
    ModelRow{6687, 0, 5, 5, 2, false, true, true, -1, 0, 0},
    ModelRow{6766, 5, 5, 3, 2, false, true, true, -1, 0, 0},
    ModelRow{6768, 5, 5, 3, 0, false, false, true, -1, 0, 0},
    ModelRow{6769, 5, 5, 0, 0, false, false, true, -1, 0, 0},
    ModelRow{6771, 5, 0, 0, 2, false, true, true, -1, 0, 0},
    ModelRow{6772, 5, 0, 0, 2, false, true, true, -1, 0, 0},
    ModelRow{6778, 5, 5, 5, 2, false, true, true, -1, 0, 0},
    ModelRow{6782, 8, 5, 3, 0, false, false, true, 0, 1, 0},
    ModelRow{6789, 5, 0, 5, 0, false, false, false, -1, 0, 0},
    ModelRow{6790, 5, 0, 5, 0, true, false, false, -1, 0, 0},
    ModelRow{6868, 12, 6, 0, 2, false, false, true, -1, 0, 0},
    ModelRow{6870, 5, 0, 5, 0, true, true, false, -1, 0, 0},
    ModelRow{6871, 5, 0, 5, 2, false, true, false, -1, 0, 0},
    ModelRow{6876, 5, 0, 5, 2, false, true, true, -1, 0, 0},
    ModelRow{6877, 8, 5, 5, 2, false, true, true, 1, 3, 3},
};

// Models that only the setting and alarm texts name.
constexpr std::array kTextOnlyModels{6776};

// The reference points into constant data and stays valid. A model listed only in kTextOnlyModels,
// such as 6776, gets the default row.
const ModelRow& RowOf(const QVariant& modelId) {
    const auto id = CaseNumber(modelId);
    if (!id) return kDefaultRow;
    const auto it = std::find_if(kModels.begin(), kModels.end(),
                                 [&](const ModelRow& r) { return r.id == *id; });
    return it == kModels.end() ? kDefaultRow : *it;
}

// A segment count and three zone sizes, written as "8,5,2,1".
void FillZones(const char* list, std::uint8_t& segments, std::uint8_t (&zones)[3]) {
    // value() gives an empty string past the end of the list, which reads as 0, so a short list
    // leaves the remaining zones at 0. "8,5,2,1" means 8 segments in zones of 5, 2 and 1.
    const QStringList parts = QString::fromLatin1(list).split(u',');
    segments = static_cast<std::uint8_t>(parts.value(0).toInt());
    for (int i = 0; i < 3; ++i) zones[i] = static_cast<std::uint8_t>(parts.value(i + 1).toInt());
}

QString ModelNameLookup(const QVariant& modelId) {
    const auto id = CaseNumber(modelId);
    // A model that is no whole number is bound as NULL. In SQL nothing equals NULL, so it finds no
    // row and ends at text 633 like an unknown model.
    auto rs = OpenLog().OpenRecordset(
        QStringLiteral("SELECT MODELNAME FROM DC_PROPERTIES WHERE MODELID = ?1"),
        db::RecordsetType::Snapshot, {id ? QVariant(qint64(*id)) : QVariant()});
    if (rs->IsEOF()) return GetText(633);
    return rs->Field(0).toString();
}

}  // namespace

std::optional<std::int64_t> CaseNumber(const QVariant& value) {
    if (Runtime::IsNull(value)) return std::nullopt;
    double d = 0;
    try {
        d = Runtime::ToNumber(value);
    } catch (const Runtime::ValueError&) {
        return std::nullopt;
    }
    // Only whole numbers pass: 6782.0 gives 6782, 6782.5 gives nothing. The bound lies just under
    // 2^53, up to which a double holds every whole number exactly, and keeps the cast below in
    // range.
    if (!std::isfinite(d) || d != std::floor(d) || std::fabs(d) > 9.0e15) return std::nullopt;
    return static_cast<std::int64_t>(d);
}

namespace {
// Each thread has its own pointer, null at first, so a log set on one thread does not affect the
// others.
thread_local db::Database* threadLog = nullptr;
}  // namespace

// Only the address is kept, so the log must outlive this object. Saving the previous pointer lets
// nested objects restore it in reverse order, provided each is destroyed on the thread that made
// it.
ThreadLog::ThreadLog(db::Database& log) : previous_(threadLog) { threadLog = &log; }

ThreadLog::~ThreadLog() { threadLog = previous_; }

db::Database& OpenLog() {
    // The thread's own log takes precedence over the shared one and is returned without the isOpen
    // test below.
    if (threadLog) return *threadLog;
    if (!Globals::LogDB || !Globals::LogDB->isOpen())
        throw db::DbError(SQLITE_MISUSE, QStringLiteral("No log is open"));
    return *Globals::LogDB;
}

// The caller's name is changed to upper case even when no model matches and 0 comes back: "tq02"
// becomes "TQ02" and gives 6782.
std::int32_t ModelIdFromName(QString& name) {
    name = name.toUpper();
    if (name == u"TQ02" || name == u"TQ 02") return 6782;
    if (name == u"TQ03" || name == u"TQ 03") return 6877;
    return 0;
}

// An empty CaseNumber does not equal 6782, so null and unknown models get 3.
std::uint8_t GetProtocolFamily(const QVariant& modelId) {
    return CaseNumber(modelId) == 6782 ? 2 : 3;
}

QString GetModelName(const QVariant& modelId) { return ModelNameLookup(modelId); }

QString GetModelNameOrText(const QVariant& modelId) { return ModelNameLookup(modelId); }

std::int16_t GetModelId(const QString& modelName) {
    auto rs = OpenLog().OpenRecordset(
        QStringLiteral("SELECT MODELID FROM DC_PROPERTIES WHERE MODELNAME = ?1"),
        db::RecordsetType::Snapshot, {modelName});
    if (rs->IsEOF()) return 0;
    // The number has to fit 16 bits; those in kModels do, the highest being 6877.
    return static_cast<std::int16_t>(rs->Field(0).toInt());
}

std::uint8_t GetMaxTLBG(const QVariant& modelId) { return RowOf(modelId).maxTLBG; }

std::int16_t GetMaxO2BG(const QVariant& modelId) { return RowOf(modelId).maxO2BG; }

// Sets only the segment count; the ascent-rate zones keep what the last writer left. An unknown
// model sets 0.
void SetBarGraphKind(const QVariant& modelId) {
    Globals::BarGraphZones.VARISegments = RowOf(modelId).barGraphKind;
}

// Models other than 6877 and 6782 return before anything is written, so the zones of the
// previously loaded model stay in force. The two differ only in ascent rate: 5 segments in zones
// 3, 1, 1 against 3 segments in zones 1, 1, 1.
void LoadBarGraphZones(const QVariant& modelId) {
    const auto id = CaseNumber(modelId);
    const char* ascent = nullptr;
    if (id == 6877)
        ascent = "5,3,1,1";
    else if (id == 6782)
        ascent = "3,1,1,1";
    else
        return;
    auto& z = Globals::BarGraphZones;
    FillZones("8,5,2,1", z.TLBGSegments, z.TLBGZones);
    FillZones("5,3,1,1", z.O2BGSegments, z.O2BGZones);
    FillZones(ascent, z.VARISegments, z.VARIZones);
    // Written although all zero, to clear air-time values left by an earlier writer.
    FillZones("0,0,0,0", z.ATRBGSegments, z.ATRBGZones);
}

bool IsBarGraphAtLimit(int varSegments, int value) {
    // Every count other than 5, even 0, uses the limit 3: value 4 is below the limit with 5
    // segments but past it with 3.
    const int limit = varSegments == 5 ? 5 : 3;
    return value >= limit;
}

std::uint8_t GetGraphModelType(const QVariant& modelId) { return RowOf(modelId).graphType; }

bool IsModelGroupD(const QVariant& modelId) { return RowOf(modelId).groupD; }

bool IsModelGroupE(const QVariant& modelId) { return RowOf(modelId).groupE; }

bool IsModelGroupF(const QVariant& modelId) { return RowOf(modelId).groupF; }

std::int16_t GetEditionModelIndex(const QVariant& modelId) { return RowOf(modelId).editionIndex; }

std::int16_t GetEditionModelCode(const QVariant& modelId) { return RowOf(modelId).editionCode; }

std::int16_t GetModelTankSlots(const QVariant& modelId) { return RowOf(modelId).tankSlots; }

bool IsSupportedModel(const QVariant& modelId) {
    const auto id = CaseNumber(modelId);
    if (!id) return false;
    // The supported models come from the built-in texts, not from kModels: text 102 holds their
    // count and the numbers start at text 1001. With a count of 2, texts 1001 and 1002 are
    // compared; a count of 0 supports none.
    const double count = Runtime::Val(BuiltIn::Text(102));
    for (int i = 1; i <= count; ++i) {
        if (Runtime::Val(BuiltIn::Text(1000 + i)) == static_cast<double>(*id)) return true;
    }
    return false;
}

QList<int> KnownModelIds() {
    QList<int> ids;
    for (const ModelRow& r : kModels) ids.append(r.id);
    for (int id : kTextOnlyModels) ids.append(id);
    // Needed because the text-only models are appended last: 6776 would otherwise follow 6877
    // instead of standing between 6772 and 6778.
    std::sort(ids.begin(), ids.end());
    return ids;
}

}  // namespace Global_Functions
