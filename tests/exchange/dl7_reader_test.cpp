#include "exchange/dl7_reader.h"

#include "common/globals.h"
#include "common/texts.h"

#include "logstore/schema.h"
#include "platform/db.h"
#include "support/scripted_dialogs.h"

#include <QDate>
#include <QFile>
#include <QTemporaryDir>
#include <functional>
#include <gtest/gtest.h>

namespace {

using exchange::Dl7File;
using exchange::ParseDl7;

// A DL7 file of the given lines, each ended by eol.
QByteArray File(const QStringList& lines, const char* eol = "\r\n") {
    QByteArray out;
    for (const QString& l : lines) out += l.toLatin1() + eol;
    return out;
}

// A trailer: a dive ends with it, else the file is one cut short.
const QString kZdt = "ZDT|1|1|0|x|";
const QString kFsh = "FSH|^~<>{}|Tydra102^^|ZXU|20240601120000|";
QString Zrh(const QString& id = "QVNDM", const QString& units = "FSWG|ThFt|F|PSIA|CF") {
    return "ZRH|^~<>{}|" + id + "|12345|" + units + "|";
}
QString Zdh(const QString& when = "200912311230", const QString& code = "Q2S", int diveNo = 1) {
    return "ZDH|1|" + QString::number(diveNo) + "|I|" + code + "|" + when + "|||";
}

// One dive in feet and psi with a gas switch.
QStringList OneDive(const QString& when = "200912311230", int diveNo = 1) {
    return {kFsh, Zrh(), "ZAR{Quarvel Computer Interface Version 2.0.4 DL7 Level 1 Export File}", Zdh(when, "Q2S", diveNo),
            "ZDP{", "|0|0|2.32|", "|5.00|33||||||78||3000|", "|12.00|66|2.50|||T|10.0|76||2500|", "ZDP}",
            "ZDT|1|1|66|200912311242|76|500|"};
}

TEST(Dl7Parse, ReadsADiveWithItsSamplesTanksAndTrailer) {
    const Dl7File f = ParseDl7(File(OneDive()));
    ASSERT_FALSE(f.refused) << f.reasonText;
    ASSERT_EQ(f.dives.size(), 1u);
    const auto& d = f.dives[0];
    EXPECT_EQ(d.date, "2009/12/31");
    EXPECT_EQ(d.time, "12:30");
    EXPECT_EQ(d.serial, 12345);
    EXPECT_TRUE(d.feet);
    EXPECT_DOUBLE_EQ(d.n1, 2);
    // The start line names the first gas and is no sample.
    ASSERT_EQ(d.samples.size(), 2u);
    EXPECT_FALSE(d.samples[0].switched);
    EXPECT_EQ(d.samples[0].ordno, 1);
    EXPECT_EQ(d.samples[0].newSpsi, 3000);
    EXPECT_EQ(d.samples[0].temp, 78);
    EXPECT_FLOAT_EQ(d.samples[0].btime, 300);
    EXPECT_TRUE(d.samples[1].switched);
    EXPECT_EQ(d.samples[1].tankNo, 2);
    EXPECT_EQ(*d.samples[1].vstatus, 255);
    EXPECT_FLOAT_EQ(*d.samples[1].sdepth, 10);
    EXPECT_EQ(d.samples[1].ordno, 2);
    ASSERT_TRUE(d.trailer);
    const auto& t = *d.trailer;
    EXPECT_EQ(*t.fo2[0], 32);
    EXPECT_EQ(*t.fo2[1], 50);
    EXPECT_FALSE(t.fo2[2]);
    EXPECT_EQ(t.tankTime[0], 300);
    EXPECT_EQ(t.tankTime[1], 420);
    EXPECT_EQ(t.btime, 12);
    EXPECT_EQ(*t.temp, 76);
    EXPECT_FLOAT_EQ(t.avgDepth, 49.5);  // (33 + 66) / 2
    EXPECT_FLOAT_EQ(t.startPressure[0], 3000);
    EXPECT_FLOAT_EQ(t.startPressure[1], 2500);
    EXPECT_FLOAT_EQ(t.endPressure[1], 2500);
}

TEST(Dl7Parse, LineEndsCrCrLfAndLoneLfReadAlike) {
    for (const char* eol : {"\r\n", "\r", "\n"}) {
        const Dl7File f = ParseDl7(File(OneDive(), eol));
        ASSERT_FALSE(f.refused) << eol;
        ASSERT_EQ(f.dives.size(), 1u);
        EXPECT_EQ(f.dives[0].samples.size(), 2u);
        EXPECT_TRUE(f.dives[0].trailer);
    }
}

TEST(Dl7Parse, UnitSetsConvertIntoFeetPsiAndFahrenheit) {
    struct Case {
        QString units;
        QString sample;  // depth in field 2, temperature in 8, pressure in 10
        float depth;
        int temp;
        int pressure;
    };
    const Case cases[] = {
        {"MSWG|ThM|C|bar|L", "|1.00|30||||||25||200|", 98.43f, 77, 2900},   // 98.425 ft, rounded
        {"FSWG|ThFt|F|PSIA|CF", "|1.00|30||||||79.8||3004.9|", 30, 80, 3005},   // rounded, not cut
        {"mfwg|ThM|k|Ata|L", "|1.00|10||||||298||100|", 32.81f, 77, 1470},
        {"FFWG|ThFt|F|KPA|CF", "|1.00|10||||||60||20000|", 10, 60, 2900},
    };
    for (const Case& c : cases) {
        const Dl7File f = ParseDl7(File({Zrh("QVNDM", c.units), Zdh(), "ZDP{", c.sample, "ZDP}", kZdt}));
        ASSERT_FALSE(f.refused) << c.units.toStdString() << f.reasonText;
        const auto& s = f.dives.at(0).samples.at(0);
        EXPECT_NEAR(s.depth, c.depth, 0.01) << c.units.toStdString();
        EXPECT_EQ(s.temp, c.temp) << c.units.toStdString();
        EXPECT_EQ(s.newSpsi, c.pressure) << c.units.toStdString();
    }
}

TEST(Dl7Parse, GasCodesAndSamplingCodes) {
    const std::pair<double, int> gases[] = {{1, 0}, {0.5, 0}, {2.21, 21}, {2.32, 32}, {2.1, 100}, {2, 100}, {3, 100}, {9, 100}};
    for (auto [g, p] : gases) EXPECT_EQ(exchange::GasPercentOfCode(g), p) << g;
    for (const char* ok : {"Q36000S", "Q600M", "Q10H", "q5S", "D2f", "D.5m", "60S", ""})
        EXPECT_TRUE(exchange::InSampleRange(ok)) << ok;
    for (const char* bad : {"Q36001S", "Q601M", "Q11H", "Q5s", "Q5X", "Q"}) EXPECT_FALSE(exchange::InSampleRange(bad)) << bad;
}

TEST(Dl7Parse, TemperatureZeroKeepsTheCarriedValueAndFlagsReadEitherCase) {
    const Dl7File f = ParseDl7(File({Zrh(), Zdh(), "ZDP{", "|0|0|||", "|1.00|10|||t|||70|", "|2.00|10|||T|||0|", "ZDP}", kZdt}));
    ASSERT_FALSE(f.refused);
    const auto& s = f.dives[0].samples;
    EXPECT_FALSE(s[0].temp);   // none before the first reading
    EXPECT_EQ(s[1].temp, 70);
    EXPECT_EQ(s[2].temp, 70);
    EXPECT_EQ(*s[1].vari, 15);
    EXPECT_EQ(*s[1].vstatus, 0);
    EXPECT_EQ(*s[2].vari, 15);
    EXPECT_TRUE(s[0].vari.has_value());
}

TEST(Dl7Parse, FirstGasNamedMidDiveKeepsTankOneTime) {
    // No gas at the surface: the first gas code comes on tank 1 itself.
    const Dl7File f = ParseDl7(File({Zrh(), Zdh(), "ZDP{", "|1.00|10|", "|2.00|20|2.32|", "|5.00|20|", "ZDP}", "ZDT|1|1|20|x|70|"}));
    ASSERT_FALSE(f.refused);
    const auto& t = *f.dives[0].trailer;
    EXPECT_EQ(t.tankTime[0], 300);
    EXPECT_EQ(*t.fo2[0], 32);
    EXPECT_FALSE(f.dives[0].samples[1].switched);
}

TEST(Dl7Parse, RefusesBadLinesAndStopsThere) {
    struct Case {
        const char* name;
        QStringList lines;
        int line;
        bool sampling = false;
    };
    const Case cases[] = {
        {"start of 11 characters", {Zrh(), Zdh("20091231123")}, 2},
        {"no such date", {Zrh(), Zdh("200902301230")}, 2},
        {"sample beyond 600 minutes", {Zrh(), Zdh(), "ZDP{", "|600.00|10|", "|600.01|10|"}, 5},
        {"fifth gas", {Zrh(), Zdh(), "ZDP{", "|0|0|1|", "|1|10|2.32|", "|2|10|2.40|", "|3|10|2.50|", "|4|10|2.60|"}, 8},
        {"trailer before any dive", {Zrh(), "ZDT|1|1|66|x|"}, 2},
        {"unknown temperature unit", {Zrh("QVNDM", "FSWG|ThFt|X|PSIA|CF")}, 1},
        {"empty pressure unit", {Zrh("QVNDM", "FSWG|ThFt|F||CF")}, 1},
        {"short device header", {"ZRH|^~<>{}|QVNDM|1|FSWG|ThFt|"}, 1},
        {"sampling out of range", {Zrh(), Zdh("200912311230", "Q601M")}, 2, true},
        {"huge serial", {Zrh().replace("12345", "99999999999")}, 1},
        {"huge depth", {Zrh(), Zdh(), "ZDP{", "|1|1e30|"}, 4},
    };
    for (const Case& c : cases) {
        const Dl7File f = ParseDl7(File(c.lines));
        EXPECT_TRUE(f.refused) << c.name;
        EXPECT_EQ(f.refusedLine, c.line) << c.name;
        EXPECT_EQ(f.samplingRefused, c.sampling) << c.name;
    }
    // A device header refused for its units has been mapped already.
    EXPECT_EQ(ParseDl7(File({Zrh("ABC", "FSWG|ThFt|X|PSIA|CF")})).mapped.size(), 1u);
    EXPECT_TRUE(ParseDl7(QByteArray("ZRH|\0|x", 8)).refused);
}

// Twelve digits that are no day of the calendar or no time of the clock are named as
// such, not as a start of the wrong length.
TEST(Dl7Parse, ADateOrTimeThatDoesNotExistIsNamed) {
    struct Case {
        const char* when;
        int reason;
        const char* value;
    };
    for (const Case& c : {Case{"200902291230", 6501, "2009/02/29"}, Case{"201013011230", 6501, "2010/13/01"},
                          Case{"200912312460", 6502, "24:60"}, Case{"2009123112", 5770, ""},
                          Case{"2009-12-3112", 5770, ""}}) {
        const Dl7File f = ParseDl7(File({Zrh(), Zdh(c.when)}));
        EXPECT_TRUE(f.refused) << c.when;
        EXPECT_EQ(f.reasonText, c.reason) << c.when;
        EXPECT_EQ(f.reasonValue, QString::fromLatin1(c.value)) << c.when;
    }
    EXPECT_FALSE(ParseDl7(File({Zrh(), Zdh("200802291230"), kZdt})).refused);   // a leap day
}

// The trailer's end gives the bottom time where the profile gives none, and where the
// last sample falls short of it by less than a minute; its pressure used gives tank 1's
// end pressure; the tanks breathed from are on.
TEST(Dl7Parse, TrailerEndTimePressureUsedAndTanksOn) {
    struct Case {
        const char* name;
        QString start;
        QStringList samples;   // after a surface line and one at 0.5 minutes with 3080 psi
        QString trailer;
        int btime;
        float endPressure;
    };
    const QString noon = "200912311230";
    const QStringList none = {"none"};
    const Case cases[] = {
        {"no samples", noon, none, "ZDT|1|1|66|200912311255|76|", 25, 0},
        {"no samples, past midnight written on the start date", "200912312350", none, "ZDT|1|1|66|200912310010|76|",
         20, 0},
        {"no samples, past midnight on the next date", "200912312350", none, "ZDT|1|1|66|201001010010|76|", 20, 0},
        {"no samples, an end more than ten hours on", noon, none, "ZDT|1|1|66|200912312331|76|", 0, 0},
        {"no samples, an end before the start", noon, none, "ZDT|1|1|66|200912301255|76|", 0, 0},
        {"no samples, no end", noon, none, "ZDT|1|1|66|x|76|", 0, 0},
        {"last sample 24:45, end 25", noon, {"|24.75|10||||||||2080|"}, "ZDT|1|1|66|200912311255|76|2000|", 25, 1080},
        // A dive computer may count the dive on after its last sample: the end holds.
        {"end far after the last sample", noon, {"|12.00|10||||||||2080|"}, "ZDT|1|1|66|200912311255|76|", 25, 2080},
        {"end before the last sample", noon, {"|30.00|10|"}, "ZDT|1|1|66|200912311255|76|", 30, 3080},
        {"pressure used beyond the start", noon, {"|5.00|10|"}, "ZDT|1|1|66|200912311235|76|4000|", 5, 3080},
    };
    for (const Case& c : cases) {
        QStringList lines = {Zrh(), Zdh(c.start), "ZDP{"};
        const bool profile = c.samples != none;
        if (profile) lines << "|0|0|1|" << "|0.50|10||||||||3080|" << c.samples;
        lines << "ZDP}" << c.trailer;
        const Dl7File f = ParseDl7(File(lines));
        ASSERT_FALSE(f.refused) << c.name << " " << f.reasonText;
        const auto& t = *f.dives.at(0).trailer;
        EXPECT_EQ(t.btime, c.btime) << c.name;
        EXPECT_FLOAT_EQ(t.endPressure[0], c.endPressure) << c.name;
        EXPECT_EQ(t.tankOn[0], profile) << c.name;
        EXPECT_FALSE(t.tankOn[1]) << c.name;
    }
    // A gas switch puts the second tank on too.
    const Dl7File two = ParseDl7(File({Zrh(), Zdh(), "ZDP{", "|0|0|1|", "|1|10|2.50|", "ZDP}", "ZDT|1|1|10|x|70|"}));
    EXPECT_TRUE(two.dives.at(0).trailer->tankOn[0]);
    EXPECT_TRUE(two.dives.at(0).trailer->tankOn[1]);
    EXPECT_FALSE(two.dives.at(0).trailer->tankOn[2]);
}

// A byte-order mark before the first line is passed over, so a file that begins with
// its device header keeps it.
TEST(Dl7Parse, AByteOrderMarkBeforeTheFirstLineIsPassedOver) {
    const Dl7File f = ParseDl7("\xEF\xBB\xBF" + File({Zrh(), Zdh(), "ZDP{", "|1|10|", "ZDP}", kZdt}));
    ASSERT_FALSE(f.refused);
    ASSERT_EQ(f.devices.size(), 1u);
    EXPECT_EQ(f.devices[0].identifier, "QVNDM");
    EXPECT_EQ(f.dives.at(0).serial, 12345);
}

// Numbers read from a file: one beyond what its column holds refuses its line (with
// that line's number), never becomes 0; large values that the format allows are read.
TEST(Dl7Parse, NumbersOutOfRangeRefuseTheirLineAndLargeOnesThatFitAreRead) {
    const QString nines(400, '9');
    struct Bad {
        const char* name;
        QStringList lines;
        int line;
        int reason;
    };
    const Bad bad[] = {
        {"sample time of 400 nines", {Zrh(), Zdh(), "ZDP{", "|0|0|", "|" + nines + "|10|"}, 5, 5769},
        {"depth of 400 nines", {Zrh(), Zdh(), "ZDP{", "|1|" + nines + "|"}, 4, 5769},
        {"pressure beyond a double", {Zrh(), Zdh(), "ZDP{", "|1|10||||||||1e400|"}, 4, 5769},
        {"pressure beyond its column", {Zrh(), Zdh(), "ZDP{", "|1|10||||||||40000|"}, 4, 6765},
        {"serial beyond 32 bits", {Zrh().replace("12345", "2147483648")}, 1, 5769},
        {"dive number beyond a double", {Zrh(), "ZDH|1|" + nines + "|I|Q2S|200912311230|80||"}, 2, 5769},
        {"temperature beyond the carried range", {Zrh(), Zdh(), "ZDP{", "|1|10||||||300|"}, 4, 6764},
        {"gas code beyond a double", {Zrh(), Zdh(), "ZDP{", "|1|10|" + nines + "|"}, 4, 5769},
    };
    for (const Bad& c : bad) {
        const Dl7File f = ParseDl7(File(c.lines));
        EXPECT_TRUE(f.refused) << c.name;
        EXPECT_EQ(f.refusedLine, c.line) << c.name;
        EXPECT_EQ(f.reasonText, c.reason) << c.name;
    }
    // An eight- and a ten-digit serial and a gas code of 1e20 are read as they are.
    for (const char* serial : {"12345678", "2147483647"}) {
        const Dl7File f = ParseDl7(File({Zrh().replace("12345", serial), Zdh(), "ZDP{", "|0|0|1e20|", "ZDP}", kZdt}));
        ASSERT_FALSE(f.refused) << serial << " " << f.reasonText;
        EXPECT_EQ(f.dives[0].serial, QByteArray(serial).toLongLong());
    }
    const Dl7File gas = ParseDl7(File({Zrh(), Zdh(), "ZDP{", "|0|0|1e20|", "|1|10|1e20|", "ZDP}", "ZDT|1|1|10|x|70|"}));
    ASSERT_FALSE(gas.refused);
    EXPECT_EQ(*gas.dives[0].trailer->fo2[0], 100);
    EXPECT_EQ(*gas.dives[0].trailer->fo2[1], 100);
}

TEST(Dl7Parse, CelsiusAtAndBelowZeroIsStoredAfterItsConversion) {
    const QString celsius = "MSWG|ThM|C|bar|L";
    const Dl7File f = ParseDl7(File({Zrh("QVNDM", celsius), Zdh(), "ZDP{", "|0|0||||||4|", "|1|5||||||0|",
                                     "|2|5||||||-1|", "|3|5||||||-1.5|", "|4|5||||||-20|", "ZDP}", "ZDT|1|1|5|x|-1|"}));
    ASSERT_FALSE(f.refused) << f.reasonText;
    const auto& s = f.dives[0].samples;
    ASSERT_EQ(s.size(), 5u);
    EXPECT_EQ(s[0].temp, 39);  // 4 C
    EXPECT_EQ(s[1].temp, 32);  // 0 C
    EXPECT_EQ(s[2].temp, 30);  // -1 C
    EXPECT_EQ(s[3].temp, 29);  // -1.5 C
    EXPECT_EQ(s[4].temp, 29);  // -20 C is -4 F, not above 0 F: the row carries the one before
    EXPECT_EQ(*f.dives[0].trailer->temp, 30);
}

// Dive software writes model names of any ordinary length, or none: each is read whole;
// only a name beyond any model name is refused, before anyone is asked to name it.
TEST(Dl7Parse, DeviceNamesOfAnyOrdinaryLengthOrNoneAreRead) {
    struct Case {
        QString id;
        int reason;  // 0: read
    };
    const QString maxName(exchange::kMaxDl7DeviceChars, 'x');
    const Case cases[] = {{"", 0},        {"   ", 0},          {"ABCDEFG", 0},
                          {maxName, 0},   {maxName + "y", 6500}, {QString(1000000, 'x'), 6500},
                          {"ABCDEF", 0},  {"Reef Instruments Delta 2000 Pro", 0}};
    for (const Case& c : cases) {
        const Dl7File f = ParseDl7(File({kFsh, Zrh(c.id), Zdh(), "ZDP{", "|1|10|", "ZDP}", kZdt}));
        EXPECT_EQ(f.refused, c.reason != 0) << c.id.size();
        EXPECT_EQ(f.reasonText, c.reason) << c.id.size();
        // A refused id is never handed on to be named and stored.
        ASSERT_EQ(f.mapped.size(), c.reason ? 0u : 1u) << c.id.size();
        if (c.reason) {
            EXPECT_EQ(f.refusedLine, 2);
        } else {
            EXPECT_EQ(f.devices[0].identifier, c.id);
        }
    }
    // A name in UTF-8 is read as UTF-8, one in the 8-bit code page as that.
    QByteArray utf8 = File({Zrh("X"), Zdh()});
    utf8.replace("|X|", "|\xC3\x84QUA|");
    EXPECT_EQ(ParseDl7(utf8).devices.at(0).identifier, QString::fromUtf8("\xC3\x84QUA"));
    QByteArray latin1 = File({Zrh("X"), Zdh()});
    latin1.replace("|X|", "|\xC4QUA|");
    EXPECT_EQ(ParseDl7(latin1).devices.at(0).identifier, QString::fromUtf8("\xC3\x84QUA"));
}

TEST(Dl7Parse, ANulByteIsJustACharacterOfItsLine) {
    QByteArray bytes = File(OneDive());
    bytes.replace("ZAR{Quarvel", QByteArray("ZAR{Qu\0rvel", 11));
    bytes.replace("|5.00|33||||||78||3000|", QByteArray("|5.00|33||\0||||78||3000|", 24));
    ASSERT_TRUE(bytes.contains('\0'));
    const Dl7File f = ParseDl7(bytes);
    ASSERT_FALSE(f.refused) << f.refusedLine << " " << f.reasonText;
    ASSERT_EQ(f.dives.size(), 1u);
    EXPECT_EQ(f.dives[0].samples.size(), 2u);
    EXPECT_EQ(f.dives[0].samples[0].newSpsi, 3000);
}

TEST(Dl7Parse, PassesOverUnknownSegmentsAndSamplesWithoutADive) {
    const Dl7File f = ParseDl7(File({"zrh|lower|case", "ZPD|x|", "|1|2|3|", "ZDP{", "|1|2|", "ZDP}", "ZDT"}, "\r\n"));
    // "ZDT" with too few fields is refused; everything before it was passed over.
    EXPECT_TRUE(f.refused);
    EXPECT_EQ(f.refusedLine, 7);
    EXPECT_TRUE(f.dives.empty());
    EXPECT_TRUE(ParseDl7(File({"zdh|1|2|3|4|5|", "ZAR{text}"})).dives.empty());
    EXPECT_FALSE(ParseDl7(QByteArray()).refused);
}

TEST(Dl7Parse, ASecondSampleBlockGoesOnNumbering) {
    const Dl7File f = ParseDl7(File({Zrh(), Zdh(), "ZDP{", "|1|2|", "ZDP}", "ZDP{", "|2|2|", "ZDP}", kZdt}));
    ASSERT_EQ(f.dives[0].samples.size(), 2u);
    EXPECT_EQ(f.dives[0].samples[1].ordno, 2);
}

// ---- into a log --------------------------------------------------------------------

class Dl7ImportTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        {
            testsupport::DialogsScope quiet;
            Global_Functions::OpenLanguageDatabase();
        }
        Globals::UILanguageID = 1;
        // The messages are read by their words.
        ASSERT_FALSE(Global_Functions::GetText(358).isEmpty());
        log = db::Database::Create(dir.filePath("log.db"), ";PWD=test");
        DBUpdate::CreateCurrentSchema(*log);
    }
    int Count(const QString& sql, const QVariantList& p = {}) { return log->Scalar(sql, p).toInt(); }
    exchange::Dl7Outcome Import(const QByteArray& bytes) {
        return exchange::ImportDl7Bytes(*log, bytes, [this] { ++renumbered; });
    }
    QList<platform::DialogKind> Kinds() const {
        QList<platform::DialogKind> k;
        for (const auto& a : dialogs.dialogs.asked()) k << a.request.kind;
        return k;
    }
    QTemporaryDir dir;
    std::unique_ptr<db::Database> log;
    testsupport::DialogsScope dialogs;
    int renumbered = 0;
};

