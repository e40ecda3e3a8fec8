/*
 * Brings the stored values of a log's dives up to the current revision, which is kept per dive in
 * CUSTDATA5. RunIfNeeded collects the sampled dives below it and handles them one by one, in a
 * transaction per dive inside an outer one. The bottom time is matched to the samples first; a
 * dive below revision 9 then has its tank times, cylinders, average depths and air consumption
 * worked out again, in that order, because later steps read columns that earlier ones write. The
 * MDI_Module functions work from the sample rows and show their own failures instead of throwing,
 * so a conversion continues after them.
 */
#include "logstore/data_upgrades.h"

#include "common/cylinders.h"
#include "common/globals.h"
#include "common/model_tables.h"
#include "common/texts.h"
#include "common/units.h"
#include "common/utilities.h"
#include "logstore/schema.h"
#include "platform/db.h"
#include "platform/dialogs.h"

#include <QStringList>
#include <QVariantList>
#include <map>
#include <vector>

namespace {

// Written to CUSTDATA5 once a dive is done. A dive at 9 gets just the time fix and the new number;
// one at 8 or lower goes through the whole conversion as well.
constexpr int kCurrentRevision = 10;
// Dives stored before the per-tank values existed.
constexpr int kLegacyRevision = 9;

void ShowFailure(const QString& text) {
    platform::DialogRequest request;
    request.kind = platform::DialogKind::SystemMessage;
    request.title = Global_Functions::GetText(280);
    request.text = text;
    request.style = platform::MsgStyle::Error;
    platform::Dialogs::Current().Ask(request);
}

// Cylinder, pressure and consumption columns of a tank: tank 1 has no digit.
QString TankColumn(const char* base, int tank) {
    return tank == 1 ? QString::fromLatin1(base) : QString::fromLatin1(base) + QString::number(tank);
}

// The low four bits are dropped by the division, so 32 to 47 count as free dives. Bit 0 among them
// tells sampled dives from typed ones in RunIfNeeded.
bool IsFreeDive(std::int64_t dataType) { return dataType / 16 == 2; }

// What the upgrade needs of a dive, read before anything is changed: revision is the old CUSTDATA5
// and decides whether the dive is converted.
struct Dive {
    std::int32_t id = 0;
    QVariant modelId;
    std::int64_t dataType = 0;
    int revision = 0;
};

// Moves the bottom time towards the longest sample time: a free dive to the exact
// second, any other dive by one minute. The duration compared is the stored one,
// minutes and seconds. Failing statements are passed over.
void FixMaxSampleTimes(db::Database& log, const Dive& dive) {
    try {
        const QVariant maxTime = log.Scalar("SELECT MAX(BTIME) FROM DIVEDETAILS WHERE DIVEID = ?", {dive.id});
        const QVariant btime = log.Scalar("SELECT BTIME FROM DIVEDATA WHERE DIVEID = ?", {dive.id});
        // MAX over no samples is null, so a dive without samples keeps its time, as does one
        // without a bottom time.
        if (maxTime.isNull() || btime.isNull()) return;
        const QVariant seconds = log.Scalar("SELECT CUSTDATA3 FROM DIVEDATA WHERE DIVEID = ?", {dive.id});
        const std::int64_t longest = maxTime.toLongLong();
        const std::int64_t minutes = btime.toLongLong();
        // BTIME is in minutes and CUSTDATA3 adds the seconds, empty counting as 0. With 30 and 20
        // the duration is 1820 s; a longest sample of 1900 s makes a free dive 31 min 40 s, while
        // another dive becomes 31 min and keeps its 20 s.
        const std::int64_t duration = 60 * minutes + seconds.toLongLong() % 60;
        if (longest <= duration) return;
        if (IsFreeDive(dive.dataType)) {
            log.Execute("UPDATE DIVEDATA SET BTIME = ?, CUSTDATA3 = ? WHERE DIVEID = ?",
                        {qint64(longest / 60), qint64(longest % 60), dive.id});
        } else {
            log.Execute("UPDATE DIVEDATA SET BTIME = ? WHERE DIVEID = ?", {qint64(minutes + 1), dive.id});
        }
    } catch (const std::exception&) {
    }
}

// The unit system of a dive's stored settings, 1 imperial or 0 metric: the dive's own
// settings row for the model that records them, else the older logs' unit table, else
// the default settings row.
std::uint8_t DiveUnitFlag(db::Database& log, const Dive& dive) {
    auto fromSettings = [&](std::int32_t settingsDive) -> std::uint8_t {
        auto rs = log.OpenRecordset("SELECT UNITS FROM DIVE_DC_SETTINGS WHERE DIVEID = ?",
                                    db::RecordsetType::Snapshot, {settingsDive});
        // A dive without a settings row counts as imperial.
        return rs->IsEOF() ? 1 : Global_Functions::InvertSettingFlag(rs->Field(0));
    };
    if (Global_Functions::GetEditionModelIndex(dive.modelId) >= 1) return fromSettings(dive.id);
    // This older table has no dive number in its query: its first row speaks for the whole log. A
    // DEPTH that is empty or 0 means metric, and a table without rows means imperial.
    if (DBUpdate::TableExists("UNITS_OF_MEASUREMENT", log)) {
        auto rs = log.OpenRecordset("SELECT DEPTH FROM UNITS_OF_MEASUREMENT", db::RecordsetType::Snapshot);
        if (rs->IsEOF()) return 1;
        const QVariant depth = rs->Field(0);
        return !depth.isNull() && depth.toDouble() != 0 ? 1 : 0;
    }
    // The default settings are stored under dive number -1.
    return fromSettings(-1);
}

// Surface air consumption of one tank in cubic feet per minute, in the formula of the
// dive's unit system. A zero term gives 0; an empty value gives 0 through the formula.
float TankAirConsumption(const QVariant& spsi, const QVariant& epsi, const QVariant& workingPsi,
                         const QVariant& size, std::int32_t seconds, const QVariant& avgDepth, bool imperial) {
    auto isZero = [](const QVariant& v) { return !v.isNull() && v.toDouble() == 0; };
    // The working pressure matters to the imperial formula alone; the metric call below passes 1
    // in its place, so a zero there must not force the result to 0.
    if ((imperial && isZero(workingPsi)) || isZero(size) || isZero(avgDepth) || seconds == 0) return 0;
    // Equal or rising pressure, say 500 to 500 psi, gives 0 instead of a zero or negative rate.
    // When either pressure is empty there is nothing to compare and the formula gets it as it is.
    if (!spsi.isNull() && !epsi.isNull() && spsi.toDouble() - epsi.toDouble() <= 0) return 0;
    const QVariant minutes = seconds / 60.0;
    if (imperial) return Global_Functions::AirConsumptionRate(spsi, epsi, workingPsi, size, minutes, avgDepth);
    // The stored values are in psi, cubic feet and feet whatever the dive's unit system, so they
    // are converted for the metric formula and its litres are converted back.
    const float litres = Global_Functions::AirConsumptionRateMetric(
        Global_Functions::PsiToBar(spsi), Global_Functions::PsiToBar(epsi), 1, Global_Functions::CuFtToLiters(size),
        minutes, Global_Functions::FeetToMeters(avgDepth));
    return Global_Functions::LitersToCuFt(QVariant(litres));
}

// Works out again what older releases stored for the dive (per-tank times, cylinders,
// average depths, air consumption) and marks it current. Errors reach the caller.
void ConvertLegacyUnits(db::Database& log, const Dive& dive) {
    const std::uint8_t unitFlag = DiveUnitFlag(log, dive);
    // Stays set for the rest of this conversion and is overwritten by the next legacy dive;
    // UnitFlagKeeper in RunIfNeeded restores the value from before the upgrade.
    Globals::UnitFlag = unitFlag;

    // Has to run before the row is read below, since it rewrites the BTIME1 to BTIME3 that are
    // picked up there.
    if (Global_Functions::GetEditionModelCode(dive.modelId) == 3) MDI_Module::UpdateTankBottomTimes(log, dive.id);

    auto row = log.OpenRecordset("SELECT BTIME, BTIME1, BTIME2, BTIME3, BTIME4 FROM DIVEDATA WHERE DIVEID = ?",
                                 db::RecordsetType::Snapshot, {dive.id});
    if (row->IsEOF()) throw db::DbError(db::DbError::NoCurrentRecord, "The dive is gone");
    QVariant btime = row->Field("BTIME");
    std::array<std::int32_t, 4> tankTimes{};
    // Field 0 is the whole dive's BTIME, so the tank times start at field 1. An empty time becomes
    // 0.
    for (int i = 0; i < 4; ++i) tankTimes[i] = row->Field(i + 1).toInt();
    row.reset();

    QStringList sets;
    QVariantList params;
    // The cap of 600 minutes comes before the tank time is derived from it. A single-tank dive of
    // 45 minutes gets 2700 s on tank 1; one of 700 minutes is stored as 600 and gets 32760 s, the
    // limit reached at 546 minutes.
    if (!btime.isNull() && btime.toDouble() > 600) {
        btime = 600;
        sets << "BTIME = ?";
        params << btime;
    }
    // A dive on one tank spent its whole bottom time on it (32760 s at most).
    if (tankTimes[1] == 0 && tankTimes[2] == 0 && tankTimes[3] == 0 && !btime.isNull() && btime.toDouble() > 0)
        tankTimes[0] = btime.toDouble() < 546 ? std::int32_t(btime.toDouble() * 60) : 32760;
    for (int tank = 1; tank <= 4; ++tank) {
        // Tank 1 does carry its digit here, unlike in TankColumn, because plain BTIME is the time
        // of the whole dive. These four columns also keep the SET list from being empty.
        sets << "BTIME" + QString::number(tank) + " = ?";
        params << tankTimes[tank - 1];
    }

    Global_Functions::LoadDiveCylinders(log, dive.id);
    for (int tank = 1; tank <= 4; ++tank) {
        // A tank with no cylinder loses its working pressure and size. The zero size is read back
        // further down and makes that tank's consumption 0.
        if (Globals::CurrentDiveCyl[tank - 1] != 0) continue;
        sets << TankColumn("WORKINGPSI", tank) + " = 0" << TankColumn("CYLINDERSIZE", tank) + " = 0";
    }
    // The dive number must be appended last: the values follow the order of the question marks,
    // and the zeros above are written into the text without one.
    params << dive.id;
    log.Execute("UPDATE DIVEDATA SET " + sets.join(", ") + " WHERE DIVEID = ?", params);

    // Needs the final tank times, and must come before the consumption is worked out, which reads
    // the AVGDEPTH1 to AVGDEPTH4 stored here.
    MDI_Module::UpdateAverageDepths(log, dive.id, tankTimes);

    std::array<float, 4> consumption{};
    // A free dive skips the calculation and has zeros stored for all four tanks.
    if (!IsFreeDive(dive.dataType)) {
        QStringList columns;
        for (int tank = 1; tank <= 4; ++tank) {
            // Five columns per tank in a fixed order, which the 5 * i offsets below rely on: tank
            // 2 is in fields 5 to 9. A column added here shifts them all.
            columns << TankColumn("SPSI", tank) << TankColumn("EPSI", tank) << TankColumn("WORKINGPSI", tank)
                    << TankColumn("CYLINDERSIZE", tank) << "AVGDEPTH" + QString::number(tank);
        }
        auto values = log.OpenRecordset("SELECT " + columns.join(", ") + " FROM DIVEDATA WHERE DIVEID = ?",
                                        db::RecordsetType::Snapshot, {dive.id});
        if (values->IsEOF()) throw db::DbError(db::DbError::NoCurrentRecord, "The dive is gone");
        for (int i = 0; i < 4; ++i) {
            consumption[i] = TankAirConsumption(values->Field(5 * i), values->Field(5 * i + 1),
                                                values->Field(5 * i + 2), values->Field(5 * i + 3), tankTimes[i],
                                                values->Field(5 * i + 4), unitFlag == 1);
        }
    }
    // The new revision is stored in the same statement as the rates, as the last step, so a dive
    // whose conversion threw earlier is not marked current.
    log.Execute(
        "UPDATE DIVEDATA SET AIRCONSUMP = ?, AIRCONSUMP2 = ?, AIRCONSUMP3 = ?, AIRCONSUMP4 = ?, CUSTDATA5 = ? "
        "WHERE DIVEID = ?",
        {double(consumption[0]), double(consumption[1]), double(consumption[2]), double(consumption[3]),
         kCurrentRevision, dive.id});
}

// Puts the unit flag back when the upgrade is done, however it ends.
class UnitFlagKeeper {
public:
    UnitFlagKeeper() : kept_(Globals::UnitFlag) {}
    ~UnitFlagKeeper() { Globals::UnitFlag = kept_; }

private:
    std::uint8_t kept_;
};

}  // namespace

