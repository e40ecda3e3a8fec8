#include "exchange/log_merge.h"

#include "common/texts.h"
#include "logstore/log_connection.h"
#include "logstore/log_store.h"
#include "logstore/schema.h"
#include "platform/db.h"

#include <QHash>
#include <QSet>
#include <QStringList>
#include <QVariantList>
#include <map>
#include <memory>
#include <optional>

namespace exchange {

namespace {

constexpr const char* kBrand = "QUARVEL";

QString Quoted(const QString& identifier) {
    QString q = identifier;
    q.replace(QLatin1Char('"'), QLatin1String("\"\""));
    return QLatin1Char('"') + q + QLatin1Char('"');
}

// Names compare as the log compares text: without regard to case.
QString Key(const QString& name) { return name.toCaseFolded(); }

// An id read from the other log: only a whole number counts.
std::optional<qint64> IdOf(const QVariant& v) {
    if (v.isNull()) return std::nullopt;
    bool ok = false;
    const qint64 id = v.toLongLong(&ok);
    if (!ok || QVariant(id).toString() != v.toString().trimmed()) {
        // A text such as "12abc" or a fraction is no id.
        const double d = v.toDouble(&ok);
        if (!ok || d != double(qint64(d))) return std::nullopt;
        return qint64(d);
    }
    return id;
}

struct Row {
    QStringList names;
    QVariantList values;
    QVariant value(const QString& name) const {
        for (int i = 0; i < names.size(); ++i)
            if (names[i].compare(name, Qt::CaseInsensitive) == 0) return values[i];
        return {};
    }
    void set(const QString& name, const QVariant& v) {
        for (int i = 0; i < names.size(); ++i)
            if (names[i].compare(name, Qt::CaseInsensitive) == 0) {
                values[i] = v;
                return;
            }
    }
};

class Merger {
public:
    Merger(db::Database& log, db::Database& other) : log_(log), other_(other) {}

    MergeOutcome Run(const MergeProgress& progress) {
        MergeOutcome out;
        const QSet<qint64> models = BrandModels();
        std::vector<Row> dives;
        // A dive added by hand in the other log and never saved there is a blank row,
        // not a dive: it stays behind.
        const std::optional<qint64> blank = IdOf(logstore::UnsavedNewDiveOf(other_));
        for (Row& r : Rows(other_, QStringLiteral("SELECT * FROM DIVEDATA ORDER BY DIVEID"), {})) {
            const auto model = IdOf(r.value(QStringLiteral("MODELID")));
            if (blank && IdOf(r.value(QStringLiteral("DIVEID"))) == blank) continue;
            if (model && models.contains(*model)) dives.push_back(std::move(r));
        }
        if (dives.empty()) {
            out.ok = true;
            return out;
        }
        db::Transaction trans(log_);
        QVariant highest = log_.Scalar(QStringLiteral("SELECT MAX(LIFETIMEDIVENO) FROM DIVEDATA"));
        qint64 counter = highest.isNull() ? 0 : highest.toLongLong();
        MergeRegisters();
        int handled = 0;
        for (Row& dive : dives) {
            // The dives merged so far: the bar is full only once the whole is committed
            // (the dialog fills it then; a Cancel heard after the commit would lie).
            if (progress) progress(handled, int(dives.size()));
            ++handled;
            if (AlreadyInLog(dive)) {
                ++out.divesSkipped;
                continue;
            }
            CopyDive(dive, ++counter);
            ++out.divesAdded;
        }
        trans.Commit();
        out.ok = true;
        return out;
    }

private:
    // Rows of a statement, every column by name.
    static std::vector<Row> Rows(db::Database& d, const QString& sql, const QVariantList& params) {
        std::vector<Row> rows;
        auto rs = d.OpenRecordset(sql, db::RecordsetType::Snapshot, params);
        QStringList names;
        for (int i = 0; i < rs->FieldCount(); ++i) names << rs->FieldName(i);
        for (; !rs->IsEOF(); rs->MoveNext()) {
            Row r;
            r.names = names;
            for (int i = 0; i < names.size(); ++i) r.values << rs->Field(i);
            rows.push_back(std::move(r));
        }
        return rows;
    }

    // The open log's columns of a table, read once per merge. Also does the work of
    // GetFieldsCount: a row is copied over these columns, none for a table the log lacks.
    QStringList LogColumns(const QString& table) {
        auto it = columns_.find(table);
        if (it != columns_.end()) return it->second;
        QStringList names;
        for (const db::FieldDef& f : log_.Fields(table)) names << f.name;
        columns_[table] = names;
        return names;
    }

