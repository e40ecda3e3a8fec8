#include "exchange/export_files.h"
#include "exchange/text_report.h"
#include "export_fixture.h"

#include <QDir>
#include <QFile>

namespace {

using namespace exporttest;

class TextReportTest : public ExportTest {
protected:
    QStringList Report(qint64 id, const QString& delimiter = QStringLiteral(",")) {
        exchange::ExportLines out;
        exchange::ExportDiveDetails(*log, id, delimiter, values, out);
        return Lines(out.Text());
    }
    // The profile rows: the lines after the heading row, without the closing blank.
    QStringList Rows(const QStringList& report) {
        const int title = static_cast<int>(report.indexOf(T(224)));
        EXPECT_GT(title, 0);
        return report.mid(title + 3, report.size() - title - 4);
    }
    exchange::ExportDiveValues values;
};

TEST_F(TextReportTest, DiveTypedByHandIsSummaryTankAndNote) {
    const qint64 id = Dive({{"LIFETIMEDIVENO", 7}, {"MODELID", 0}, {"MODELSERNO", 0}, {"DATATYPE", 0},
                            {"DIVEDATE", "2024/03/10"}, {"DIVETIME", "09:00"}, {"MDEPTH", 100}, {"BTIME", 45},
                            {"CUSTDATA3", 30}, {"SPSI", 3000}, {"EPSI", 500}, {"WORKINGPSI", 3000},
                            {"CYLINDERSIZE", 80}, {"AVGDEPTH", 40}, {"FO2", 32}, {"N1", 12}, {"N3", 0.257},
                            {"OTUD", 12.5}});
    QStringList expected = {
        T(375) + ": 7", T(453) + ": " + T(633), T(456) + ": 0", T(452) + ": 1", T(624) + ": 03/10/2024",
        T(625) + ": 09:00", T(212) + ": " + T(631), T(550) + ": 1:15", T(397) + ": 100 FT", T(667) + ": 45 min.",
        T(407) + ": 78 F", "",
        // One tank for a model outside the per-tank list; no cylinder chosen.
        T(171) + ": ", T(610) + ": ", T(536) + ": 3000 PSI", T(249) + ": 500 PSI",
        // 80 x 2500 x 33 / (3000 x 73 x 45) cubic feet a minute, single precision.
        T(632) + ": 0.6697108 CU FT/Min", "FO2: 32%",
        "N1: 12.", "N2: ", "N3: 0.26", "N4: ", "N5: ", "N6: ", "N7: ", "N8: ", "N9: ", "N10: ", "OTUD: 12.5", "OTUS: ",
        T(216) + ": ", T(203) + ": " + T(390), " ", "***" + T(209) + "***"};
    EXPECT_EQ(Report(id), expected);
}

TEST_F(TextReportTest, SummaryLinesByUnitAndMode) {
    struct Case {
        Columns dive;
        int units;              // recorded UNITS, -1 for no settings row
        int line;               // index in the report
        QString text;
    };
    const QString secs = " " + T(749);
    for (const Case& c : {
             // The dive's recorded metric units decide, whatever the window shows.
             Case{{{"MDEPTH", 100}}, 1, 8, T(397) + ": 30.5 M"},
             Case{{{"TEMP", 80}}, 1, 10, T(407) + ": 26.7 C"},
             Case{{{"MDEPTH", 0}}, 1, 8, T(397) + ": .0 M"},
             Case{{{"MDEPTH", 100}}, -1, 8, T(397) + ": 100 FT"},   // no settings row: imperial
             // A downloaded free dive counts seconds; the same typed by hand minutes.
             Case{{{"DATATYPE", 33}, {"BTIME", 2}, {"CUSTDATA3", 75}}, 0, 9, T(667) + ": 135" + secs},
             Case{{{"DATATYPE", 32}, {"BTIME", 2}, {"CUSTDATA3", 75}}, 0, 6, T(212) + ": " + T(323)},
             Case{{{"DATATYPE", 32}, {"BTIME", 2}, {"CUSTDATA3", 75}}, 0, 9, T(667) + ": 2 min."},
             Case{{{"DATATYPE", 33}, {"BTIME", 2}, {"CUSTDATA3", QVariant()}}, 0, 9, T(667) + ": " + secs},   // two blanks: the value is empty
             Case{{{"DATATYPE", 17}}, 0, 6, T(212) + ": " + T(330)},
             // Mode 3 has no mode line: the surface interval moves up.
             Case{{{"DATATYPE", 49}}, 0, 6, T(550) + ": 1:15"},
             Case{{{"DATATYPE", 8}}, 0, 6, T(212) + ": " + T(631)},
         }) {
        const qint64 id = Dive(c.dive);
        if (c.units >= 0) RecordUnits(*log, id, c.units);
        const QStringList r = Report(id);
        ASSERT_GT(r.size(), c.line);
        EXPECT_EQ(r[c.line], c.text);
    }
    // A model outside the recorded-units list follows the window's units; the date
    // always does.
    Globals::UnitFlag = 0;
    const QStringList r = Report(Dive({{"MODELID", 6782}, {"MDEPTH", 100}}));
    EXPECT_EQ(r[4], T(624) + ": 04/05/2024");
    EXPECT_EQ(r[8], T(397) + ": 30.5 M");
    // Data-type notes and the blank line after them.
    const QStringList downloaded = Report(Dive({{"DATATYPE", 3}}));
    EXPECT_TRUE(downloaded.contains(T(203) + ": " + T(454)));
    EXPECT_EQ(downloaded[downloaded.indexOf(T(203) + ": " + T(454)) + 1], " ");
}

TEST_F(TextReportTest, TankBlocksOfThePerTankModels) {
    log->Execute("INSERT INTO CYLINDER_SOURCES (DESCRIPTION, SIZE, WORKINGPSI, UNITS) VALUES ('12 l steel', 12, 232, 0)");
    const QVariant cyl = log->LastInsertId();
    const auto blocks = [&](int units, int model) {
        const qint64 id = Dive({{"MODELID", model}, {"TID1", 1234}, {"BTIME1", 30}, {"AVGDEPTH1", 40},
                                {"SPSI2", QVariant()}, {"FO2GAS3", 20}});
        RecordUnits(*log, id, units);
        log->Execute("INSERT INTO DIVE_CYLINDERS (DIVEID, CYL1, CYL2, CYL3) VALUES (?, ?, 0, 0)", {id, cyl});
        QStringList r = Report(id);
        return r.mid(12, r.indexOf("N1: ") - 12);
    };
    const QStringList metric = blocks(1, 6877);
    EXPECT_EQ(metric.mid(0, 10), QStringList({T(560) + " 1", "-------------------", T(171) + ": 12 L",
                                              T(610) + ": 232 BAR", T(628) + ": 1234", T(536) + ": 206.9 BAR",
                                              T(249) + ": 48.3 BAR", T(632) + ": 0 L/Min", "FO2: 21%", ""}));
    EXPECT_EQ(metric[15], T(536) + ": 0 BAR");    // empty start pressure of tank 2, converted
    EXPECT_EQ(metric[18], "FO2: 32%");
    EXPECT_EQ(metric[28], "FO2: " + T(627));      // tank 3's 20 %
    EXPECT_EQ(metric.size(), 30);                 // three blocks, each with its blank line
    const QStringList imperial = blocks(0, 6877);
    EXPECT_EQ(imperial[2], T(171) + ": 12 L");    // the definition keeps its own units
    EXPECT_EQ(imperial[5], T(536) + ": 3000 PSI");
    EXPECT_EQ(imperial[15], T(536) + ":  PSI");   // empty as stored: two blanks
    EXPECT_EQ(imperial.size(), 29);               // no blank after block 3
    EXPECT_EQ(blocks(0, 6870).size(), 20);        // blocks 1 and 2 only
    EXPECT_EQ(blocks(1, 6790).size(), 20);
    // Single tank, metric: the cylinder lines twice, first the definition, then the dive's own.
    Globals::UnitFlag = 0;
    const QStringList single = blocks(1, 6782);
    EXPECT_EQ(single, QStringList({T(171) + ": 12 L", T(610) + ": 232 BAR", T(536) + ": 206.9 BAR",
                                   T(249) + ": 48.3 BAR", T(171) + ": 0 L", T(610) + ": 0 BAR",
                                   T(632) + ": 0 L/Min", "FO2: 21%"}));
}

TEST_F(TextReportTest, ProfileCellsImperialMetricAndDelimiters) {
    const auto dive = [&](int units) {
        const qint64 id = Dive({{"FO2", 21}, {"FO2GAS2", 32}});
        RecordUnits(*log, id, units);
        AddSample(*log, id, 1, {{"BTIME", 3725}, {"DEPTH", 40}, {"FO2", 1}, {"SWITCHED", 0}, {"TLBG", 3}, {"O2BG", 2},
                                {"VARI", 35}, {"ATRM", 10}, {"TANKNO", 1}, {"NTIME", 754}, {"SDEPTH", 0},
                                {"TEMP", 78}, {"NEWSPSI", 2900}, {"LOSTLINK", 0}, {"VSTATUS", 0}});
        AddSample(*log, id, 2, {{"BTIME", 36000}, {"DEPTH", 66}, {"FO2", 32}, {"SWITCHED", 1}, {"O2BG", 0},
                                {"VARI", 4}, {"ATRM", 5}, {"TANKNO", 2}, {"NTIME", 120}, {"SDEPTH", 20},
                                {"TEMP", 77}, {"NEWSPSI", 2000}, {"LOSTLINK", 1}, {"VSTATUS", 2}});
        return id;
    };
    const qint64 imperial = dive(0);
    const QStringList r = Report(imperial);
    const int title = static_cast<int>(r.indexOf(T(224)));
    EXPECT_EQ(r[title - 1], QString(79, '-'));
    EXPECT_EQ(r[title + 1], QString(79, '-'));
    EXPECT_EQ(r[title + 2], QStringList({T(243), T(194) + "(FT)", T(423), T(447), T(123) + "(FPM)", T(245), T(629),
                                         T(177), T(545) + "(FT)", T(566) + "(F)", "PO2", T(560), T(470) + "(PSI)",
                                         T(379), T(218)})
                                .join(','));
    EXPECT_EQ(Rows(r), QStringList({
                           // 40 ft and a sixteenth; code 3 of the six bands; 10 + 2 x 256 minutes of
                           // air; no stop: NTIME is the no-decompression time; PO2 21 x 73 / 33 / 100.
                           "01:02:05,40.1,3,2,(21-25),08:42,12:34,0:00,0,78,0.46,1,2900," + T(380) + ",",
                           // A gas switch on tank 2, which is off: its gas still gives the PO2.
                           "10:00:00,66.,,0,(51-60)," + T(633) + ",0:00,02:00,20,77,0.96," + T(633) + "," +
                               T(633) + "," + T(633) + "," + T(144),
                       }));
    EXPECT_EQ(r.last(), " ");

    // Metric, semicolon, a comma decimal separator.
    {
        LocaleScope german(QLocale(QLocale::German, QLocale::Germany));
        // The program's language gives the decimal sign, not the desktop's.
        struct Language {
            std::int16_t was = Globals::UILanguageID;
            Language() { Globals::UILanguageID = 2; }
            ~Language() { Globals::UILanguageID = was; }
        } language;
        const QStringList m = Rows(Report(dive(1), ";"));
        EXPECT_EQ(m[0], "01:02:05;12,2;3;2;(6-7.5);08:42;12:34;0:00;0;25,6;0,46;1;200;" + T(380) + ";");
        EXPECT_EQ(m[1].section(';', 1, 1), "20,1");
        EXPECT_EQ(m[1].section(';', 8, 8), "6");   // 20 ft of stop is 6 whole metres
        EXPECT_EQ(m[1].section(';', 4, 4), "(15-18)");
        // With the comma as the delimiter too, decimals take a full stop so the cells stay apart.
        const QStringList c = Rows(Report(imperial, ","));
        EXPECT_EQ(c[0].split(',').size(), 15);
        EXPECT_EQ(c[0].section(',', 1, 1), "40.1");
        // The summary lines keep the language's decimal sign.
        EXPECT_TRUE(Report(Dive({{"OTUD", 12.5}})).contains("OTUD: 12,5"));
    }
    // Tab: every cell but the last followed by one tab.
    for (const QString& row : Rows(Report(imperial, "\t"))) EXPECT_EQ(row.count('\t'), 14) << row.toStdString();
}

TEST_F(TextReportTest, GaugeDivesAndModelsWithoutTankGas) {
    const qint64 gauge = Dive({{"DATATYPE", 17}});
    RecordUnits(*log, gauge, 0);
    AddSample(*log, gauge, 1, {{"BTIME", 60}, {"DEPTH", 99}, {"FO2", 0}, {"TLBG", 3}, {"O2BG", 2}, {"VARI", 0},
                               {"ATRM", 10}, {"TANKNO", 1}, {"NTIME", 754}, {"SDEPTH", 0}, {"TEMP", 78}});
    const QStringList g = Rows(Report(gauge)).first().split(',');
    ASSERT_EQ(g.size(), 15);
    for (int cell : {2, 3, 6, 7, 8}) EXPECT_EQ(g[cell], T(633)) << cell;
    EXPECT_EQ(g[10], " ");

    // Model 6782: air time as a range, no tank cells, the link by the receiver and tanks 1 to 3.
    Globals::UnitFlag = 1;
    const qint64 other = Dive({{"MODELID", 6782}, {"RECVON", -1}, {"TANK1ON", 0}, {"TANK4ON", -1}});
    AddSample(*log, other, 1, {{"BTIME", 60}, {"DEPTH", 99}, {"FO2", 0}, {"VARI", 4}, {"ATRM", 3}, {"TANKNO", 1},
                               {"NTIME", 754}, {"SDEPTH", 0}, {"TEMP", 78}, {"NEWSPSI", 2000}});
    const QStringList o = Rows(Report(other)).first().split(',');
    ASSERT_EQ(o.size(), 15);
    EXPECT_EQ(o[4], "");                 // four bands: code 4 has none
    EXPECT_EQ(o[5], "11 - 15");
    EXPECT_EQ(o[10], "0.84");            // 21 % at 99 ft
    EXPECT_EQ(o[11], T(633));
    EXPECT_EQ(o[12], T(633));
    EXPECT_EQ(o[13], T(633));

    // A recorded dive without samples ends with the heading row.
    const QStringList none = Report(Dive());
    EXPECT_EQ(none.last().split(',').size(), 15);
    EXPECT_EQ(none[none.size() - 2], QString(79, '-'));
}

TEST_F(TextReportTest, AscentRateBands) {
    struct Case {
        int scale, code, unit;
        QVariant depth;
        const char* text;
    };
    for (const Case& c : {
             Case{5, 0, 1, 60, "(0-10)"}, Case{5, 0, 1, 61, "(0-20)"}, Case{5, 5, 1, 61, ">60"},
             Case{5, 5, 0, 30, ">9"}, Case{5, 2, 0, 61, "(9-12)"}, Case{3, 1, 0, 61, "(6-15)"},
             Case{3, 2, 0, 61, "(15-18)"}, Case{3, 3, 1, 10, ">30"}, Case{3, 4, 1, 10, ""}, Case{0, 1, 1, QVariant(), "(11-25)"},
             Case{5, 6, 1, 10, ""}, Case{5, -1, 1, 10, ""},
         }) {
        EXPECT_EQ(exchange::To_VARI_Val(c.scale, c.code, c.unit, c.depth), QString::fromLatin1(c.text))
            << c.scale << "/" << c.code << "/" << c.unit << "/" << c.depth.toString().toStdString();
    }
    EXPECT_EQ(exchange::To_VARI_Val(5, QVariant(), 1, 10), "");
}

TEST_F(TextReportTest, FailingDiveLeavesNoFileAndOthersAreWritten) {
    // A sample without its time cannot be written.
    const qint64 bad = Dive();
    AddSample(*log, bad, 1, {{"DEPTH", 10}, {"FO2", 0}});
    const qint64 good = Dive();
    QTemporaryDir program;
    qputenv("TYDRA_PROGRAM_DIR", program.path().toUtf8());
    ASSERT_TRUE(exchange::MakeExportFolder(exchange::ExportFormat::Text));
    const QString badPath = exchange::ExportFolderPath(exchange::ExportFormat::Text) + "/bad.TXT";
    const QString goodPath = exchange::ExportFolderPath(exchange::ExportFormat::Text) + "/good.TXT";
    const QDateTime now(QDate(2024, 6, 1), QTime(12, 0));
    const exchange::ExportOutcome b =
        exchange::ExportOneDive(*log, exchange::ExportFormat::Text, bad, badPath, ",", now, values);
    EXPECT_FALSE(b.written);
    EXPECT_EQ(b.reasonText, 5701);
    EXPECT_FALSE(QFile::exists(badPath));
    const exchange::ExportOutcome g =
        exchange::ExportOneDive(*log, exchange::ExportFormat::Text, good, goodPath, ",", now, values);
    EXPECT_TRUE(g.written);
    QFile f(goodPath);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray bytes = f.readAll();
    EXPECT_TRUE(bytes.startsWith("LTD #: 1\r\n"));   // no byte-order mark, CR LF
    EXPECT_FALSE(bytes.contains("\n\n"));
    // Nothing but the file itself is left in the folder.
    EXPECT_EQ(QDir(exchange::ExportFolderPath(exchange::ExportFormat::Text)).entryList(QDir::Files),
              QStringList({"good.TXT"}));
    qunsetenv("TYDRA_PROGRAM_DIR");
}

TEST(ExportFileNames, NamesFromTheLogStayInTheExportFolder) {
    EXPECT_EQ(exchange::SafeNamePart("Ann/Lee"), "Ann_Lee");
    EXPECT_EQ(exchange::SafeNamePart("../../etc"), "______etc");
    EXPECT_EQ(exchange::SafeNamePart("a\\b:c*d?e\"f<g>h|i"), "a_b_c_d_e_f_g_h_i");
    EXPECT_EQ(exchange::SafeNamePart(QString("tab\there") + QChar(0) + "x\x7f"), "tab_here_x_");
    EXPECT_EQ(exchange::SafeNamePart("J.R. Diver"), "J.R. Diver");
    EXPECT_EQ(exchange::SafeNamePart("TQ03"), "TQ03");
    const QString name = exchange::ExportFileName(exchange::ExportFormat::DL7, "../x", 12, 2, "N/A", "7");
    EXPECT_TRUE(name.endsWith("/Export/ZXU/___x_12_2.N_A.7.ZXU")) << name.toStdString();
    EXPECT_TRUE(exchange::ExportFileName(exchange::ExportFormat::Text, "Ann", 3, 0, "TQ03", "4321")
                    .endsWith("/Export/TXT/Ann_3.TQ03.4321.TXT"));
}

}  // namespace
