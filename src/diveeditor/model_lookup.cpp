#include "diveeditor/model_lookup.h"

#include "common/globals.h"
#include "common/message_box.h"
#include "common/texts.h"
#include "diveeditor/tank_values.h"
#include "navigation/current_dive.h"
#include "platform/db.h"

#include <set>

namespace DiveEditor {

namespace {

// Names typed by hand become models below this ID; the maker's own start far above.
constexpr std::int32_t kFirstMakerId = 6001;

// The ID a new name gets: one above the highest below 6001, or, when that would reach
// 6001, the lowest ID from 1 up that no model carries. 0 when none is free.
std::int32_t FreeModelId(db::Database& log) {
    const QVariant highest =
        log.Scalar(QStringLiteral("SELECT MAX(MODELID) FROM DC_PROPERTIES WHERE MODELID < ?"), {kFirstMakerId});
    const std::int32_t next = highest.isNull() ? 1 : std::int32_t(TankValues::Number(highest)) + 1;
    if (next < kFirstMakerId) return next;
    std::set<std::int32_t> taken;
    auto rs = log.OpenRecordset(QStringLiteral("SELECT MODELID FROM DC_PROPERTIES WHERE MODELID BETWEEN 1 AND ?"),
                                db::RecordsetType::Snapshot, {kFirstMakerId - 1});
    for (; !rs->IsEOF(); rs->MoveNext()) taken.insert(std::int32_t(TankValues::Number(rs->Field(0))));
    for (std::int32_t id = 1; id < kFirstMakerId; ++id)
        if (!taken.count(id)) return id;
    return 0;
}

}  // namespace

ModelLookup UpdateDCTable(const QString& modelName) {
    if (modelName.trimmed().isEmpty()) return ModelLookup::Empty;
    try {
        db::Database& log = *Globals::LogDB;
        const QVariant found = log.Scalar(
            QStringLiteral("SELECT MODELID FROM DC_PROPERTIES WHERE MODELNAME = ? ORDER BY rowid LIMIT 1"), {modelName});
        if (!found.isNull()) {
            MDI_Module::CurrentDive().ModelID = std::int32_t(TankValues::Number(found));
            return ModelLookup::Found;
        }
        const std::int32_t id = FreeModelId(log);
        if (id == 0) {
            CustomMsg_Function::ShowMessage(Global_Functions::GetText(299), 16, Global_Functions::GetText(280));
            return ModelLookup::Failed;
        }
        log.Execute(QStringLiteral("INSERT INTO DC_PROPERTIES (MODELID, MODELNAME) VALUES (?, ?)"), {id, modelName});
        MDI_Module::CurrentDive().ModelID = id;
        return ModelLookup::Added;
    } catch (const db::DbError&) {
        CustomMsg_Function::ShowMessage(Global_Functions::GetText(299), 16, Global_Functions::GetText(280));
        return ModelLookup::Failed;
    }
}

}  // namespace DiveEditor