namespace DataUpgrades {

bool RunIfNeeded(db::Database& log) {
    // A row with an empty CUSTDATA5 does not satisfy the comparison, so it neither starts an
    // upgrade nor is picked up by one.
    if (log.Scalar("SELECT 1 FROM DIVEDATA WHERE CUSTDATA5 < ? LIMIT 1", {kCurrentRevision}).isNull()) return false;

    UnitFlagKeeper unitFlag;
    db::Transaction transaction(log);

    std::vector<Dive> dives;
    {
        // Bit 0 of DATATYPE marks the dives handled one by one. The list is read in full and the
        // recordset closed before the loop starts updating the same table.
        auto rs = log.OpenRecordset(
            "SELECT DIVEID, MODELID, DATATYPE, CUSTDATA5 FROM DIVEDATA "
            "WHERE (DATATYPE & 1) = 1 AND CUSTDATA5 < ? AND DIVEID > 0 ORDER BY DIVEID",
            db::RecordsetType::Snapshot, {kCurrentRevision});
        for (; !rs->IsEOF(); rs->MoveNext()) {
            dives.push_back({rs->Field(0).toInt(), rs->Field(1), rs->Field(2).toLongLong(), rs->Field(3).toInt()});
        }
    }

    bool completed = true;
    for (const Dive& dive : dives) {
        const bool legacy = dive.revision < kLegacyRevision;
        log.BeginTrans();
        try {
            // Comes first because the conversion derives tank times from BTIME. It is inside the
            // dive's own transaction, so a failed conversion undoes it too.
            FixMaxSampleTimes(log, dive);
            if (legacy)
                ConvertLegacyUnits(log, dive);
            else
                log.Execute("UPDATE DIVEDATA SET CUSTDATA5 = ? WHERE DIVEID = ?", {kCurrentRevision, dive.id});
            log.CommitTrans();
        } catch (const std::exception&) {
            log.Rollback();
            // A failed conversion ends the loop: this dive and those after it keep their old
            // revision and are found again by the next run. A failure on a revision 9 dive is
            // passed over silently and the loop goes on.
            if (legacy) {
                ShowFailure(Global_Functions::GetText(299));
                completed = false;
                break;
            }
        }
    }

    // Dives typed by hand have no derived values to upgrade.
    try {
        // An empty DATATYPE counts as typed by hand. Unlike the query above, this one also takes
        // rows whose dive number is 0 or below.
        log.Execute("UPDATE DIVEDATA SET CUSTDATA5 = ? WHERE CUSTDATA5 < ? AND (IFNULL(DATATYPE, 0) & 1) = 0",
                    {kCurrentRevision, kCurrentRevision});
    } catch (const db::DbError&) {
    }
    // Legacy dives still waiting after a failure need this table in DiveUnitFlag, so it is dropped
    // only when the loop ran to its end.
    if (completed) {
        try {
            if (DBUpdate::TableExists("UNITS_OF_MEASUREMENT", log)) log.DropTable("UNITS_OF_MEASUREMENT");
        } catch (const db::DbError&) {
        }
    }
    // Reached after a failed dive as well, so that the dives converted before it are kept.
    transaction.Commit();
    // True says that an upgrade was run, not that every dive succeeded.
    return true;
}

}  // namespace DataUpgrades

