// The dive sheet's computations on a surface with fixed measures: the samples, the
// graph's scale, the character wrap and the rotated titles.
#include "printing_fixture.h"
#include "printing/rotated_text.h"

#include "common/units.h"

#include <QTextBoundaryFinder>
#include <cmath>

namespace printingtest {
namespace {

using printing::PrintFrm;

// --- the samples ---

class SheetSamples : public PrintingFixture {
protected:
    FixedSurface surface;
};

TEST_F(SheetSamples, KeepOnlyRisingTimesAndLimitTheirDepths) {
    // Times 0, 10, 5, 20: the 5 is dropped. The deep samples are held to the dive's
    // maximum depth, a first row that switched tanks is no sample.
    const int id = AddDive({{"MDEPTH", 100}, {"TDEPTH", 8}});
    AddSample(id, {{"BTIME", 0}, {"DEPTH", 5}, {"SWITCHED", -1}});
    AddSample(id, {{"BTIME", 0}, {"DEPTH", 10}, {"VARI", 37}, {"ATRM", 10}, {"TLBG", 4}});
    AddSample(id, {{"BTIME", 10}, {"DEPTH", 150}, {"O2BG", 3}});
    AddSample(id, {{"BTIME", 5}, {"DEPTH", 20}});
    AddSample(id, {{"BTIME", 20}, {"DEPTH", 40}, {"FO2", 8}});
    MakeCurrent(id);
    PrintFrm f(surface);
    f.InitArr();
    ASSERT_EQ(f.SampleCount, 3);
    EXPECT_EQ(f.TimeArr[0], 0.0f);
    EXPECT_EQ(f.TimeArr[1], 10.0f);
    EXPECT_EQ(f.TimeArr[2], 20.0f);
    EXPECT_FLOAT_EQ(f.DepthArr[1], 100.5f);
    EXPECT_FLOAT_EQ(f.DepthArr[2], 40.5f);
    EXPECT_EQ(f.AscentArr[0], 5);
    EXPECT_EQ(f.AirTimeArr[0], 522);
    EXPECT_EQ(f.MaxTLBG, 4);
    EXPECT_EQ(f.MaxO2BG, 3);
    EXPECT_DOUBLE_EQ(printing::PrintMaxDepth, 100.5);
}

TEST_F(SheetSamples, GaugeAndNormalDepthLimits) {
    for (auto [dataType, deep, expected] : {std::tuple{17, 420, 401}, {1, 340, 330}}) {
        const int id = AddDive({{"DATATYPE", dataType}, {"MDEPTH", 500}});
        AddTimes(id, {0, 10});
        AddSample(id, {{"BTIME", 20}, {"DEPTH", deep}});
        MakeCurrent(id);
        PrintFrm f(surface);
        f.InitArr();
        ASSERT_EQ(f.SampleCount, 3);
        EXPECT_FLOAT_EQ(f.DepthArr[2], float(expected)) << dataType;
    }
}

TEST_F(SheetSamples, EmptyFieldsCountAsNothingInsteadOfEndingTheSheet) {
    const int id = AddDive();
    AddTimes(id, {0, 10});
    AddSample(id, {{"BTIME", 20}, {"DEPTH", 30}, {"TLBG", QVariant()}, {"SDEPTH", QVariant()}, {"FO2", QVariant()},
                   {"TEMP", 900}});
    MakeCurrent(id);
    PrintFrm f(surface);
    f.InitArr();
    ASSERT_EQ(f.SampleCount, 3);
    EXPECT_EQ(f.TLBGArr[2], 0);
    EXPECT_EQ(f.TempArr[2], 255);
}

TEST_F(SheetSamples, FewerThanThreeRowsLoadNothing) {
    const int id = AddDive();
    AddTimes(id, {0, 10});
    MakeCurrent(id);
    PrintFrm f(surface);
    f.InitArr();
    EXPECT_EQ(f.SampleCount, 0);
    EXPECT_EQ(f.MaxTLBG, 0);
    EXPECT_DOUBLE_EQ(printing::PrintMaxDepth, 100);
}

TEST_F(SheetSamples, Model6766RepeatedTimesAreRepairedForTheSheetOnly) {
    const int id = AddDive({{"MODELID", 6766}, {"SNAPSHOT", 16}});
    AddTimes(id, {0, 2, 4, 4, 6});
    MakeCurrent(id);
    PrintFrm f(surface);
    f.InitArr();
    ASSERT_EQ(f.SampleCount, 5);
    for (int i = 0; i < 5; ++i) EXPECT_EQ(f.TimeArr[i], 60.0f * (i + 1));
    // The log keeps what the dive computer recorded.
    auto rs = log->OpenRecordset("SELECT BTIME FROM DIVEDETAILS WHERE DIVEID = ? ORDER BY ORDNO", db::RecordsetType::Snapshot,
                                 {id});
    QList<int> stored;
    for (; !rs->IsEOF(); rs->MoveNext()) stored << rs->Field(0).toInt();
    EXPECT_EQ(stored, QList<int>({0, 2, 4, 4, 6}));

    // The first equal pair among the first three samples is no reason to repair.
    const int other = AddDive({{"MODELID", 6766}, {"SNAPSHOT", 16}});
    AddTimes(other, {0, 0, 2, 4});
    MakeCurrent(other);
    PrintFrm g(surface);
    g.InitArr();
    EXPECT_FALSE(g.TimesRepaired);
}

TEST(SpreadEqualTimes, GroupsShareTheGapToTheNextTime) {
    std::vector<float> t = {0, 0, 0, 3, 3, 6, 6, 6};
    printing::SpreadEqualTimes(t);
    EXPECT_EQ(t, (std::vector<float>{0, 1, 2, 3, 4, 6, 6, 6}));
}

TEST_F(SheetSamples, TankBlocksLeaveTheSharedTankFlagsAlone) {
    const int id = AddDive({{"MODELID", 6871}, {"TANK1ON", -1}, {"TANK2ON", -1}, {"TANK3ON", -1}});
    AddTimes(id, {0, 60, 120});
    Insert("DIVE_DC_SETTINGS", {{"DIVEID", id}, {"UNITS", 0}, {"BUDTID1", 1234567}});
    MakeCurrent(id);
    PrintFrm f(surface);
    f.PrintNORM();
    EXPECT_FALSE(f.TankOn[1]);   // the buddy's transmitter: tank 2 counts as off on the sheet
    EXPECT_TRUE(MDI_Module::CurrentDive().Tank2On);
}

// --- the graph's scale ---

class SheetScale : public PrintingFixture {};

TEST_F(SheetScale, AxesFromTheDive) {
    struct Case {
        const char* name;
        printing::SheetGraphInputs in;
        bool seconds;
        int timeStep, timeDivisions;
        double timeEnd;
        int depthStep, depthDivisions;
        double depthMax;
    };
    auto inputs = [](double maxTime, double depth, bool freeDive = false, int btime = 0, int cust3 = 0) {
        printing::SheetGraphInputs in;
        in.hasSamples = maxTime > 0;
        in.maxTime = maxTime;
        in.maxDepthFeet = depth;
        in.isFreeDive = freeDive;
        in.btimeMinutes = btime;
        in.custData3 = cust3;
        in.graphMode = 1;
        return in;
    };
    const Case cases[] = {
        {"46 minutes", inputs(2730, 97.3), false, 5, 10, 3000, 10, 10, 100},
        {"free dive of 185 s", inputs(185, 30, true), true, 20, 10, 200, 5, 6, 30},
        {"free dive of 1200 s", inputs(1200, 30, true), false, 2, 10, 1200, 5, 6, 30},
        {"no samples", inputs(0, 60, false, 42, 30), false, 5, 9, 2700, 10, 6, 60},
        {"no depth at all", inputs(0, 0), false, 1, 1, 60, 50, 1, 50},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto g = printing::ComputeSheetGraphScale(c.in);
        EXPECT_EQ(g.secondsAxis, c.seconds);
        EXPECT_EQ(g.timeStep, c.timeStep);
        EXPECT_EQ(g.timeDivisions, c.timeDivisions);
        EXPECT_DOUBLE_EQ(g.timeAxisEnd, c.timeEnd);
        EXPECT_EQ(g.depthStep, c.depthStep);
        EXPECT_EQ(g.depthDivisions, c.depthDivisions);
        EXPECT_DOUBLE_EQ(g.depthAxisMax, c.depthMax);
        EXPECT_TRUE(std::isfinite(g.depthScale));
        EXPECT_EQ(int(g.timeLabels.size()), c.timeDivisions + 1);
        EXPECT_EQ(g.timeLabels.back(), c.timeStep * c.timeDivisions);
    }
    const auto seconds = printing::ComputeSheetGraphScale(inputs(185, 30, true));
    EXPECT_EQ(seconds.timeTitle, GetText(667).toUpper() + " (" + GetText(518) + ")");
    EXPECT_EQ(seconds.depthTitle, GetText(194).toUpper() + " (FT)");
}

TEST_F(SheetScale, SecondAxisHeadroomLabelsAndTitle) {
    printing::SheetGraphInputs in;
    in.hasSamples = true;
    in.maxTime = 3000;
    in.maxDepthFeet = 97;
    in.graphMode = 2;
    in.modelId = 6877;
    in.maxPressure = 3000;
    auto g = printing::ComputeSheetGraphScale(in);
    EXPECT_DOUBLE_EQ(g.secondAxisMax, 3005);
    ASSERT_EQ(g.secondLabels.size(), 11u);
    EXPECT_EQ(g.secondLabels[0], 0);
    EXPECT_EQ(g.secondLabels[1], 300);
    EXPECT_EQ(g.secondLabels[2], 601);
    EXPECT_EQ(g.secondLabels[10], 3005);
    EXPECT_EQ(g.secondTitle, GetText(470).toUpper() + " (PSI)");

    for (auto [max, expected] : {std::pair{100.5, 101.5}, {1000.5, 1002.5}, {0.0, 0.0}}) {
        in.maxPressure = max;
        EXPECT_DOUBLE_EQ(printing::ComputeSheetGraphScale(in).secondAxisMax, expected) << max;
    }

    // Temperature in metric: the top label is 0 F in Celsius, rounded down.
    Globals::UnitFlag = 2;
    in.graphMode = 8;
    in.maxTemperature = 80;
    g = printing::ComputeSheetGraphScale(in);
    ASSERT_FALSE(g.secondLabels.empty());
    EXPECT_EQ(g.secondLabels[0], -18);
    EXPECT_EQ(g.secondTitle, GetText(566).toUpper() + " (C)");

    // A graph type 1 model keeps its pressure curve but prints no second-axis numbers;
    // depth only has no second axis.
    Globals::UnitFlag = 1;
    in.graphMode = 2;
    in.maxPressure = 3000;
    in.modelId = 6590;
    g = printing::ComputeSheetGraphScale(in);
    EXPECT_GT(g.secondAxisMax, 0);
    EXPECT_TRUE(g.secondLabels.empty());
    in.graphMode = 1;
    EXPECT_DOUBLE_EQ(printing::ComputeSheetGraphScale(in).secondAxisMax, 0);
}

TEST_F(SheetScale, TheDeepestSampleStaysInsideTheBox) {
    const int id = AddDive({{"MDEPTH", 97}, {"TDEPTH", 5}});
    AddTimes(id, {0, 60});
    AddSample(id, {{"BTIME", 120}, {"DEPTH", 120}});
    MakeCurrent(id, 2);
    FixedSurface surface;
    PrintFrm f(surface);
    f.PrintNORM();
    ASSERT_EQ(f.SampleCount, 3);
    EXPECT_LE(f.DepthArr[2] * f.Graph.depthScale, PrintFrm::GraphHeight + 1e-9);
    EXPECT_GE(f.Graph.depthAxisMax, f.DepthArr[2]);
}

// --- the character wrap ---

class Wrap : public PrintingFixture {
protected:
    FixedSurface s;
    PrintFrm f{s};
    // Wraps text from (left, 1.0) to limit; the lines as printed.
    QStringList Lines(const QString& text, double left, double limit, printing::WrapStop stop, int* resume = nullptr,
                      bool* cut = nullptr) {
        f.Txt = text;
        s.SetCurrentX(float(left));
        s.SetCurrentY(1.0f);
        f.BlockTopY = 1.0;
        const bool c = f.PWrapText(1, left, limit, stop, resume);
        if (cut) *cut = c;
        QStringList lines;
        float y = -1;
        for (const auto& t : s.texts) {
            if (t.y != y) lines << QString();
            y = t.y;
            lines.last() += t.text;
        }
        return lines;
    }
};

TEST_F(Wrap, LinesEndAtTheLimitWithAHyphenOrAtABlank) {
    // 0.125 a character: from 0.375 the limit 1.0 is reached after five characters.
    EXPECT_EQ(Lines("abcdefghijk", 0.375, 1.0, {}), QStringList({"abcdef-", "ghijk"}));
    s.texts.clear();
    EXPECT_EQ(Lines("abcde fghij", 0.375, 1.0, {}), QStringList({"abcde", "fghij"}));
    s.texts.clear();
    EXPECT_EQ(Lines("ab\r\ncd\nef", 0.375, 8.0, {}), QStringList({"ab", "cdef"}));
}

// What a reader sees as one character stays whole on its line: an emoji (a surrogate
// pair, with its skin-tone modifier or joined into a family), a letter with combining
// accents, a Hebrew letter with its points.
TEST_F(Wrap, ALineNeverEndsInsideACharacter) {
    const QString family = QString::fromUtf8("\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7");
    const QString cases[] = {
        QString::fromUtf8("\xF0\x9F\x90\xA0").repeated(12),                    // tropical fish
        QString::fromUtf8("\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD").repeated(12),  // thumbs up, skin tone
        family.repeated(8),
        QString::fromUtf8("e\xCC\x81\xCC\xA3").repeated(15),                    // e with two accents
        QString::fromUtf8("\xD7\xA9\xD7\x81\xD6\xB8").repeated(15),             // Hebrew shin, dot, qamats
    };
    for (const QString& text : cases) {
        SCOPED_TRACE(text.toStdString());
        s.texts.clear();
        const QStringList lines = Lines(text, 0.375, 1.0, {});
        ASSERT_GT(lines.size(), 1);
        QString whole;
        for (QString line : lines) {
            if (line.endsWith('-')) line.chop(1);
            // Every line is whole characters: it starts and ends on a cluster boundary.
            QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, line);
            finder.toEnd();
            EXPECT_TRUE(finder.isAtBoundary());
            EXPECT_FALSE(line.isEmpty() || line[0].isLowSurrogate() || line.back().isHighSurrogate() ||
                         line[0].category() == QChar::Mark_NonSpacing || line.back() == QChar(0x200D))
                << line.toStdString();
            whole += line;
        }
        EXPECT_EQ(whole, text);
    }
}

TEST_F(Wrap, SilentAndMarkedStops) {
    // A list stops once the position lies more than an inch below its first line,
    // without a mark; four lines of 0.25 fit, the fifth line's character stops it.
    const QString text = QString(60, QChar('x'));
    bool cut = false;
    QStringList lines = Lines(text, 0.375, 1.0, {0, 1.0}, nullptr, &cut);
    EXPECT_TRUE(cut);
    EXPECT_EQ(lines.size(), 5);
    EXPECT_FALSE(s.Joined().contains("..."));

    // A marked stop prints the marker in italics and remembers where it cut.
    s.texts.clear();
    int resume = 0;
    lines = Lines(text, 0.375, 1.0, {0, 1.0}, &resume, &cut);
    EXPECT_TRUE(cut);
    EXPECT_EQ(lines.last(), "...(" + GetText(713) + ")");
    EXPECT_TRUE(s.texts.back().italic);
    EXPECT_EQ(resume, QString(lines.mid(0, lines.size() - 1).join("")).remove('-').size());

    // A page limit stops the notes the same way.
    s.texts.clear();
    resume = 0;
    f.Txt = QString(200, QChar('x'));
    s.SetCurrentX(4.75f);
    s.SetCurrentY(9.5f);
    f.BlockTopY = 9.5;
    EXPECT_TRUE(f.PWrapText(1, 4.75, 8.0, {10.125, 0}, &resume));
    EXPECT_GT(resume, 0);
    EXPECT_LT(resume, 200);

    // A text that fits is not cut and keeps the resume index.
    s.texts.clear();
    resume = 7;
    Lines("short", 0.375, 8.0, {10.375, 1.0}, &resume, &cut);
    EXPECT_FALSE(cut);
    EXPECT_EQ(resume, 7);
}

TEST_F(Wrap, AContinuationGoesOnFromTheCutOnNewNumberedPages) {
    const QString text = QString(400, QChar('y')) + "END";
    f.PageNumber = 1;
    s.SetCurrentY(10.6f);   // as after a footer
    int resume = 100;
    f.PrintContinuation(GetText(341) + ":", text, &resume);
    EXPECT_EQ(f.PageNumber, 2);
    EXPECT_EQ(s.PageCount(), 2);
    const QString joined = s.Joined();
    EXPECT_TRUE(joined.startsWith(GetText(341) + ":" + GetText(714)));
    EXPECT_TRUE(joined.contains("END"));
    EXPECT_EQ(joined.count('y') - printing::FooterProductLine().count('y'), 300);
    EXPECT_TRUE(joined.contains(GetText(448) + " 2"));

    // Cut on its last character: nothing is left to continue.
    s.texts.clear();
    resume = text.size();
    f.PrintContinuation(GetText(341) + ":", text, &resume);
    EXPECT_TRUE(s.texts.empty());
}

// --- rotated titles ---

TEST(RotatedText, LandsAtThePixelOfTheCurrentPosition) {
    EXPECT_EQ(printing::RotatedFontHeight(600, 6), 50);
    FixedSurface s;
    s.Scale(0, 0, 8.5, 11);
    s.SetFontSize(6);
    printing::cRotator r;
    r.Device(s);
    EXPECT_DOUBLE_EQ(r.XPixelsPerUnit, 600);
    EXPECT_DOUBLE_EQ(r.YPixelsPerUnit, 600);
    for (int angle : {90, 270, 0}) {
        s.SetCurrentX(0.25f);
        s.SetCurrentY(3.75f);
        r.SetAngle(angle);
        r.PrintText("DEPTH (FT)");
        ASSERT_FALSE(s.pixels.empty());
        const auto& p = s.pixels.back();
        EXPECT_EQ(p.px, 150);
        EXPECT_EQ(p.py, 2250);
        EXPECT_EQ(p.angle, angle);
        EXPECT_EQ(p.height, 50);
        // The printer's position and font are untouched.
        EXPECT_FLOAT_EQ(s.CurrentX(), 0.25f);
        EXPECT_FLOAT_EQ(s.CurrentY(), 3.75f);
        EXPECT_EQ(s.FontSize(), 6);
    }
    // Half a pixel goes to the even one.
    EXPECT_EQ(r.ToDeviceX(0.5 / 600 * 5), 2);
    EXPECT_EQ(r.ToDeviceX(0.5 / 600 * 7), 4);
}

TEST_F(SheetScale, TheGraphTitlesStandAlongTheirAxes) {
    const int id = AddDive({{"MODELID", 6877}, {"TANK1ON", -1}});
    AddTimes(id, {0, 60, 120});
    log->Execute("UPDATE DIVEDETAILS SET NEWSPSI = 2000 WHERE DIVEID = ?", {id});
    MakeCurrent(id);
    FixedSurface s;
    PrintFrm f(s);
    f.PrintNORM();
    ASSERT_EQ(s.pixels.size(), 2u);
    EXPECT_EQ(s.pixels[0].angle, 90);
    EXPECT_EQ(s.pixels[0].px, 150);                  // x 0.25
    EXPECT_EQ(s.pixels[0].text, GetText(194).toUpper() + " (FT)");
    EXPECT_EQ(s.pixels[1].angle, 270);
    EXPECT_EQ(s.pixels[1].px, 2655);                 // x 4.425
    EXPECT_EQ(s.pixels[1].py, 300);                  // y 0.5
    EXPECT_EQ(s.pixels[1].text, GetText(470).toUpper() + " (PSI)");
}

}  // namespace
}  // namespace printingtest
