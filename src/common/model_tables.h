#pragma once
// Everything that depends on the dive computer model asks one of these routines. Each
// answers from a fixed list keyed by the model ID, except the name look-ups (the open
// log's DC_PROPERTIES) and the firmware-check list (the built-in texts). A model ID
// that no list names, a null value or a text that is no number, gets each routine's
// default answer; no table routine fails.
#include <QList>
#include <QString>
#include <QVariant>
#include <cstdint>
#include <optional>

namespace db {
class Database;
}

namespace Global_Functions {

// A value compared with the whole numbers of a case list: numbers and numeric texts
// give their value when it is whole; null, a fraction or a non-numeric text matches no
// case.
std::optional<std::int64_t> CaseNumber(const QVariant& value);

// The open log, or db::DbError when none is open. On a thread inside a ThreadLog,
// that thread's own connection to it.
db::Database& OpenLog();

// While it lives, OpenLog() on the thread that made it is the connection given. A
// connection is used by one thread at a time (it has no mutex of its own): work off
// the window thread gets a connection of its own (logstore::OpenLogBeside) and runs
// inside one of these, so that the window may keep reading the log meanwhile.
class ThreadLog {
public:
    explicit ThreadLog(db::Database& log);
    ~ThreadLog();
    ThreadLog(const ThreadLog&) = delete;
    ThreadLog& operator=(const ThreadLog&) = delete;

private:
    db::Database* previous_;
};

// Upper-cases name in place, then "TQ02"/"TQ 02" give 6782, "TQ03"/"TQ 03" 6877,
// any other text 0.
std::int32_t ModelIdFromName(QString& name);

// Link family of the download: 2 for model 6782, 3 for every other value.
std::uint8_t GetProtocolFamily(const QVariant& modelId);

// MODELNAME of the first DC_PROPERTIES row with that MODELID; text 633 when the log
// has none. A database failure (no open log) reaches the caller as db::DbError.
QString GetModelName(const QVariant& modelId);
QString GetModelNameOrText(const QVariant& modelId);
// MODELID of the first DC_PROPERTIES row with that MODELNAME (compared without regard
// to case); 0 when there is none.
std::int16_t GetModelId(const QString& modelName);

// Segment counts of the nitrogen and oxygen bar graphs.
std::uint8_t GetMaxTLBG(const QVariant& modelId);
std::int16_t GetMaxO2BG(const QVariant& modelId);
// Writes the model's ascent-rate segment count (5, 3 or 0) into
// Globals::BarGraphZones.VARISegments.
void SetBarGraphKind(const QVariant& modelId);
// Fills all of Globals::BarGraphZones for models 6877 and 6782; leaves it as it is for
// any other model.
void LoadBarGraphZones(const QVariant& modelId);
// True when value reaches the ascent-rate limit: 5 for a 5-segment bar, else 3.
bool IsBarGraphAtLimit(int varSegments, int value);

// Graph layout of the profile: 2 tank pressure, 1 or 0 air-time ranges.
std::uint8_t GetGraphModelType(const QVariant& modelId);
bool IsModelGroupD(const QVariant& modelId);   // per-tank values
bool IsModelGroupE(const QVariant& modelId);   // tank column in the sample table
bool IsModelGroupF(const QVariant& modelId);   // first gas 21 % to 50 % oxygen
std::int16_t GetEditionModelIndex(const QVariant& modelId);  // 0, 1 or -1
std::int16_t GetEditionModelCode(const QVariant& modelId);   // 1, 3 or 0
std::int16_t GetModelTankSlots(const QVariant& modelId);     // transmitter slots, 3 or 0
// The model is in the firmware-check list (built-in text 102 counts the entries,
// texts 1001 on hold one model ID each).
bool IsSupportedModel(const QVariant& modelId);

// Every model ID that these tables and the setting and alarm texts name, ascending:
// the models a log's DC_PROPERTIES is expected to describe.
QList<int> KnownModelIds();

}  // namespace Global_Functions