TEST_F(Dl7ImportTest, ImportsADiveOnceAndNamesANewDeviceOnce) {
    dialogs.dialogs.ThenText(QString(60, 'x')).ThenCancel();
    const auto out = Import(File(OneDive()));
    EXPECT_EQ(out.kind, exchange::Dl7Outcome::Imported);
    EXPECT_EQ(out.dives, 1);
    EXPECT_EQ(renumbered, 1);
    EXPECT_EQ(Count("SELECT COUNT(*) FROM DL7_TABLE8 WHERE DCRID = 'QVNDM' AND MODELID = 2000 AND MODELNAME = ? "
                    "AND MANUFACTURING = 'N/A'",
                    {QString(50, 'X')}),
              1);
    EXPECT_EQ(Count("SELECT COUNT(*) FROM DIVEDATA WHERE DATATYPE = 8 AND FIRMWAREREV = 'XX' AND MODELID = 2000 AND "
                    "MODELSERNO = 12345 AND DIVEDATE = '2009/12/31' AND DIVETIME = '12:30' AND FO2 = 32 AND FO2GAS2 = 50 "
                    "AND BTIME1 = 300 AND BTIME2 = 420 AND MDEPTH = 66 AND CUSTDATA5 = 10 AND PSIGROUPIN = 'Q'"),
              1);
    EXPECT_EQ(Count("SELECT COUNT(*) FROM DIVEDETAILS"), 2);
    EXPECT_EQ(Count("SELECT COUNT(*) FROM DIVE_DC_SETTINGS WHERE UNITS = 0"), 1);
    EXPECT_EQ(Count("SELECT COUNT(*) FROM DC_PROPERTIES WHERE MODELID = 2000 AND MAXDEPTH = 660"), 1);
    EXPECT_EQ(Count("SELECT COUNT(*) FROM DC_SETTINGS WHERE DCID = 2000 AND DCSERIALNO = 12345 AND UNITS = 0"), 1);
    ASSERT_EQ(Kinds(), (QList{platform::DialogKind::Input, platform::DialogKind::Input, platform::DialogKind::SystemMessage}));
    EXPECT_EQ(dialogs.dialogs.asked().back().request.style, 48);

    // The trailer's pressure used gives tank 1's end; both tanks breathed from are on.
    EXPECT_EQ(Count("SELECT COUNT(*) FROM DIVEDATA WHERE SPSI = 3000 AND EPSI = 2500 AND SPSI2 = 2500 AND "
                    "TANK1ON = -1 AND TANK2ON = -1 AND TANK3ON IS NULL AND BTIME = 12"),
              1);

    // The same file again: refused as a duplicate in one warning that says so, nothing
    // added, nobody asked.
    dialogs.dialogs.clear();
    const auto again = Import(File(OneDive()));
    EXPECT_EQ(again.kind, exchange::Dl7Outcome::Duplicate);
    EXPECT_EQ(Count("SELECT COUNT(*) FROM DIVEDATA"), 1);
    EXPECT_EQ(Count("SELECT COUNT(*) FROM DIVEDETAILS"), 2);
    EXPECT_EQ(renumbered, 1);
    ASSERT_EQ(dialogs.dialogs.asked().size(), 1u);
    EXPECT_EQ(dialogs.dialogs.asked()[0].request.style, 48);
    EXPECT_TRUE(dialogs.dialogs.asked()[0].request.text.contains(Global_Functions::GetText(792)));
    EXPECT_FALSE(dialogs.dialogs.asked()[0].request.text.contains(Global_Functions::GetText(358)));
}

