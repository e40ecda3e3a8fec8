#pragma once
// Seven dives of known values, with people, places, a dive type, recorded settings and
// tanks, written into a log of the current schema. The expectations of the tests are
// counted by hand from this table, never from the code under test.
//
// ltdn date        kind        depth ft+16ths  time      temp vis  notes
// 1    2024/03/10  by hand       100 + 1       45m 30s   78   60   air, buddy O'Brien, Red Sea, Blue Hole,
//                                                                  operator "Reef Divers", gear "Warm set",
//                                                                  SAC tank 1 1.2345678 (single precision)
// 2    2024/02/20  computer       95 + 0       50m  0s   70   40   nitrox 32, deco, buddy O'Brien, type Night,
//                                                                  operator "reef divers", RQ+ (NDL 1),
//                                                                  SAC 0.9 / tank 2 0.6, TQ03
// 3    2023/09/01  computer     (none)         (none)   (none)(none) gauge, FO2 21, TQ03, no settings row
// 4    2023/03/31  DL7 import     60           600m 75s  50   20
// 5    2024/06/25  free dive      30 + 8        0m 45s   80  (none) violation and deco
// 6    2024/07/02  by hand        20           30m       75   100
// 7    2023/02/28  by hand       100 + 1       40m       (none) (none)
#include "common/globals.h"
#include "logstore/schema.h"
#include "platform/db.h"

#include <QVariant>
#include <map>

