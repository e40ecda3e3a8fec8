#pragma once
// The benchmark log: 5,000 dives with 400 profile samples each, in date order, one or
// two a day, from two dive computer models, written into a log of the current schema.
#include "platform/db.h"

#include <QDate>
#include <QString>
#include <QVariantList>

#include <cmath>
#include <numbers>

namespace benchlog {

constexpr int kDives = 5000;
constexpr int kSamplesPerDive = 400;

inline void AddModels(db::Database& d) {
    d.Execute("INSERT INTO DC_PROPERTIES (MODELID, MODELNAME, MANUFACTURING, MAXDEPTH, MAXVARI, MAXTLBG, MAXO2BG, "
              "MAXATRBG) VALUES (6877, 'TQ03', 'Quarvel', 330, 5, 8, 8, 0), (6782, 'TQ02', 'Quarvel', 250, 3, 6, 0, 0)");
    d.Execute("INSERT INTO DC_SETTINGS (DCID, DCSERIALNO, HOUR, UNITS, MAXDEPTH, FIRMWAREREV) "
              "VALUES (6782, 1001, 1, 1, 120, '2.10'), (6877, 2002, 0, 0, 100, '1.43')");
}

// Dives in date order, one or two a day, the first half from one dive computer and
// the second from the other; each with a profile that goes down and comes back up.
// A benchmark may ask for another number of dives or samples a dive.
inline void AddDives(db::Database& d, int dives = kDives, int samplesPerDive = kSamplesPerDive) {
    const int kDives = dives;
    const int kSamplesPerDive = samplesPerDive;
    const QString diveSql = QStringLiteral(
        "INSERT INTO DIVEDATA (LIFETIMEDIVENO, DIVENO, DIVEDATE, DIVETIME, MODELID, MODELSERNO, FIRMWAREREV, "
        "DATATYPE, GAUGEDIVE, SNAPSHOT, BTIME, STIME, MDEPTH, TDEPTH, AVGDEPTH, TEMP, MINIMUM, AIR, SURFACE, "
        "VISIBILITY, FO2, VARI, SPSI, EPSI, CYLINDERSIZE, WORKINGPSI, AIRCONSUMP, TANK1ON, TANK2ON, TANK3ON, "
        "TANK4ON, RECVON, SITEID, LOCID, GPS, RESORT, DIVEBOAT, OPERATOR, MEMO, HIGHLIGHTS, CURRENT, SURF, "
        "GEAR, SUIT, FINS, BELTWEIGHT, NEWDAY, CUSTDATA5) VALUES (?, ?, ?, ?, ?, ?, ?, 1, 0, 2, ?, ?, ?, ?, ?, ?, "
        "?, ?, ?, ?, ?, ?, ?, ?, 77.4, 3000, ?, -1, 0, 0, 0, 0, ?, ?, ?, ?, ?, ?, ?, ?, 'Mild', 'Calm', "
        "'Warm water set', '3 mm', 'Split fins', 4.5, ?, 10)");
    const QString sampleSql = QStringLiteral(
        "INSERT INTO DIVEDETAILS (DIVEID, ORDNO, BTIME, DEPTH, FO2, NTIME, SDEPTH, ATRM, TLBG, O2BG, VSTATUS, "
        "NEWSPSI, OLDEPSI, TANKNO, SWITCHED, LOSTLINK, VARI, TEMP) "
        "VALUES (?, ?, ?, ?, ?, ?, 0, ?, ?, 0, 0, ?, 0, 1, 0, 0, ?, ?)");
    const QDate first(2009, 3, 14);
    db::Transaction tx(d);
    for (int i = 0; i < kDives; ++i) {
        const bool second = i % 2 == 1;
        const int maxDepth = 40 + (i * 37) % 90;  // feet
        const int minutes = kSamplesPerDive / 4;  // a sample every 15 s
        const QVariantList dive = {
            i + 1, second ? 2 : 1, first.addDays(i / 2).toString("yyyy/MM/dd"),
            second ? QStringLiteral("14:20") : QStringLiteral("09:45"), i < kDives / 2 ? 6782 : 6877,
            i < kDives / 2 ? 1001 : 2002, i < kDives / 2 ? "2.10" : "1.43", minutes,
            second ? QStringLiteral("1:35") : QString(), maxDepth, maxDepth * 16, maxDepth * 0.55, 72 + i % 9,
            70 + i % 9, 84, 79, 60.0 + i % 40, 21 + (i % 4) * 3, 1 + i % 4, 3000, 700 + i % 500, 0.6 + (i % 30) * 0.01,
            1 + i % 120, 1 + i % 40, QStringLiteral("N 25 07.%1 W 80 17.%2").arg(i % 1000).arg((i * 7) % 1000),
            QStringLiteral("Resort %1").arg(i % 60), QStringLiteral("Boat %1").arg(i % 25),
            QStringLiteral("Operator %1").arg(i % 30),
            QStringLiteral("Dive %1: drift along the wall, turtles and a reef shark at the end.").arg(i + 1),
            QStringLiteral("Highlights of dive %1").arg(i + 1), second ? 0 : 1};
        d.Execute(diveSql, dive);
        const qint64 diveId = d.LastInsertId();
        for (int s = 1; s <= kSamplesPerDive; ++s) {
            const double phase = double(s) / kSamplesPerDive;
            const int depth = int(maxDepth * std::sin(std::numbers::pi * phase) * (phase < 0.9 ? 1.0 : 0.3));
            d.Execute(sampleSql, {diveId, s, s * 15, depth, depth * 16, 99 - s / 5, 120 - s / 4, s / 60, 3000 - s * 5,
                                  s % 7 == 0 ? 1 : 0, 74 - depth / 20});
        }
    }
    tx.Commit();
}

}  // namespace benchlog