TEST_F(Dl7ImportTest, KnownDevicesInAnyCaseAndTheNextFreeModelId) {
    for (int id = 2000; id <= 2004; ++id)
        log->Execute("INSERT INTO DL7_TABLE8 (MODELID, MODELNAME, MANUFACTURING, DCRID) VALUES (?, 'M', 'X', ?)",
                     {id, "ABC" + QString::number(id - 2000)});
    EXPECT_EQ(exchange::AddImportedDCToDB(*log, "abc3").modelId, 2003);
    EXPECT_TRUE(dialogs.dialogs.asked().empty());
    dialogs.dialogs.ThenText("reef one").ThenText("maker");
    const auto m = exchange::AddImportedDCToDB(*log, "New1");
    EXPECT_EQ(m.modelId, 2005);
    EXPECT_EQ(m.name, "REEF ONE");
    EXPECT_EQ(Count("SELECT COUNT(*) FROM DL7_TABLE8 WHERE DCRID = 'New1'"), 1);
    // A long name and no name each get a model ID of their own, never another device's.
    dialogs.dialogs.ThenText("a").ThenText("b");
    const auto longId = exchange::AddImportedDCToDB(*log, "ABCDEFGHIJ");
    EXPECT_TRUE(longId.modelId == 0 || longId.modelId == 2006) << longId.modelId;
    EXPECT_EQ(Count("SELECT COUNT(*) FROM DL7_TABLE8 WHERE DCRID = 'ABCDEFGHIJ' AND MODELID = 2006"), 1);
    dialogs.dialogs.clear();
    dialogs.dialogs.ThenText("c").ThenText("d");
    const auto empty = exchange::AddImportedDCToDB(*log, "");
    EXPECT_NE(empty.modelId, 2005);
    EXPECT_EQ(empty.modelId, 2007);
    EXPECT_EQ(Count("SELECT COUNT(*) FROM DL7_TABLE8 WHERE DCRID = '|0' AND MODELID = 2007 AND MODELNAME = 'C'"), 1);
    // The diver is told that the file names no dive computer, and its serial number.
    ASSERT_FALSE(dialogs.dialogs.asked().empty());
    EXPECT_TRUE(dialogs.dialogs.asked()[0].request.text.startsWith(Global_Functions::GetText(6774).arg("0")));
    // A blank name is that same device: nobody is asked again.
    dialogs.dialogs.clear();
    EXPECT_EQ(exchange::AddImportedDCToDB(*log, "  ").modelId, 2007);
    EXPECT_TRUE(dialogs.dialogs.asked().empty());
}

