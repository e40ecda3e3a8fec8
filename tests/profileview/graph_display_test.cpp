// The simulated dive computer display: what each sample writes and what blinks.
#include "profileview/sim_display.h"

#include "graph_fixture.h"
#include "profileview/graph_cursor.h"

using namespace profileview;

namespace {

// Checks how a read-out becomes segment texts, bar labels and blinking on the simulated dive
// computer. Most tests work on a plain state: LCDShow writes a sample into it and sets the blink
// flags, and FlashTick then stands for one timer beat that switches the blinking parts off or on.
// The state carries over from one LCDShow to the next, so tests that change the kind of dive clear
// it in between. The last test does the same through the real widget and its timer.
class GraphDisplayTest : public graphtest::GraphTest {
protected:
    void SetUp() override {
        graphtest::GraphTest::SetUp();
        ClearLCD(st);
        facts.showTankPressure = true;
        facts.isNitrox = true;
        facts.maxTLBG = 5;
        facts.maxO2BG = 5;
    }
    // A normal sample on an imperial nitrox dive with gas 32.
    static ReadOut Normal() {
        ReadOut r;
        r.depth = 66;
        r.elapsedText = "0:12";
        r.pressure = 2450;
        r.tank = 1;
        r.linkState = 2;
        r.airTimeText = "0:45";
        r.maxDepth = 88;
        r.timeText = "0:23";
        r.temperature = 72;
        r.gas = 32;
        r.tlbg = 2;
        r.maxTlbg = 5;
        r.o2bg = 1;
        r.maxO2bg = 5;
        r.vari = 1;
        r.ascentScale = 5;
        return r;
    }
    QString Seg(int i) const { return st.seg[static_cast<size_t>(i)].text; }
    bool Shown(int i) const { return st.seg[static_cast<size_t>(i)].visible; }