namespace querytest {

// DIVEID by lifetime number.
using DiveIds = std::map<int, int>;

inline int InsertDive(db::Database& d, const std::map<QString, QVariant>& columns) {
    QStringList names, marks;
    QVariantList values;
    for (const auto& [name, value] : columns) {
        names << name;
        marks << QStringLiteral("?");
        values << value;
    }
    d.Execute(QStringLiteral("INSERT INTO DIVEDATA (%1) VALUES (%2)").arg(names.join(','), marks.join(',')), values);
    return static_cast<int>(d.LastInsertId());
}

inline DiveIds WriteFixtureDives(db::Database& d) {
    const QVariant null;
    const double sac1 = static_cast<double>(1.2345678f);
    DiveIds id;
    id[1] = InsertDive(d, {{"LIFETIMEDIVENO", 1}, {"DIVEDATE", "2024/03/10"}, {"DIVETIME", "09:00"}, {"DIVENO", 1},
                           {"MODELID", 0}, {"DATATYPE", 0}, {"GAUGEDIVE", 0}, {"FO2", 0}, {"FO2GAS2", 0},
                           {"FO2GAS3", 0}, {"FO2GAS4", 0}, {"MDEPTH", 100}, {"TDEPTH", 1}, {"BTIME", 45},
                           {"CUSTDATA3", 30}, {"TEMP", 78}, {"VISIBILITY", 60}, {"DECOMDIVE", 0}, {"VIOLATION", 0},
                           {"AIRCONSUMP", sac1}, {"SPSI", 3000}, {"EPSI", 500}, {"BTIME1", null},
                           {"OPERATOR", "Reef Divers"}, {"GEAR", "Warm set"}, {"LOCID", 1}, {"SITEID", 1}});
    id[2] = InsertDive(d, {{"LIFETIMEDIVENO", 2}, {"DIVEDATE", "2024/02/20"}, {"DIVETIME", "20:30"}, {"DIVENO", 4},
                           {"MODELID", 6877}, {"DATATYPE", 1}, {"GAUGEDIVE", 0}, {"FO2", 32}, {"FO2GAS2", 0},
                           {"FO2GAS3", 0}, {"FO2GAS4", 0}, {"MDEPTH", 95}, {"TDEPTH", 0}, {"BTIME", 50},
                           {"CUSTDATA3", 0}, {"TEMP", 70}, {"VISIBILITY", 40}, {"DECOMDIVE", 1}, {"VIOLATION", 0},
                           {"AIRCONSUMP", 0.9}, {"SPSI", 3000}, {"EPSI", 700}, {"BTIME1", 3000},
                           {"AIRCONSUMP2", 0.6}, {"SPSI2", 3000}, {"EPSI2", 1000}, {"BTIME2", 1800},
                           {"OPERATOR", "reef divers"}, {"GEAR", "NONE"}});
    id[3] = InsertDive(d, {{"LIFETIMEDIVENO", 3}, {"DIVEDATE", "2023/09/01"}, {"DIVETIME", "11:00"}, {"DIVENO", 2},
                           {"MODELID", 6877}, {"DATATYPE", 1}, {"GAUGEDIVE", -1}, {"FO2", 21}, {"FO2GAS2", 21},
                           {"FO2GAS3", 21}, {"FO2GAS4", 21}, {"DECOMDIVE", 0}, {"VIOLATION", 0}});
    id[4] = InsertDive(d, {{"LIFETIMEDIVENO", 4}, {"DIVEDATE", "2023/03/31"}, {"DIVETIME", "10:00"}, {"DIVENO", 1},
                           {"MODELID", 0}, {"DATATYPE", 8}, {"GAUGEDIVE", 0}, {"MDEPTH", 60}, {"TDEPTH", 0},
                           {"BTIME", 600}, {"CUSTDATA3", 75}, {"TEMP", 50}, {"VISIBILITY", 20}, {"DECOMDIVE", 0},
                           {"VIOLATION", 0}});
    id[5] = InsertDive(d, {{"LIFETIMEDIVENO", 5}, {"DIVEDATE", "2024/06/25"}, {"DIVETIME", "07:15"}, {"DIVENO", 1},
                           {"MODELID", 0}, {"DATATYPE", 33}, {"GAUGEDIVE", 0}, {"FO2", 0}, {"FO2GAS2", 0},
                           {"FO2GAS3", 0}, {"FO2GAS4", 0}, {"MDEPTH", 30}, {"TDEPTH", 8}, {"BTIME", 0},
                           {"CUSTDATA3", 45}, {"TEMP", 80}, {"DECOMDIVE", 1}, {"VIOLATION", 1}});
    id[6] = InsertDive(d, {{"LIFETIMEDIVENO", 6}, {"DIVEDATE", "2024/07/02"}, {"DIVETIME", "15:00"}, {"DIVENO", 1},
                           {"MODELID", 0}, {"DATATYPE", 0}, {"GAUGEDIVE", 0}, {"FO2", 0}, {"FO2GAS2", 0},
                           {"FO2GAS3", 0}, {"FO2GAS4", 0}, {"MDEPTH", 20}, {"TDEPTH", 0}, {"BTIME", 30},
                           {"TEMP", 75}, {"VISIBILITY", 100}, {"DECOMDIVE", 0}, {"VIOLATION", 0}});
    id[7] = InsertDive(d, {{"LIFETIMEDIVENO", 7}, {"DIVEDATE", "2023/02/28"}, {"DIVETIME", "08:00"}, {"DIVENO", 1},
                           {"MODELID", 0}, {"DATATYPE", 0}, {"GAUGEDIVE", 0}, {"FO2", 0}, {"FO2GAS2", 0},
                           {"FO2GAS3", 0}, {"FO2GAS4", 0}, {"MDEPTH", 100}, {"TDEPTH", 1}, {"BTIME", 40},
                           {"DECOMDIVE", 0}, {"VIOLATION", 0}});

    d.Execute("INSERT INTO DIVE_CYLINDERS (DIVEID, CYL1, CYL2, CYL3) VALUES (?, 1, 0, 0)", {id[1]});
    d.Execute("INSERT INTO DIVE_CYLINDERS (DIVEID, CYL1, CYL2, CYL3) VALUES (?, 1, 2, 0)", {id[2]});
    d.Execute("INSERT INTO DIVE_DC_SETTINGS (DIVEID, NDL) VALUES (?, 1)", {id[2]});
    d.Execute("INSERT INTO DIVE_DC_SETTINGS (DIVEID, NDL) VALUES (?, 0)", {id[5]});

    d.Execute("INSERT INTO USERINFO (NAME, USERTYPE) VALUES ('O''Brien', 4)");
    const qint64 buddy = d.LastInsertId();
    d.Execute("INSERT INTO USERINFO (NAME, USERTYPE) VALUES ('Skipper Sam', 2)");
    const qint64 captain = d.LastInsertId();
    d.Execute("INSERT INTO BUDDIES (DIVEID, BUDDYID) VALUES (?, ?)", {id[1], buddy});
    d.Execute("INSERT INTO BUDDIES (DIVEID, BUDDYID) VALUES (?, ?)", {id[2], buddy});
    d.Execute("INSERT INTO CAPTAIN (DIVEID, CAPID) VALUES (?, ?)", {id[4], captain});
    d.Execute("INSERT INTO DIVETYPEDATA (TYPEDATA) VALUES ('Night')");
    d.Execute("INSERT INTO DIVETYPES (DIVEID, TYPEID) VALUES (?, ?)", {id[2], d.LastInsertId()});
    d.Execute("INSERT INTO LOCATIONS (LOCATIONNAME) VALUES ('Red Sea')");
    d.Execute("UPDATE DIVEDATA SET LOCID = ? WHERE DIVEID = ?", {d.LastInsertId(), id[1]});
    d.Execute("INSERT INTO DIVESITES (DIVESITE) VALUES ('Blue Hole')");
    d.Execute("UPDATE DIVEDATA SET SITEID = ? WHERE DIVEID = ?", {d.LastInsertId(), id[1]});
    d.Execute("INSERT INTO GEARS (NAME) VALUES ('Warm set')");
    d.Execute("INSERT INTO GEARS (NAME) VALUES ('NONE')");
    return id;
}

}  // namespace querytest