namespace MDI_Module {

void UpdateAverageDepths(db::Database& log, std::int32_t diveId, const std::array<std::int32_t, 4>& tankTimes) {
    try {
        std::array<double, 4> sum{};
        std::array<int, 4> count{};
        double total = 0;
        int samples = 0;
        auto rs = log.OpenRecordset("SELECT DEPTH, TANKNO, SWITCHED FROM DIVEDETAILS WHERE DIVEID = ?",
                                    db::RecordsetType::Snapshot, {diveId});
        for (; !rs->IsEOF(); rs->MoveNext()) {
            const QVariant tankNo = rs->Field(1);
            // Checked before the switch rows are skipped, so a gas-switch row without a tank
            // number ends the work too. Nothing has been written by then, and the stored averages
            // stay.
            if (tankNo.isNull()) throw db::DbError(db::DbError::NoCurrentRecord, "A sample without tank number");
            const QVariant switched = rs->Field(2);
            const QVariant depth = rs->Field(0);
            // Gas-switch rows and samples without a depth say nothing about the depth.
            if (switched.isNull() || switched.toInt() != 0 || depth.isNull()) continue;
            // Tank number 0 stands for tank 1. Numbers outside 1 to 4 count towards the dive's
            // average but towards no tank's.
            const int tank = tankNo.toInt() == 0 ? 1 : tankNo.toInt();
            total += depth.toDouble();
            ++samples;
            if (tank >= 1 && tank <= 4) {
                sum[tank - 1] += depth.toDouble();
                ++count[tank - 1];
            }
        }
        rs.reset();

        const float diveAverage = samples > 0 ? float(total / samples) : 0.0f;
        // Written even when no sample counted, in which case the stored average becomes 0.
        log.Execute("UPDATE DIVEDATA SET AVGDEPTH = ? WHERE DIVEID = ?", {double(diveAverage), diveId});
        for (int i = 0; i < 4; ++i) {
            const float average = count[i] > 0 ? float(sum[i] / count[i]) : 0.0f;
            // A tank's average is stored only when it fits its time: both above zero, or both
            // zero. A tank with 600 s but no depth samples keeps the average it had.
            const bool agree = (tankTimes[i] > 0 && average > 0) || (tankTimes[i] == 0 && average == 0);
            if (!agree) continue;
            log.Execute(QStringLiteral("UPDATE DIVEDATA SET AVGDEPTH%1 = ? WHERE DIVEID = ?").arg(i + 1),
                        {double(average), diveId});
        }
    } catch (const std::exception&) {
        ShowFailure(Global_Functions::GetText(292));
    }
}

void UpdateTankBottomTimes(db::Database& log, std::int32_t diveId) {
    // Shown in the failure message to tell where it stopped: 1 while reading the samples, 2 to 4
    // while storing tank 1 to 3.
    int step = 1;
    try {
        auto rs = log.OpenRecordset("SELECT BTIME, TANKNO FROM DIVEDETAILS WHERE DIVEID = ? ORDER BY ORDNO",
                                    db::RecordsetType::Snapshot, {diveId});
        // Without samples the stored tank times are left as they are.
        if (rs->IsEOF()) return;

        // Times of every tank number met; only tanks 1 to 3 are stored.
        std::map<int, std::int64_t> closed, running;
        int inUse = 1;
        std::int64_t start = 0;
        const int rows = rs->RecordCount();
        for (int row = 0; !rs->IsEOF(); rs->MoveNext(), ++row) {
            const QVariant time = rs->Field(0);
            const QVariant tankNo = rs->Field(1);
            if (time.isNull()) throw db::DbError(db::DbError::NoCurrentRecord, "A sample without time");
            const std::int64_t s = time.toLongLong();
            if (!tankNo.isNull() && (tankNo.toInt() == 0 ? 1 : tankNo.toInt()) == inUse) {
                running[inUse] = closed[inUse] + (s - start);
                continue;
            }
            // The time up to the changing sample belongs to the tank being left; closing it lets a
            // later return to that tank add to it.
            running[inUse] = closed[inUse] + (s - start);
            closed[inUse] = running[inUse];
            // A sample without a tank number leaves no tank in use for the samples after it.
            if (tankNo.isNull()) {
                // Accepted on the last row alone, where it merely closes the tank in use.
                if (row + 1 < rows) throw db::DbError(db::DbError::NoCurrentRecord, "A sample without tank");
                break;
            }
            inUse = tankNo.toInt() == 0 ? 1 : tankNo.toInt();
            start = s;
        }
        rs.reset();

        for (int tank = 1; tank <= 3; ++tank) {
            step = tank + 1;
            // A tank that was never met has no entry in the map; the lookup makes one with 0, so
            // its column is set to 0.
            log.Execute(QStringLiteral("UPDATE DIVEDATA SET BTIME%1 = ? WHERE DIVEID = ?").arg(tank),
                        {qint64(std::int32_t(running[tank])), diveId});
        }
    } catch (const std::exception&) {
        ShowFailure(Global_Functions::GetText(301) + QStringLiteral("(%1).").arg(step));
    }
}

}  // namespace MDI_Module