TEST_F(Dl7ImportTest, ARefusedFileLeavesTheLogAsItWas) {
    QStringList lines = OneDive();
    lines << Zdh("201001011000", "Q2S", 1) << "ZDP{"
          << "|1|10|" << "|700|10|" << "ZDP}" << kZdt;  // the second dive's second sample is refused
    dialogs.dialogs.ThenText("m").ThenText("x");
    const auto out = Import(File(lines));
    EXPECT_EQ(out.kind, exchange::Dl7Outcome::Refused);
    EXPECT_EQ(Count("SELECT COUNT(*) FROM DIVEDATA"), 0);
    EXPECT_EQ(Count("SELECT COUNT(*) FROM DIVEDETAILS"), 0);
    EXPECT_EQ(Count("SELECT COUNT(*) FROM DIVE_DC_SETTINGS"), 0);
    EXPECT_EQ(Count("SELECT COUNT(*) FROM DC_PROPERTIES WHERE MODELID = 2000"), 0);
    EXPECT_EQ(renumbered, 0);
    // The device the user named goes with the rest: every table is as it was.
    EXPECT_EQ(Count("SELECT COUNT(*) FROM DL7_TABLE8"), 0);
    EXPECT_EQ(Count("SELECT COUNT(*) FROM DC_SETTINGS"), 0);
    EXPECT_EQ(dialogs.dialogs.asked().back().request.style, 16);
    EXPECT_FALSE(dialogs.dialogs.asked().back().request.text.contains(Global_Functions::GetText(358)));
}