    // Inserts the row into the open log's table: the columns both have, by name, less
    // those excluded. Returns the new rowid.
    qint64 Insert(const QString& table, const Row& row, const QStringList& excluded = {}) {
        const QStringList mine = LogColumns(table);
        QStringList cols;
        QVariantList values;
        for (int i = 0; i < row.names.size(); ++i) {
            const QString& n = row.names[i];
            if (excluded.contains(n, Qt::CaseInsensitive)) continue;
            if (!mine.contains(n, Qt::CaseInsensitive)) continue;
            if (cols.contains(n, Qt::CaseInsensitive)) continue;
            cols << Quoted(n);
            values << row.values[i];
        }
        QString sql = QStringLiteral("INSERT INTO ") + Quoted(table);
        if (cols.isEmpty()) {
            sql += QStringLiteral(" DEFAULT VALUES");
        } else {
            QStringList marks;
            for (int i = 0; i < cols.size(); ++i) marks << QStringLiteral("?");
            sql += QStringLiteral(" (") + cols.join(QLatin1Char(',')) + QStringLiteral(") VALUES (") +
                   marks.join(QLatin1Char(',')) + QLatin1Char(')');
        }
        log_.Execute(sql, values);
        return log_.LastInsertId();
    }

    // The brand's models, from the other log's model table and from the open log's (which
    // came from the same template, so a log that never got a model row still brings its dives).
    QSet<qint64> BrandModels() {
        QSet<qint64> ids;
        for (db::Database* d : {&other_, &log_}) {
            if (!d->TableExists(QStringLiteral("DC_PROPERTIES"))) continue;
            for (const Row& r : Rows(*d, QStringLiteral("SELECT MODELID FROM DC_PROPERTIES WHERE MANUFACTURING = ?"),
                                     {QString::fromLatin1(kBrand)}))
                if (auto id = IdOf(r.values[0])) ids.insert(*id);
        }
        return ids;
    }

    bool OtherHas(const QString& table) { return other_.TableExists(table); }

    // One register: adds the names the open log lacks, and maps every id of the other
    // log to the open log's id of the same name.
    void MergeRegister(const QString& table, const QString& idColumn, const QString& nameColumn,
                       std::map<qint64, qint64>& map) {
        if (!OtherHas(table)) return;
        for (Row& r : Rows(other_, QStringLiteral("SELECT * FROM ") + table + QStringLiteral(" ORDER BY ") + nameColumn, {})) {
            const QString name = r.value(nameColumn).toString().trimmed();
            const auto otherId = IdOf(r.value(idColumn));
            if (name.isEmpty() || !otherId) continue;
            QVariant mine = log_.Scalar(QStringLiteral("SELECT ") + idColumn + QStringLiteral(" FROM ") + table +
                                            QStringLiteral(" WHERE ") + nameColumn + QStringLiteral(" = ? ORDER BY ") +
                                            idColumn + QStringLiteral(" LIMIT 1"),
                                        {name});
            if (mine.isNull()) {
                // Stored trimmed, so that a second merge finds it.
                r.set(nameColumn, name);
                mine = Insert(table, r, {idColumn});
            }
            map[*otherId] = mine.toLongLong();
        }
    }

    void MergeRegisters() {
        MergeRegister(QStringLiteral("DIVETYPEDATA"), QStringLiteral("ID"), QStringLiteral("TYPEDATA"), types_);
        // People are matched by name and type together; the other log's owner stays out.
        if (OtherHas(QStringLiteral("USERINFO"))) {
            for (Row& r : Rows(other_, QStringLiteral("SELECT * FROM USERINFO WHERE USERTYPE <> 1 ORDER BY NAME"), {})) {
                const QString name = r.value(QStringLiteral("NAME")).toString().trimmed();
                const auto otherId = IdOf(r.value(QStringLiteral("USERID")));
                const auto type = IdOf(r.value(QStringLiteral("USERTYPE")));
                if (name.isEmpty() || !otherId || !type) continue;
                QVariant mine = log_.Scalar(
                    QStringLiteral("SELECT USERID FROM USERINFO WHERE USERTYPE <> 1 AND NAME = ? AND USERTYPE = ? "
                                   "ORDER BY USERID LIMIT 1"),
                    {name, *type});
                if (mine.isNull()) {
                    r.set(QStringLiteral("NAME"), name);
                    // A default cylinder of the other log names a definition of that log.
                    r.set(QStringLiteral("DEFAULTCYLID"), MapCylinder(r.value(QStringLiteral("DEFAULTCYLID"))));
                    mine = Insert(QStringLiteral("USERINFO"), r, {QStringLiteral("USERID")});
                }
                people_[{*type, *otherId}] = mine.toLongLong();
            }
        }
        MergeRegister(QStringLiteral("DIVESITES"), QStringLiteral("SITEID"), QStringLiteral("DIVESITE"), sites_);
        MergeRegister(QStringLiteral("LOCATIONS"), QStringLiteral("LOCID"), QStringLiteral("LOCATIONNAME"), locations_);
    }

