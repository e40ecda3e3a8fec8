#include "common/cylinders.h"

#include "common/globals.h"
#include "common/model_tables.h"
#include "common/units.h"
#include "platform/db.h"

#include <QStringList>
#include <QVariantList>
#include <algorithm>
#include <array>
#include <iterator>

namespace Global_Functions {

namespace {

const QStringList kCylColumns = {"CYL1", "CYL2", "CYL3", "CYL4"};

const QStringList kGearColumns = {"BELTWEIGHT", "INTWEIGHT", "OTHERWEIGHT", "REGULATOR", "AIRSOURCE",
                                  "BC",         "GAUGES",    "SUIT",        "BOOTS",     "GLOVES",
                                  "HOOD",       "MASK",      "SNORKEL",     "FINS"};

// DIVEDATA's per-tank columns: tank 1 has no digit.
QString TankColumn(const char* base, int tank) {
    return tank == 1 ? QString::fromLatin1(base) : QString::fromLatin1(base) + QString::number(tank);
}

// A single-precision value as the program writes it in texts: at most seven
// significant digits, no trailing zeros ("80", "206.8", "2265.347").
QString SingleText(float v) { return QString::number(double(v), 'g', 7); }

// The value a single-precision column receives for v: the number its text shows, so
// that the stored value reads back as the same text.
double SingleValue(float v) { return SingleText(v).toDouble(); }

// rowid of the dive's first DIVE_CYLINDERS row; null when it has none.
QVariant FirstLinkRow(db::Database& log, std::int32_t diveId) {
    return log.Scalar("SELECT rowid FROM DIVE_CYLINDERS WHERE DIVEID = ? ORDER BY rowid LIMIT 1", {diveId});
}

// Writes the given link columns of the dive's first DIVE_CYLINDERS row, adding the row
// when the dive has none (its other columns then stay empty).
void WriteLinks(db::Database& log, std::int32_t diveId, const QStringList& columns, const QVariantList& values) {
    const QVariant row = FirstLinkRow(log, diveId);
    if (row.isNull()) {
        QStringList marks(columns.size() + 1, QStringLiteral("?"));
        QVariantList params{diveId};
        params += values;
        log.Execute(QStringLiteral("INSERT INTO DIVE_CYLINDERS (DIVEID, %1) VALUES (%2)")
                        .arg(columns.join(", "), marks.join(", ")),
                    params);
        return;
    }
    QStringList sets;
    for (const QString& c : columns) sets << c + " = ?";
    QVariantList params = values;
    params << row;
    log.Execute(QStringLiteral("UPDATE DIVE_CYLINDERS SET %1 WHERE rowid = ?").arg(sets.join(", ")), params);
}

// ID of the first definition of this size and working pressure in the unit system
// units; 0 when there is none. The numbers are compared as the texts that name them
// (seven significant digits), which is how a definition made from them stores them.
std::int32_t FindCylinderSource(db::Database& log, float size, float pressure, int units) {
    const QString sizeText = SingleText(size), pressureText = SingleText(pressure);
    auto rs = log.OpenRecordset("SELECT ID, SIZE, WORKINGPSI FROM CYLINDER_SOURCES WHERE UNITS = ? ORDER BY ID",
                                db::RecordsetType::Snapshot, {units});
    for (; !rs->IsEOF(); rs->MoveNext()) {
        const QVariant id = rs->Field("ID");
        if (id.isNull() || rs->Field("SIZE").isNull() || rs->Field("WORKINGPSI").isNull()) continue;
        if (SingleText(float(rs->Field("SIZE").toDouble())) == sizeText &&
            SingleText(float(rs->Field("WORKINGPSI").toDouble())) == pressureText)
            return id.toInt();
    }
    return 0;
}

// DIVEID of the dive with that lifetime number; the newest such dive when several
// share it (a converter applies the defaults to the dive it has just added). Null
// when there is none.
QVariant DiveOfLifetimeNo(db::Database& log, std::int32_t lifetimeDiveNo) {
    return log.Scalar("SELECT DIVEID FROM DIVEDATA WHERE LIFETIMEDIVENO = ? ORDER BY DIVEID DESC LIMIT 1",
                      {lifetimeDiveNo});
}

}  // namespace

bool LoadDiveCylinders(std::int32_t diveId) { return LoadDiveCylinders(OpenLog(), diveId); }

bool LoadDiveCylinders(db::Database& log, std::int32_t diveId) {
    auto dive = log.OpenRecordset(
        "SELECT CYLINDERSIZE, CYLINDERSIZE2, CYLINDERSIZE3, CYLINDERSIZE4, "
        "WORKINGPSI, WORKINGPSI2, WORKINGPSI3, WORKINGPSI4 FROM DIVEDATA WHERE DIVEID = ?",
        db::RecordsetType::Snapshot, {diveId});
    if (dive->IsEOF())
        throw db::DbError(db::DbError::NoCurrentRecord, QStringLiteral("No dive with DIVEID %1").arg(diveId));

    std::array<float, 4> size{}, pressure{};
    for (int tank = 1; tank <= 4; ++tank) {
        QVariant s = dive->Field(TankColumn("CYLINDERSIZE", tank));
        QVariant p = dive->Field(TankColumn("WORKINGPSI", tank));
        size[tank - 1] = ToDisplayVolume(s);
        pressure[tank - 1] = ToDisplayPressure(p);
    }

    for (int& link : Globals::CurrentDiveCyl) link = 0;
    auto links = log.OpenRecordset("SELECT CYL1, CYL2, CYL3, CYL4 FROM DIVE_CYLINDERS WHERE DIVEID = ? ORDER BY rowid",
                                   db::RecordsetType::Snapshot, {diveId});
    if (!links->IsEOF()) {
        for (int i = 0; i < 4; ++i) {
            const QVariant v = links->Field(i);
            if (!v.isNull()) Globals::CurrentDiveCyl[i] = v.toInt();
        }
    }

    const bool imperial = Globals::UnitFlag == 1;
    const QString pressureUnit = imperial ? "PSI" : "BAR";
    const QString volumeUnit = imperial ? "CU FT" : "L";
    const int units = Globals::UnitFlag;

    // The definitions made here and the dive's links to them are stored together: a
    // failure leaves the log and the dive's loaded links as the log holds them.
    const auto linksAsStored = std::to_array(Globals::CurrentDiveCyl);
    db::Transaction transaction(log);
    bool added = false;
    try {
        for (int i = 0; i < 4; ++i) {
            if (!(size[i] > 0) || Globals::CurrentDiveCyl[i] != 0) continue;
            if (pressure[i] == 0) pressure[i] = imperial ? 3000.0f : 207.0f;
            std::int32_t id = FindCylinderSource(log, size[i], pressure[i], units);
            if (id == 0) {
                const QString description =
                    "Cylinder " + SingleText(pressure[i]) + pressureUnit + "/" + SingleText(size[i]) + volumeUnit;
                log.Execute("INSERT INTO CYLINDER_SOURCES (DESCRIPTION, SIZE, WORKINGPSI, UNITS) VALUES (?, ?, ?, ?)",
                            {description, SingleValue(size[i]), SingleValue(pressure[i]), units});
                id = FindCylinderSource(log, size[i], pressure[i], units);
                added = true;
            }
            if (id != 0) Globals::CurrentDiveCyl[i] = id;
        }

        if (added) {
            WriteLinks(log, diveId, kCylColumns,
                       {Globals::CurrentDiveCyl[0], Globals::CurrentDiveCyl[1], Globals::CurrentDiveCyl[2],
                        Globals::CurrentDiveCyl[3]});
        }
        transaction.Commit();
    } catch (...) {
        std::copy(linksAsStored.begin(), linksAsStored.end(), std::begin(Globals::CurrentDiveCyl));
        throw;
    }
    return added;
}

void SaveDiveCylinder(std::int32_t diveId, std::int32_t cylinderId, int tankIndex) {
    if (tankIndex < 0 || tankIndex > 3)
        throw db::DbError(db::DbError::NoSuchField, QStringLiteral("No cylinder column Cyl%1").arg(tankIndex + 1));
    WriteLinks(OpenLog(), diveId, {kCylColumns[tankIndex]}, {cylinderId});
}

QString CylinderDescription(std::int32_t diveId, int tankNo, int part, QChar decimalSign) {
    if (tankNo < 1 || tankNo > 4 || part < 1 || part > 3) return {};
    try {
        auto rs = OpenLog().OpenRecordset(
            QStringLiteral("SELECT CYLINDER_SOURCES.DESCRIPTION, CYLINDER_SOURCES.SIZE, CYLINDER_SOURCES.WORKINGPSI, "
                           "CYLINDER_SOURCES.UNITS FROM DIVEDATA, DIVE_CYLINDERS, CYLINDER_SOURCES "
                           "WHERE DIVEDATA.DIVEID = DIVE_CYLINDERS.DIVEID AND DIVEDATA.DIVEID = ? "
                           "AND DIVE_CYLINDERS.%1 = CYLINDER_SOURCES.ID ORDER BY DIVE_CYLINDERS.rowid")
                .arg(kCylColumns[tankNo - 1]),
            db::RecordsetType::Snapshot, {diveId});
        if (rs->IsEOF()) return {};
        const bool imperial = rs->Field("UNITS").toInt() == 1 && !rs->Field("UNITS").isNull();
        auto number = [&](const char* column) {
            const QVariant v = rs->Field(QString::fromLatin1(column));
            return v.isNull() ? QString() : SingleText(float(v.toDouble())).replace(u'.', decimalSign);
        };
        switch (part) {
            case 1: return rs->Field("DESCRIPTION").toString();
            case 2: return number("SIZE") + (imperial ? " CU FT" : " L");
            default: return number("WORKINGPSI") + (imperial ? " PSI" : " BAR");
        }
    } catch (const std::exception&) {
        return {};
    }
}

void ApplyDefaultCylinder(std::int32_t lifetimeDiveNo) {
    db::Database& log = OpenLog();
    const QVariant diveId = DiveOfLifetimeNo(log, lifetimeDiveNo);
    if (diveId.isNull()) return;
    const std::int32_t cyl = Globals::OwnerDefaultCylID;
    WriteLinks(log, diveId.toInt(), {"CYL1", "CYL2", "CYL3"}, {cyl, cyl, cyl});
}

void ApplyDefaultGear(std::int32_t lifetimeDiveNo) {
    db::Database& log = OpenLog();
    const QString gearName =
        log.Scalar("SELECT DEFAULTGEAR FROM USERINFO WHERE USERTYPE = 1 ORDER BY rowid LIMIT 1").toString();
    if (gearName.isEmpty()) return;

    auto gear = log.OpenRecordset(
        "SELECT NAME, " + kGearColumns.join(", ") + " FROM GEARS WHERE NAME = ? ORDER BY rowid LIMIT 1",
        db::RecordsetType::Snapshot, {gearName});
    if (gear->IsEOF()) return;
    const QVariant setName = gear->Field("NAME");
    if (setName.isNull() || setName.toString() == QLatin1String("NONE")) return;

    const QVariant diveId = DiveOfLifetimeNo(log, lifetimeDiveNo);
    if (diveId.isNull()) return;

    QStringList sets{"GEAR = ?"};
    QVariantList params{gearName};
    for (const QString& c : kGearColumns) {
        sets << c + " = ?";
        params << gear->Field(c);
    }
    params << diveId;
    log.Execute("UPDATE DIVEDATA SET " + sets.join(", ") + " WHERE DIVEID = ?", params);
}

}  // namespace Global_Functions