// Two devices new to the log in one file get two model IDs and each is asked for
// once, also when the file names it again in another letter case.
TEST_F(Dl7ImportTest, TwoNewDevicesOfOneFileGetModelsOfTheirOwn) {
    QStringList lines = {Zrh("Alpha Computer Nine"), Zdh("201001011000"), "ZDP{", "|1|10|", "ZDP}", kZdt,
                         Zrh("BETA"),                Zdh("201001021000"), "ZDP{", "|1|10|", "ZDP}", kZdt,
                         Zrh("ALPHA COMPUTER NINE"), Zdh("201001031000"), "ZDP{", "|1|10|", "ZDP}", kZdt};
    dialogs.dialogs.ThenText("alpha").ThenText("x").ThenText("beta").ThenText("y");
    EXPECT_EQ(Import(File(lines)).dives, 3);
    EXPECT_EQ(Count("SELECT COUNT(*) FROM DL7_TABLE8"), 2);
    EXPECT_EQ(Count("SELECT COUNT(*) FROM DL7_TABLE8 WHERE MODELID = 2000 AND DCRID = 'Alpha Computer Nine'"), 1);
    EXPECT_EQ(Count("SELECT COUNT(*) FROM DL7_TABLE8 WHERE MODELID = 2001 AND DCRID = 'BETA'"), 1);
    EXPECT_EQ(Count("SELECT COUNT(*) FROM DIVEDATA WHERE MODELID = 2000"), 2);
    EXPECT_EQ(Count("SELECT COUNT(*) FROM DIVEDATA WHERE MODELID = 2001"), 1);
    EXPECT_EQ(Count("SELECT COUNT(*) FROM DC_PROPERTIES WHERE MODELID = 2000 AND MODELNAME = 'ALPHA'"), 1);
    int inputs = 0;
    for (const auto& a : dialogs.dialogs.asked()) inputs += a.request.kind == platform::DialogKind::Input;
    EXPECT_EQ(inputs, 4);
}

