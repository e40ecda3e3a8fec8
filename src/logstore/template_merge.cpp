#include "logstore/template_merge.h"

#include "logstore/model_template.h"
#include "logstore/schema.h"
#include "platform/db.h"

#include <QStringList>

namespace DBUpdate {
namespace {

// The columns of a factory settings row that come from the template; the metric
// twins, the fourth tank and the newer settings are left unset.
const QStringList kFactoryColumns = {
    "DCID", "DCSERIALNO", "HOUR", "NDL", "DATES", "DEEPSTOP", "AUDIBLEALARM", "RECEIVER", "UNITS", "FO2",
    "GAUGE", "CONSERVE", "WATER", "MAXNIBG", "MAXATRBG", "DTR", "MAXDEPTH", "EDT", "PO2", "TURNPSI",
    "ENDPSI", "BACKLIGHT", "DIVESAMPLE", "ALTTIME", "SAFETYTIME", "SAFETYDEPTH", "ALARMDURATION",
    "ALTITUDESAMPLING", "TANK1ON", "TANK2ON", "TANK3ON", "TID1", "TID2", "TID3", "TMT23USE", "BUDTID1",
    "BUDTID2", "SYSTEMCLOCK", "FIRMWAREREV", "EDTALARM", "MAXDEPTH1", "MAXDEPTH2", "MAXDEPTH3",
    "DEPTH1ALARM", "DEPTH2ALARM", "DEPTH3ALARM", "RESERVED1"};
const QStringList kModelColumns = {"MODELID", "MODELNAME", "MANUFACTURING", "MAXVARI",
                                   "MAXTLBG", "MAXO2BG", "MAXATRBG", "MAXDEPTH"};
const QStringList kDl7Columns = {"MODELID", "MODELNAME", "MANUFACTURING", "DCRID"};

struct Step {
    int stage;
    const char* templateRows;  // the template's rows, in the order they are merged
    const char* logLookUp;     // does the log hold the row of this key?
    const char* keyColumn;
    const char* logTable;
    const QStringList* columns;
};

const Step kSteps[] = {
    {15, "SELECT * FROM DC_SETTINGS WHERE DCSERIALNO = 0",
     "SELECT 1 FROM DC_SETTINGS WHERE DCSERIALNO = 0 AND DCID = ?1", "DCID", "DC_SETTINGS", &kFactoryColumns},
    {16, "SELECT * FROM DC_PROPERTIES", "SELECT 1 FROM DC_PROPERTIES WHERE MODELID = ?1", "MODELID",
     "DC_PROPERTIES", &kModelColumns},
    {217, "SELECT * FROM IMPORTED_DC ORDER BY MODELID", "SELECT 1 FROM DL7_TABLE8 WHERE MODELID = ?1", "MODELID",
     "DL7_TABLE8", &kDl7Columns},
};

QString InsertSql(const QString& table, const QStringList& columns) {
    QStringList marks;
    for (int i = 1; i <= columns.size(); ++i) marks << QStringLiteral("?%1").arg(i);
    return QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)").arg(table, columns.join(", "), marks.join(", "));
}

}  // namespace

void MergeDcTemplate(db::Database& log, bool skipDl7Devices) {
    int stage = 0;
    bool reporting = false;  // a row has been or is being added
    try {
        logstore::ModelTemplate tpl;
        for (const Step& step : kSteps) {
            if (step.stage == 217 && skipDl7Devices) break;
            auto rows = tpl.database().OpenRecordset(QString::fromLatin1(step.templateRows),
                                                     db::RecordsetType::Snapshot);
            // A template table without rows is as much an error as a missing one.
            if (rows->IsEOF()) throw db::DbError(db::DbError::NoCurrentRecord, QStringLiteral("empty template table"));
            rows->MoveFirst();
            stage = step.stage;
            const QString insert = InsertSql(QString::fromLatin1(step.logTable), *step.columns);
            for (; !rows->IsEOF(); rows->MoveNext()) {
                const QVariant key = rows->Field(QString::fromLatin1(step.keyColumn));
                if (!log.Scalar(QString::fromLatin1(step.logLookUp), {key}).isNull()) continue;
                reporting = true;
                QVariantList values;
                for (const QString& c : *step.columns) values << rows->Field(c);
                log.Execute(insert, values);
            }
        }
    } catch (const db::DbError& e) {
        if (reporting) ShowUpgradeFailure(stage, e.code());
    } catch (const std::exception&) {
        if (reporting) ShowUpgradeFailure(stage, 0);
    }
}

}  // namespace DBUpdate