    // A cylinder definition of the other log, as the open log's definition of the same
    // description; 0 (none) when the open log has none.
    QVariant MapCylinder(const QVariant& otherId) {
        const auto id = IdOf(otherId);
        if (!id || *id == 0) return otherId.isNull() ? QVariant() : QVariant(0);
        if (!OtherHas(QStringLiteral("CYLINDER_SOURCES")) || !log_.TableExists(QStringLiteral("CYLINDER_SOURCES")))
            return 0;
        const QVariant desc =
            other_.Scalar(QStringLiteral("SELECT DESCRIPTION FROM CYLINDER_SOURCES WHERE ID = ?"), {*id});
        if (desc.isNull()) return 0;
        const QVariant mine = log_.Scalar(
            QStringLiteral("SELECT ID FROM CYLINDER_SOURCES WHERE DESCRIPTION = ? ORDER BY ID LIMIT 1"), {desc});
        return mine.isNull() ? QVariant(0) : mine;
    }

    QVariant MapAccessory(const QVariant& otherId) {
        const auto id = IdOf(otherId);
        if (!id || !OtherHas(QStringLiteral("ACCESSORYDATA"))) return {};
        const QVariant name = other_.Scalar(QStringLiteral("SELECT ACCESSORY FROM ACCESSORYDATA WHERE ID = ?"), {*id});
        if (name.isNull()) return {};
        return log_.Scalar(QStringLiteral("SELECT ID FROM ACCESSORYDATA WHERE ACCESSORY = ? ORDER BY ID LIMIT 1"), {name});
    }

    bool AlreadyInLog(const Row& dive) {
        return log_.Scalar(QStringLiteral("SELECT COUNT(*) FROM DIVEDATA WHERE MODELID = ? AND MODELSERNO = ? AND "
                                          "DIVEDATE = ? AND DIVETIME = ? AND DIVENO = ?"),
                           {dive.value(QStringLiteral("MODELID")), dive.value(QStringLiteral("MODELSERNO")),
                            dive.value(QStringLiteral("DIVEDATE")), dive.value(QStringLiteral("DIVETIME")),
                            dive.value(QStringLiteral("DIVENO"))})
                   .toInt() > 0;
    }

    static QVariant Mapped(const std::map<qint64, qint64>& map, const QVariant& otherId) {
        const auto id = IdOf(otherId);
        if (!id) return {};
        auto it = map.find(*id);
        return it == map.end() ? QVariant() : QVariant(it->second);
    }

    // The tables of the open log that hold rows of one dive, in its table order.
    const QStringList& PerDiveTables() {
        if (!perDive_) {
            QStringList t;
            for (const QString& name : log_.TableNames()) {
                if (name.compare(QStringLiteral("DIVEDATA"), Qt::CaseInsensitive) == 0 ||
                    name.compare(QStringLiteral("DIVEDETAILS"), Qt::CaseInsensitive) == 0)
                    continue;
                if (!LogColumns(name).contains(QStringLiteral("DIVEID"), Qt::CaseInsensitive)) continue;
                if (!other_.TableExists(name) || !other_.FieldExists(name, QStringLiteral("DIVEID"))) continue;
                t << name;
            }
            perDive_ = t;
        }
        return *perDive_;
    }