// A file that another program goes on writing between the two readings: its first
// reading decides, and as the second reads other bytes nothing is stored. The file is
// changed from the progress of the second reading, after that reading has begun.
TEST_F(Dl7ImportTest, AFileChangedBetweenTheTwoReadingsStoresNothing) {
    QStringList lines = {kFsh, Zrh()};
    for (int d = 0; d < 20; ++d) {
        lines << Zdh(QDate(2001, 1, 1).addDays(d).toString("yyyyMMdd") + "1000") << "ZDP{";
        for (int i = 0; i < 8000; ++i)
            lines << QString("|%1|%2||||||70||%3|").arg(i * 0.07, 0, 'f', 2).arg(10 + i % 7).arg(3000 - i / 4);
        lines << "ZDP}" << "ZDT|1|1|16|x|70|";
    }
    const QByteArray bytes = File(lines);
    ASSERT_GT(bytes.size(), 3 * (1 << 20));   // beyond the reading's first blocks
    struct Change {
        const char* name;
        std::function<void(QFile&)> apply;
    };
    const Change changes[] = {
        {"a dive appended",
         [](QFile& f) {
             f.seek(f.size());
             f.write(File({Zrh("OTHER"), Zdh("202001011000"), "ZDP{", "|1|10|", "ZDP}", "ZDT|1|1|10|x|70|"}));
         }},
        {"a depth rewritten in place, the size kept",
         [&](QFile& f) {
             const qsizetype at = bytes.lastIndexOf("|16||||||70||");
             f.seek(at);
             f.write("|17");
         }},
    };
    for (const Change& c : changes) {
        SCOPED_TRACE(c.name);
        dialogs.dialogs.clear();
        dialogs.dialogs.ThenText("m").ThenText("x");
        const QString path = dir.filePath("growing.zxu");
        {
            QFile f(path);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
            f.write(bytes);
        }
        bool changed = false;
        exchange::Dl7Run run;
        run.progress = [&](int percent) {
            if (changed || percent <= 10) return;   // up to 10: the first reading
            QFile f(path);
            ASSERT_TRUE(f.open(QIODevice::ReadWrite));
            c.apply(f);
            changed = true;
        };
        const auto out = exchange::ImportDl7File(*log, path, [this] { ++renumbered; }, run);
        EXPECT_TRUE(changed);
        EXPECT_EQ(out.kind, exchange::Dl7Outcome::Changed);
        EXPECT_EQ(Count("SELECT COUNT(*) FROM DIVEDATA"), 0);
        EXPECT_EQ(Count("SELECT COUNT(*) FROM DIVEDETAILS"), 0);
        EXPECT_EQ(Count("SELECT COUNT(*) FROM DL7_TABLE8"), 0);
        EXPECT_EQ(Count("SELECT COUNT(*) FROM DC_PROPERTIES"), 0);
        EXPECT_EQ(renumbered, 0);
        EXPECT_EQ(dialogs.dialogs.asked().back().request.text, Global_Functions::GetText(6503));
        // Read again once it has stopped changing, the file is stored as it now is.
        if (QByteArray(c.name).startsWith("a dive")) {
            dialogs.dialogs.clear();
            dialogs.dialogs.ThenText("m").ThenText("x").ThenText("n").ThenText("y");
            const auto again = exchange::ImportDl7File(*log, path, [this] { ++renumbered; });
            EXPECT_EQ(again.kind, exchange::Dl7Outcome::Imported);
            EXPECT_EQ(again.dives, 21);
            EXPECT_EQ(Count("SELECT COUNT(*) FROM DIVEDATA"), 21);
            log->Execute("DELETE FROM DIVEDATA");
            log->Execute("DELETE FROM DIVEDETAILS");
            log->Execute("DELETE FROM DIVE_DC_SETTINGS");
            log->Execute("DELETE FROM DL7_TABLE8");
            log->Execute("DELETE FROM DC_PROPERTIES");
            log->Execute("DELETE FROM DC_SETTINGS");
            renumbered = 0;
        }
    }
}

