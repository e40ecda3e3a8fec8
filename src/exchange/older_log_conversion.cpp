/*
 * Copies the tables of an older Access log into a new log file made with the current schema. The
 * file entry point opens the source and hands its tables to the table-level function, which
 * creates the target, fills it in one transaction and closes it. A failure caught here comes back
 * as false with a text in problem, and the table-level function also has the target's working
 * files removed.
 */
#include "exchange/older_log_conversion.h"

#include "common/globals.h"
#include "common/texts.h"
#include "exchange/access_reader.h"
#include "logstore/log_store.h"
#include "logstore/schema.h"
#include "platform/db.h"

#include <QFile>
#include <new>

namespace exchange {

namespace {

QString Quoted(const QString& identifier) {
    QString q = identifier;
    q.replace(QLatin1Char('"'), QLatin1String("\"\""));
    return QLatin1Char('"') + q + QLatin1Char('"');
}

}  // namespace

bool ConvertOlderEngineLog(AccessTables& older, const QString& target, QString* problem) {
    // Every failure exit goes through here. When an exception leads here, unwinding has already
    // destroyed the transaction and the log object, so the files are removed after their owner is
    // gone.
    auto fail = [&](const QString& why) {
        if (problem) *problem = why;
        logstore::RemoveWorkingFiles(target);
        return false;
    };
    // Checked before the target is created: without both dive tables there is nothing to build a
    // log from.
    if (!older.HasTable(QStringLiteral("DIVEDATA")) || !older.HasTable(QStringLiteral("DIVEDETAILS")))
        return fail(Global_Functions::GetText(5754));
    try {
        auto log = db::Database::Create(target, QStringLiteral(";PWD=") + Globals::DBPassword);
        DBUpdate::CreateCurrentSchema(*log);
        db::Transaction trans(*log);
        for (const QString& table : log->TableNames()) {
            if (!older.HasTable(table)) continue;
            const AccessTable rows = older.ReadTable(table);
            QStringList mine;
            for (const db::FieldDef& f : log->Fields(table)) mine << f.name;
            QStringList cols;
            std::vector<int> from;
            for (int i = 0; i < rows.columns.size(); ++i)
                if (mine.contains(rows.columns[i], Qt::CaseInsensitive) && !cols.contains(rows.columns[i], Qt::CaseInsensitive)) {
                    cols << rows.columns[i];
                    from.push_back(i);
                }
            // With no column in common the table is skipped before the DELETE, so it keeps the
            // rows the schema gave it.
            if (cols.isEmpty()) continue;
            // The older file's rows stand in place of the template's own.
            log->Execute(QStringLiteral("DELETE FROM ") + Quoted(table));
            QStringList quoted;
            for (const QString& c : cols) quoted << Quoted(c);
            // One mark per column, the last without a comma: three columns give "?,?,?)". The
            // repeat count cannot be negative, as an empty column list was skipped above.
            const QString sql = QStringLiteral("INSERT INTO ") + Quoted(table) + QStringLiteral(" (") +
                                quoted.join(QLatin1Char(',')) + QStringLiteral(") VALUES (") +
                                QStringLiteral("?,").repeated(cols.size() - 1) + QStringLiteral("?)");
            for (const QVariantList& row : rows.rows) {
                QVariantList values;
                // A row shorter than the column list is filled up with nulls, so the number of
                // values matches the marks.
                for (int i : from) values << (i < row.size() ? row[i] : QVariant());
                log->Execute(sql, values);
            }
        }
        trans.Commit();
        log->Close();
    } catch (const AccessError& e) {
        // The reason in the diver's words, as for the file as a whole.
        return fail(Global_Functions::GetText(e.textNo()));
    } catch (const std::bad_alloc&) {
        // This handler must stand before the one for std::exception, which is a base of bad_alloc
        // and would take it first.
        return fail(Global_Functions::GetText(kAccessTooLongText));
    } catch (const std::exception& e) {
        // In the diver's words, never the database's own English.
        return fail(Global_Functions::UnexpectedFailureText(e));
    }
    return true;
}

bool ConvertOlderEngineFile(const QString& source, const QString& target, QString* problem) {
    try {
        auto older = OpenAccessFile(source);
        return ConvertOlderEngineLog(*older, target, problem);
    } catch (const AccessError& e) {
        // The reason in the diver's words; the file itself is only read.
        if (problem) *problem = Global_Functions::GetText(e.textNo());
        return false;
    } catch (const std::bad_alloc&) {
        if (problem) *problem = Global_Functions::GetText(kAccessTooLongText);
        return false;
    }
}

void InstallOlderEngineConverter() { logstore::SetOlderEngineConverter(&ConvertOlderEngineFile); }

}  // namespace exchange
