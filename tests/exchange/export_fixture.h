#pragma once
// A log of the current schema with the language texts, and helpers that write one
// dive, its recorded settings and its samples with exactly the columns a test names.
// Every expected value in the tests is worked out by hand from these rows.
#include "../mainwindow/window_fixture.h"
#include "common/texts.h"
#include "common/vb_runtime.h"
#include "exchange/export_state.h"

#include <QLocale>
#include <QStringList>
#include <map>
#include <vector>

inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

namespace exporttest {

using Columns = std::map<QString, QVariant>;

inline qint64 Insert(db::Database& d, const QString& table, const Columns& columns) {
    QStringList names, marks;
    QVariantList values;
    for (const auto& [name, value] : columns) {
        names << name;
        marks << QStringLiteral("?");
        values << value;
    }
    d.Execute(QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)").arg(table, names.join(','), marks.join(',')), values);
    return d.LastInsertId();
}

// A recorded dive of model 6877 at 10:00 on 2024/05/04, 60 ft, 40 minutes, 78 F, air;
// the test's columns replace or add to these.
inline Columns RecordedDive(const Columns& changes = {}) {
    Columns c = {{"LIFETIMEDIVENO", 1}, {"DIVENO", 1},       {"DIVEDATE", "2024/05/04"}, {"DIVETIME", "10:00"},
                 {"MODELID", 6877},     {"MODELSERNO", 4321}, {"DATATYPE", 1},           {"SNAPSHOT", 1},
                 {"STIME", "1:15"},     {"MDEPTH", 60},       {"TDEPTH", 0},             {"BTIME", 40},
                 {"CUSTDATA3", 0},      {"TEMP", 78},         {"FO2", 21},               {"FO2GAS2", 32},
                 {"FO2GAS3", 21},       {"FO2GAS4", 21},      {"SPSI", 3000},            {"EPSI", 700},
                 {"TANK1ON", -1},       {"TANK2ON", 0},       {"TANK3ON", 0},            {"TANK4ON", 0},
                 {"RECVON", -1}};
    for (const auto& [k, v] : changes) c[k] = v;
    return c;
}

// The dive's recorded settings: UNITS 1 metric, 0 imperial.
inline void RecordUnits(db::Database& d, qint64 diveId, int units) {
    d.Execute("INSERT INTO DIVE_DC_SETTINGS (DIVEID, UNITS, HOUR) VALUES (?, ?, 1)", {diveId, units});
}

// A sample with ORDNO order; the columns not named are empty.
inline void AddSample(db::Database& d, qint64 diveId, int ordno, const Columns& columns) {
    Columns c = columns;
    c["DIVEID"] = diveId;
    c["ORDNO"] = ordno;
    Insert(d, "DIVEDETAILS", c);
}

// Samples given as rows of the fields the DL7 writer reads, in its order (BTIME, DEPTH,
// FO2, SWITCHED, TANKNO, VARI, VSTATUS, SDEPTH, TEMP, NEWSPSI), ORDNO counting from 1.
inline void AddDl7Samples(db::Database& d, qint64 diveId, const std::vector<std::vector<QVariant>>& rows) {
    static const char* const fields[] = {"BTIME", "DEPTH", "FO2", "SWITCHED", "TANKNO", "VARI", "VSTATUS", "SDEPTH",
                                         "TEMP", "NEWSPSI"};
    for (size_t i = 0; i < rows.size(); ++i) {
        Columns c;
        for (size_t k = 0; k < rows[i].size(); ++k) c[fields[k]] = rows[i][k];
        AddSample(d, diveId, int(i) + 1, c);
    }
}

// Samples whose fields round, wrap, go missing or are held as bytes, in the fields'
// order of AddDl7Samples.
inline std::vector<std::vector<QVariant>> AwkwardDl7Samples() {
    const QVariant none;
    return {
        {0, 0, 0, 0, 1, 0, 0, none, 0, 3000.5},
        {1, 3, 8, none, none, 5, 3, 0, 79.5, 2999.4},
        {30, 33.3, 15, 0, 2, 21, none, 10.5, 80.5, QByteArray("1500")},
        {45, 66, 0, 1, 3, none, 2, QByteArray("12"), 0, 0},
        {89.5, -3, -16, -1, 4, 4, 0, 9.99, 33, none},
        {3599, 0.5, 1, none, 9, 16, 1, 0.005, 77.5, 0.5},
        {86399, 130, 2, 0, 1, 37, 6, 1e-3, 1, 12345.67},
        {90000, 2.5, 24, 0, 2, 0, 0, 45.5, 0, 14.5},
    };
}

// Lines of a text without their CR LF; the text must end with one.
inline QStringList Lines(const QString& text) {
    QStringList lines = text.split(QStringLiteral("\r\n"));
    EXPECT_TRUE(lines.last().isEmpty()) << "the last line lacks its CR LF";
    lines.removeLast();
    return lines;
}

inline QString T(int n) { return Global_Functions::GetText(n); }

// Regional settings for the life of a test.
class LocaleScope {
public:
    explicit LocaleScope(const QLocale& l) : previous_(QLocale()) { QLocale::setDefault(l); }
    ~LocaleScope() { QLocale::setDefault(previous_); }

private:
    QLocale previous_;
};

class ExportTest : public WindowTest {
protected:
    void SetUp() override {
        WindowTest::SetUp();
        MakeLog();
        exchange::DL7ExportSeqNo = 0;
    }
    // Numbers in the expectations carry a full stop unless a test sets other regional
    // settings.
    LocaleScope plain{QLocale::c()};
    qint64 Dive(const Columns& changes = {}) { return Insert(*log, "DIVEDATA", RecordedDive(changes)); }
};

}  // namespace exporttest