TEST_F(Dl7ImportTest, TwoDivesOfOneFileAndADuplicateInsideIt) {
    QStringList lines = OneDive();
    lines << Zdh("201001011000") << "ZDP{" << "|1|10|" << "ZDP}" << "ZDT|1|1|10|x|";
    dialogs.dialogs.ThenText("m").ThenText("x");
    EXPECT_EQ(Import(File(lines)).dives, 2);
    EXPECT_EQ(Count("SELECT COUNT(*) FROM DIVEDATA"), 2);
    EXPECT_EQ(Count("SELECT COUNT(*) FROM DIVEDATA WHERE DIVEDATE = '2010/01/01' AND MDEPTH = 10"), 1);

    QStringList twice = {Zrh(), Zdh("201101011000"), kZdt, Zdh("201101011000"), kZdt};
    EXPECT_EQ(Import(File(twice)).kind, exchange::Dl7Outcome::Duplicate);
    EXPECT_EQ(Count("SELECT COUNT(*) FROM DIVEDATA"), 2);
}

// Files long enough that their lines are parsed well ahead of the rows written: each
// ends as a reading in turn would, by the first of its faults in the file's order, and
// a sound one stores every sample in its order.
TEST_F(Dl7ImportTest, LongFilesEndInTheirFirstFaultInFileOrder) {
    const int kSamples = 6000;
    const auto dive = [&](const QString& when, int badSample = -1) {
        QStringList l = {Zdh(when), "ZDP{"};
        for (int i = 0; i < kSamples; ++i)
            l << (i == badSample ? QString("|700|10|") : QString("|%1|%2|").arg(i * 0.05, 0, 'f', 2).arg(10 + i % 9));
        return l << "ZDP}" << "ZDT|1|1|18|x|70|";
    };
    struct Case {
        const char* name;
        QStringList dives;
        exchange::Dl7Outcome::Kind kind;
        int reasonText;
    };
    const Case cases[] = {
        {"a dive of the file again, then a line refused",
         dive("201001011000") + dive("201001021000") + dive("201001011000") + dive("201001041000", 10),
         exchange::Dl7Outcome::Duplicate, 792},
        {"a line refused, then a dive of the file again",
         dive("201001011000") + dive("201001021000", kSamples - 2) + dive("201001011000"), exchange::Dl7Outcome::Refused,
         5772},
        {"every dive new", dive("201001011000") + dive("201001021000") + dive("201001031000"),
         exchange::Dl7Outcome::Imported, 365},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        dialogs.dialogs.clear();
        dialogs.dialogs.ThenText("m").ThenText("x");
        const auto out = Import(File(QStringList{kFsh, Zrh()} + c.dives));
        EXPECT_EQ(out.kind, c.kind);
        ASSERT_FALSE(dialogs.dialogs.asked().empty());
        EXPECT_TRUE(dialogs.dialogs.asked().back().request.text.contains(Global_Functions::GetText(c.reasonText)));
        if (c.kind != exchange::Dl7Outcome::Imported) {
            EXPECT_EQ(Count("SELECT COUNT(*) FROM DIVEDATA"), 0);
            EXPECT_EQ(Count("SELECT COUNT(*) FROM DIVEDETAILS"), 0);
            EXPECT_EQ(Count("SELECT COUNT(*) FROM DL7_TABLE8"), 0);
            continue;
        }
        EXPECT_EQ(out.dives, 3);
        EXPECT_EQ(out.samples, 3 * kSamples);
        EXPECT_EQ(Count("SELECT COUNT(*) FROM DIVEDETAILS"), 3 * kSamples);
        // Within each dive the rows follow the file: numbered in turn, times rising.
        EXPECT_EQ(Count("SELECT COUNT(*) FROM DIVEDETAILS a JOIN DIVEDETAILS b ON a.DIVEID = b.DIVEID AND "
                        "b.ORDNO = a.ORDNO + 1 AND b.rowid = a.rowid + 1 AND b.BTIME > a.BTIME"),
                  3 * (kSamples - 1));
        EXPECT_EQ(Count("SELECT COUNT(*) FROM DIVEDATA WHERE MDEPTH = 18"), 3);
    }
}

TEST_F(Dl7ImportTest, EmptyAndUnreadableFilesAddNothing) {
    EXPECT_EQ(Import(QByteArray()).kind, exchange::Dl7Outcome::NoDives);
    EXPECT_EQ(Import(File({"nothing|here|"})).kind, exchange::Dl7Outcome::NoDives);
    EXPECT_EQ(exchange::ImportDl7File(*log, dir.filePath("missing.zxu"), {}).kind, exchange::Dl7Outcome::Unreadable);
    EXPECT_EQ(exchange::ImportDl7File(*log, dir.path(), {}).kind, exchange::Dl7Outcome::Unreadable);
    EXPECT_EQ(Count("SELECT COUNT(*) FROM DIVEDATA"), 0);
    EXPECT_EQ(renumbered, 0);
}

}  // namespace