    SimDisplayState st;
    DisplayFacts facts;
};

TEST_F(GraphDisplayTest, NormalSample) {
    LCDShow(st, Normal(), facts);
    EXPECT_EQ(Seg(1), "72(");
    EXPECT_EQ(Seg(0), "`");
    EXPECT_EQ(Seg(2), "32");
    EXPECT_EQ(Seg(3), "]");
    EXPECT_EQ(Seg(4), "'&&");
    EXPECT_EQ(Seg(5), "88");
    EXPECT_EQ(Seg(14), "^");
    EXPECT_EQ(Seg(6), "0:23");
    EXPECT_EQ(Seg(9), "2450");
    EXPECT_EQ(Seg(16), "=");
    EXPECT_EQ(Seg(13), "66");
    EXPECT_EQ(Seg(7), "\"");
    EXPECT_TRUE(Shown(18));
    EXPECT_FALSE(Shown(19));
    // Tissue loading grows up from the bottom label, oxygen from label 0.
    EXPECT_EQ(st.tlbg[4].text, "+");
    // With a loading of 2, labels 4 and 3 are lit and label 2 is blank.
    EXPECT_EQ(st.tlbg[3].text, "+");
    EXPECT_EQ(st.tlbg[2].text, "");
    EXPECT_EQ(st.o2bg[0].text, "{");
    EXPECT_EQ(st.o2bg[1].text, "");
    // The ascent bar fills from label 4 as well, so its value of 1 lights that label.
    EXPECT_EQ(st.vari[4].text, "}");
    EXPECT_FALSE(st.flashing);

    ReadOut air = Normal();
    air.gas = 20;
    // The unit is held both in the global flag and in the read-out, and the test changes the two
    // together.
    Globals::UnitFlag = 0;
    air.unitFlag = 0;
    air.maxDepth = 26.8f;
    air.depth = 20.1f;
    LCDShow(st, air, facts);
    // A gas value of 20 is shown as a word, even though the facts still say nitrox.
    EXPECT_EQ(Seg(2), "AIR");
    // The 72 is not converted here: only the unit mark behind it changes. Depths gain one decimal
    // in metric, and the marks in segments 14 and 16 change too.
    EXPECT_EQ(Seg(1), "72)");
    EXPECT_EQ(Seg(5), "26.8");
    EXPECT_EQ(Seg(13), "20.1");
    EXPECT_EQ(Seg(14), "_");
    EXPECT_EQ(Seg(16), "<");
}

// The word takes the temperature's place in segment 1, and the time in segment 6 is blanked, while
// the maximum depth stays.
TEST_F(GraphDisplayTest, ViolationBlinksTheWordAndTheLoadingBars) {
    ReadOut r = Normal();
    r.violation = true;
    LCDShow(st, r, facts);
    EXPECT_EQ(Seg(1), "Viol");
    EXPECT_EQ(Seg(5), "88");
    EXPECT_EQ(Seg(6), "");
    for (const auto& l : st.tlbg) EXPECT_EQ(l.text, "");
    EXPECT_TRUE(st.flashing);

    FlashTick(st, facts);
    EXPECT_FALSE(Shown(1));
    EXPECT_FALSE(st.o2bg[0].visible);
    FlashTick(st, facts);
    EXPECT_TRUE(Shown(1));
    // An odd number of ticks leaves the bars hidden. LCDShow must make them visible again itself,
    // because a normal sample has no further tick to do it.
    FlashTick(st, facts);   // hidden again, then the next sample shows its bars at once
    LCDShow(st, Normal(), facts);
    EXPECT_TRUE(st.tlbg[4].visible);
    EXPECT_TRUE(st.o2bg[0].visible);
    EXPECT_FALSE(st.flashing);
}

// Both words share segment 1. LCDShow writes DECO, and the first tick puts SLOW there but hides
// it, so it is first seen on the second tick. The ascent bar blinks in step with it.
TEST_F(GraphDisplayTest, DecoWithFastAscentShowsDecoThenBlinksSlow) {
    ReadOut r = Normal();
    r.deco = true;
    r.tooFast = true;
    r.stopDepth = 20;
    r.timeText = "0:04";
    LCDShow(st, r, facts);
    EXPECT_EQ(Seg(1), "DECO");
    EXPECT_EQ(Seg(3), ">");
    EXPECT_EQ(Seg(4), "~&&");
    // During a stop this segment holds the stop depth, not the maximum of 88.
    EXPECT_EQ(Seg(5), "20");
    EXPECT_TRUE(st.blinkDeco);
    EXPECT_TRUE(st.blinkSlow);

    FlashTick(st, facts);
    EXPECT_EQ(Seg(1), "SLOW");
    EXPECT_FALSE(Shown(1));
    EXPECT_FALSE(st.vari[4].visible);
    FlashTick(st, facts);
    EXPECT_TRUE(Shown(1));
    EXPECT_TRUE(st.vari[4].visible);
}

TEST_F(GraphDisplayTest, TankNotSwitchedOnBlinksItsGasWord) {
    ReadOut r = Normal();
    r.linkState = 3;
    r.gasWordTank = 2;
    r.tank = 2;
    LCDShow(st, r, facts);
    // Without a switched-on tank the pressure and air time segments lose their text, whereas a
    // lost link keeps the text and only blinks it.
    for (int i : {9, 16, 10, 17}) EXPECT_EQ(Seg(i), "") << i;
    EXPECT_EQ(Seg(1), "72(");
    EXPECT_EQ(Seg(7), "#");
    FlashTick(st, facts);
    // The digit comes from gasWordTank. The temperature stands here until the first tick replaces
    // it.
    EXPECT_EQ(Seg(1), "2GAS");
}

TEST_F(GraphDisplayTest, LostLinkBlinksPressureAndAirTime) {
    ReadOut r = Normal();
    r.linkState = 1;
    LCDShow(st, r, facts);
    EXPECT_TRUE(st.blinkLink);
    FlashTick(st, facts);
    for (int i : {9, 16, 10, 17}) EXPECT_FALSE(Shown(i)) << i;
    FlashTick(st, facts);
    for (int i : {9, 16, 10, 17}) EXPECT_TRUE(Shown(i)) << i;
}

TEST_F(GraphDisplayTest, ElapsedTimeAndTankMarks) {
    // A text without a colon is split by 60, so 75 becomes 1:15, and one with a colon is kept.
    // 3600 gives 0:00, not 60:00.
    for (auto [text, shown] : {std::pair{"75", "1:15"}, {"1:05", "1:05"}, {"3600", "0:00"}}) {
        ReadOut r = Normal();
        r.elapsedText = text;
        LCDShow(st, r, facts);
        EXPECT_EQ(Seg(12), shown) << text;
    }
    facts.isGroupEModel = true;
    LCDShow(st, Normal(), facts);
    EXPECT_EQ(Seg(7), "!");
    EXPECT_TRUE(Shown(17));
    facts.showTankPressure = false;
    LCDShow(st, Normal(), facts);
    EXPECT_EQ(Seg(7), "");
    EXPECT_EQ(Seg(9), "");
}

TEST_F(GraphDisplayTest, FreeGaugeAndDL7Dives) {
    facts.isFreeDive = true;
    LCDShow(st, Normal(), facts);
    EXPECT_EQ(Seg(1), "");
    EXPECT_EQ(Seg(2), "");

    // Needed before each new kind of dive, or text from the previous case could remain in segments
    // that this kind does not write.
    ClearLCD(st);
    facts.isFreeDive = false;
    facts.isGaugeDive = true;
    LCDShow(st, Normal(), facts);
    EXPECT_EQ(Seg(2), "");
    EXPECT_EQ(Seg(4), "");
    EXPECT_EQ(Seg(6), "");

    ClearLCD(st);
    facts = DisplayFacts{};
    facts.isDL7 = true;
    LCDShow(st, Normal(), facts);
    for (int i : {4, 6, 8, 10, 17, 18, 19}) EXPECT_FALSE(Shown(i)) << i;
    EXPECT_EQ(st.tlbg[4].text, "");
}

// Each bar has fewer labels than these values, so the fill must stop at the last label and not
// index past the array.
TEST_F(GraphDisplayTest, BarValuesBeyondTheirSegmentsLightTheWholeBar) {
    ReadOut r = Normal();
    r.tlbg = 15;
    r.maxTlbg = 12;
    r.vari = 9;
    LCDShow(st, r, facts);
    for (const auto& l : st.tlbg) EXPECT_EQ(l.text, "+");
    for (const auto& l : st.vari) EXPECT_EQ(l.text, "}");
}

TEST_F(GraphDisplayTest, WidgetPaintsTheSampleAndTipsItsBars) {
    SimDisplay display;
    display.resize(display.sizeHint());
    display.SetBarTips();
    display.LCDShow(Normal(), facts);
    // A new QImage holds undefined pixels. render() paints the widget's background first, so the
    // count below sees just what the widget drew.
    QImage image(display.size(), QImage::Format_RGB32);
    display.render(&image);
    int inked = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) inked += image.pixelColor(x, y).lightness() < 80;
    // A loose bound: it proves that something dark was painted without depending on exact glyph
    // shapes.
    EXPECT_GT(inked, 200);
    EXPECT_FALSE(display.FlashTimer().isActive());

    ReadOut deco = Normal();
    deco.deco = true;
    display.LCDShow(deco, facts);
    EXPECT_TRUE(display.FlashTimer().isActive());
    // Calling the tick directly avoids waiting for the timer and keeps the result independent of
    // its interval.
    display.FlashTimerTick();
    EXPECT_FALSE(display.State().seg[1].visible);
}

}  // namespace