    void CopyDive(Row& dive, qint64 lifetimeNo) {
        const QVariant otherId = dive.value(QStringLiteral("DIVEID"));
        dive.set(QStringLiteral("LIFETIMEDIVENO"), lifetimeNo);
        // Sites and locations by name; one the open log does not know is no site.
        if (!dive.value(QStringLiteral("SITEID")).isNull()) {
            const QVariant site = Mapped(sites_, dive.value(QStringLiteral("SITEID")));
            dive.set(QStringLiteral("SITEID"), site.isNull() ? QVariant(0) : site);
        }
        if (!dive.value(QStringLiteral("LOCID")).isNull()) {
            const QVariant loc = Mapped(locations_, dive.value(QStringLiteral("LOCID")));
            dive.set(QStringLiteral("LOCID"), loc.isNull() ? QVariant(0) : loc);
        }
        const qint64 newId = Insert(QStringLiteral("DIVEDATA"), dive, {QStringLiteral("DIVEID")});

        for (Row& s : Rows(other_, QStringLiteral("SELECT * FROM DIVEDETAILS WHERE DIVEID = ? ORDER BY ORDNO"), {otherId})) {
            s.set(QStringLiteral("DIVEID"), newId);
            Insert(QStringLiteral("DIVEDETAILS"), s);
        }
        for (const QString& table : PerDiveTables()) {
            const QString upper = table.toUpper();
            for (Row& r : Rows(other_, QStringLiteral("SELECT * FROM ") + Quoted(table) + QStringLiteral(" WHERE DIVEID = ?"),
                               {otherId})) {
                r.set(QStringLiteral("DIVEID"), newId);
                // Links are pointed at the open log's rows of the same name; a link whose
                // target the open log lacks would name another row or none: it is left out.
                QVariant target;
                if (upper == u"DIVETYPES") {
                    target = Mapped(types_, r.value(QStringLiteral("TYPEID")));
                    if (target.isNull()) continue;
                    r.set(QStringLiteral("TYPEID"), target);
                } else if (upper == u"BUDDIES" || upper == u"CAPTAIN" || upper == u"CREWS") {
                    const qint64 type = upper == u"BUDDIES" ? 4 : upper == u"CAPTAIN" ? 2 : 3;
                    const QString column = upper == u"BUDDIES" ? QStringLiteral("BUDDYID")
                                           : upper == u"CAPTAIN" ? QStringLiteral("CAPID")
                                                                 : QStringLiteral("CREWID");
                    const auto id = IdOf(r.value(column));
                    if (!id) continue;
                    auto it = people_.find({type, *id});
                    if (it == people_.end()) continue;
                    r.set(column, it->second);
                } else if (upper == u"DIVE_CYLINDERS") {
                    for (const char* c : {"CYL1", "CYL2", "CYL3", "CYL4"})
                        r.set(QString::fromLatin1(c), MapCylinder(r.value(QString::fromLatin1(c))));
                } else if (upper == u"ACCESSORY") {
                    target = MapAccessory(r.value(QStringLiteral("ACCESSORYID")));
                    if (target.isNull()) continue;
                    r.set(QStringLiteral("ACCESSORYID"), target);
                }
                Insert(table, r);
            }
        }
        // The gear set the dive names, when the open log lacks one of that name.
        const QVariant gear = dive.value(QStringLiteral("GEAR"));
        if (!gear.isNull() && OtherHas(QStringLiteral("GEARS")) &&
            log_.Scalar(QStringLiteral("SELECT COUNT(*) FROM GEARS WHERE NAME = ?"), {gear}).toInt() == 0) {
            const auto rows = Rows(other_, QStringLiteral("SELECT * FROM GEARS WHERE NAME = ? LIMIT 1"), {gear});
            if (!rows.empty()) Insert(QStringLiteral("GEARS"), rows.front());
        }
    }

    db::Database& log_;
    db::Database& other_;
    std::map<QString, QStringList> columns_;
    std::optional<QStringList> perDive_;
    std::map<qint64, qint64> types_, sites_, locations_;
    std::map<std::pair<qint64, qint64>, qint64> people_;  // (USERTYPE, other USERID) -> USERID
};

// "2.0.4." -> {2, 0, 4}
QList<int> VersionParts(const QString& v) {
    QList<int> parts;
    for (const QString& p : v.split(QLatin1Char('.'), Qt::SkipEmptyParts)) parts << p.toInt();
    return parts;
}

}  // namespace

bool IsNewerLog(db::Database& other) {
    if (!other.TableExists(QStringLiteral("DUMMY"))) return false;
    QString version;
    try {
        version = MDI_Module::ReadLogVersion(other);
    } catch (const std::exception&) {
        return false;
    }
    const QList<int> theirs = VersionParts(version);
    const QList<int> ours = VersionParts(MDI_Module::CurrentLogVersion());
    for (int i = 0; i < std::max(theirs.size(), ours.size()); ++i) {
        const int a = i < theirs.size() ? theirs[i] : 0;
        const int b = i < ours.size() ? ours[i] : 0;
        if (a != b) return a > b;
    }
    return false;
}

MergeOutcome MergeLog(db::Database& log, db::Database& other, const MergeProgress& progress) {
    try {
        if (log.RefusesWrites()) {
            MergeOutcome out;
            out.error = Global_Functions::GetText(logstore::kReadOnlyLogText);
            return out;
        }
        return Merger(log, other).Run(progress);
    } catch (const std::exception& e) {
        MergeOutcome out;
        // In the diver's words: never the database's own English or its statement.
        out.error = Global_Functions::UnexpectedFailureText(e);
        return out;
    }
}

}  // namespace exchange
