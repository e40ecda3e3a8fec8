/*
 * Simulates a dive computer's screen for one sample at a time. LCDShow turns a read-out into label
 * texts, visibility and blink flags, FlashTick toggles the flagged labels, and paintEvent draws
 * each label that is visible and has text. These state functions need no widget; SimDisplay adds
 * the timer, tooltips and painting around them. Labels are addressed by fixed index, so the
 * caption, place and mark tables must keep the same order.
 */
#include "profileview/sim_display.h"

#include "common/globals.h"
#include "common/texts.h"
#include "common/vb_runtime.h"
#include "navigation/view_guard.h"
#include "navigation/current_dive.h"
#include "profileview/graph_cursor.h"
#include "profileview/profile_samples.h"

#include <QFile>
#include <QHelpEvent>
#include <QToolTip>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QPainter>
#include <QVariant>
#include <algorithm>
#include <cmath>

namespace profileview {

namespace {

// Texts shown before the first sample. Several are codes that MarkLegend turns into words when
// painted: "`" is drawn as FO2 and "~&&" as DECO.
constexpr std::array<const char*, kSegLabels> kDesignCaptions = {
    "`", "SLOW", "100", "]", "~&&", "", "0:23", "\"", "$&&", "3890",
    "0:00", "? &&", "0:00", "---", "^", "^", "=", "\\", "z", "f"};

// MarkLegend prints "^" as FT and "_" as M.
QString DepthUnitMark(int unitFlag) { return unitFlag == 1 ? QStringLiteral("^") : QStringLiteral("_"); }

// The 'g' format drops trailing zeros: 10.0 gives 10 and 32.5 stays 32.5.
QString PlainNumber(double v) { return QString::number(v, 'g', 15); }

// Lights the segments of a bar: `count` of its `segments` labels, counted from `first`
// towards `step`; the rest of the bar's labels get the empty text.
template <size_t N>
void FillBar(std::array<SegmentLabel, N>& bar, int segments, int count, bool fromTop, const QString& mark,
             bool blinking) {
    // Both clamps keep the loop inside the array and the lit part inside the bar. With 12 segments
    // and a count of 3, fromTop lights labels 9 to 11, otherwise 0 to 2. Labels from index
    // segments upward are left untouched.
    segments = std::clamp(segments, 0, static_cast<int>(N));
    count = std::clamp(count, 0, segments);
    for (int n = 0; n < segments; ++n) {
        // fromTop: the bar grows upward from label segments - 1; else upward from label 0.
        const bool lit = fromTop ? n >= segments - count : n < count;
        SegmentLabel& l = bar[static_cast<size_t>(n)];
        l.text = lit ? mark : QString();
        // While the bar blinks, FlashTick owns its visibility; switching it on here would disturb
        // the blink at each new sample.
        if (lit && !blinking) l.visible = true;
    }
}

}  // namespace

// The nitrox and NDL flags come from the global current-dive record and the rest from the loaded
// dive, so the two must be the same dive when this is called.
DisplayFacts DisplayFactsOf(const ProfileDive& dive) {
    const auto& cd = MDI_Module::CurrentDive();
    DisplayFacts f;
    f.isDL7 = dive.Facts.IsDL7();
    f.isFreeDive = dive.Facts.IsFreeDive;
    f.isGaugeDive = dive.Facts.IsGaugeDive;
    f.isNitrox = cd.IsNitrox;
    f.hasNDL = cd.HasNDL;
    f.showTankPressure = dive.ShowTankPressure;
    f.showTankNumber = dive.ShowTankNumber;
    f.isGroupEModel = dive.IsGroupEModel;
    f.maxTLBG = dive.MaxTLBG;
    f.maxO2BG = dive.MaxO2BG;
    return f;
}

SimDisplayState::SimDisplayState() {
    for (int i = 0; i < kSegLabels; ++i) seg[static_cast<size_t>(i)].text = QString::fromLatin1(kDesignCaptions[static_cast<size_t>(i)]);
    seg[18].visible = false;
    seg[19].visible = false;
    for (auto& l : tlbg) l.text = QStringLiteral("+");
    for (auto& l : o2bg) l.text = QStringLiteral("{");
    for (auto& l : vari) l.text = QStringLiteral("}");
}

void ClearLCD(SimDisplayState& st) {
    st.blinkSlow = st.blinkDeco = st.blinkLink = st.blinkGas = false;
    // Stops at 17 because LCDShow sets only the visibility of labels 18 and 19, not their text.
    // Blanking them here would lose those marks for later samples.
    for (int i = 0; i <= 17; ++i) st.seg[static_cast<size_t>(i)] = SegmentLabel{};
    for (auto& l : st.tlbg) l = SegmentLabel{};
    for (auto& l : st.o2bg) l = SegmentLabel{};
    for (auto& l : st.vari) l = SegmentLabel{};
}

void LCDShow(SimDisplayState& st, const ReadOut& r, const DisplayFacts& f) {
    auto& seg = st.seg;
    // The read-out starts every sample without blinking parts.
    st.blinkViol = r.violation;
    st.blinkSlow = st.blinkDeco = st.blinkGas = st.blinkLink = false;
    st.gasWordTank = r.gasWordTank;

    if (f.isDL7) {
        // Later steps test isDL7 before showing labels 10 and 17 again, so all of these stay
        // hidden for an imported dive.
        for (int i : {4, 6, 8, 10, 17, 18, 19}) seg[static_cast<size_t>(i)].visible = false;
    } else {
        for (int i : {4, 6, 8, 10, 17}) seg[static_cast<size_t>(i)].visible = true;
        seg[18].visible = f.isNitrox;
        seg[19].visible = f.hasNDL;
    }

    const QString unitMark = DepthUnitMark(r.unitFlag);
    const QString maxText = Runtime::Format(QVariant(r.maxDepth), r.unitFlag == 1 ? u"##0" : u"##0.#", u".");
    auto showMaxDepth = [&] {
        if (r.maxDepthDashed) {
            seg[5].text = QStringLiteral("---");
        } else {
            seg[14].text = unitMark;
            seg[5].text = maxText;
        }
    };
    // A violation outranks everything, then comes a fast ascent outside deco, then deco, then the
    // plain read-out. A fast ascent during deco takes the deco texts but sets both blink flags,
    // and FlashTick then changes the word to SLOW.
    if (r.violation) {
        seg[1].text = QStringLiteral("Viol");
        seg[0].text.clear();
        seg[2].text.clear();
        seg[3].text = QStringLiteral("]");
        seg[5].text = r.maxDepthDashed ? QStringLiteral("---") : maxText;
    } else if (r.tooFast && !r.deco) {
        seg[1].text = QStringLiteral("SLOW");
        seg[0].text.clear();
        seg[2].text.clear();
        st.blinkSlow = true;
        seg[3].text = QStringLiteral("]");
        seg[4].text = QStringLiteral("'&&");
        showMaxDepth();
    } else if (r.deco) {
        seg[1].text = QStringLiteral("DECO");
        seg[0].text.clear();
        seg[2].text.clear();
        // Label 5 holds the stop depth in this branch, so its legend changes from "]" (MAX) to ">"
        // (STOP).
        seg[3].text = QStringLiteral(">");
        seg[4].text = QStringLiteral("~&&");
        seg[5].text = PlainNumber(r.stopDepth);
        st.blinkDeco = true;
        if (r.tooFast) st.blinkSlow = true;
    } else {
        // A blink that has just ended may have left the label hidden, and no further tick would
        // bring it back.
        seg[1].visible = true;
        // The closing bracket is a code for PaintSegments, which draws "(" as °F and ")" as °C, so
        // "68(" appears as 68°F.
        seg[1].text = f.isFreeDive ? QString()
                                   : Runtime::Format(QVariant(r.temperature), u"##0", u".") +
                                         (r.unitFlag == 1 ? u'(' : u')');
        if (!f.isFreeDive && !f.isGaugeDive) {
            seg[0].text = QStringLiteral("`");
            // A value of 32 is shown as 32 and 21 as 21; 20 or less reads AIR.
            seg[2].text = r.gas > 20 ? PlainNumber(r.gas) : QStringLiteral("AIR");
        }
        seg[3].text = QStringLiteral("]");
        seg[4].text = f.isGaugeDive ? QString() : QStringLiteral("'&&");
        showMaxDepth();
    }

    seg[6].text = r.violation || f.isGaugeDive ? QString() : r.timeText;
    seg[11].text = QStringLiteral("? &&");
    if (r.elapsedText.contains(u':')) {
        seg[12].text = r.elapsedText;
    } else {
        // Without a colon the text is a number of seconds, as for a free dive: 65 gives 65 / 60 =
        // 1 and 65 % 60 = 5, padded to 1:05.
        const auto s = static_cast<qint64>(Runtime::RoundHalfEven(Runtime::Val(r.elapsedText)));
        seg[12].text = QString::number((s / 60) % 60) + u':' + QStringLiteral("%1").arg(s % 60, 2, 10, QChar(u'0'));
    }
    seg[15].text = unitMark;
    seg[13].text = r.depthDashed ? QStringLiteral("---")
                                 : Runtime::Format(QVariant(r.depth), r.unitFlag == 1 ? u"##0" : u"##0.0", u".");

    if (f.showTankPressure || f.showTankNumber) {
        // The marks are printed as T, T1, T2, T3 and T4; tank 1 reads T1 on a group E model and
        // plain T on others. A tank number outside 0 to 4 keeps the mark of the previous sample.
        switch (r.tank) {
            case 0: seg[7].text = QStringLiteral("\""); break;
            case 1: seg[7].text = f.isGroupEModel ? QStringLiteral("!") : QStringLiteral("\""); break;
            case 2: seg[7].text = QStringLiteral("#"); break;
            case 3: seg[7].text = QStringLiteral("@"); break;
            case 4: seg[7].text = QStringLiteral("g"); break;
            default: break;
        }
    } else {
        seg[7].text.clear();
    }

    if (f.showTankPressure) {
        // State 3 empties the pressure, its unit, the air time and the link mark, and makes the
        // word in label 1 blink. State 1 keeps these texts and blinks them instead.
        const bool tankOff = r.linkState == 3;
        seg[8].text = QStringLiteral("$&&");
        seg[9].text = tankOff ? QString() : Runtime::Format(QVariant(r.pressure), u"###0", u".");
        seg[16].text = tankOff ? QString() : r.unitFlag == 1 ? QStringLiteral("=") : QStringLiteral("<");
        seg[10].text = tankOff ? QString() : r.airTimeText;
        seg[17].text = tankOff ? QString() : QStringLiteral("\\");
        st.blinkLink = r.linkState == 1;
        st.blinkGas = tankOff;
        // Restores labels that an earlier link blink may have left hidden.
        if (r.linkState != 1 && !tankOff) {
            seg[9].visible = true;
            seg[16].visible = true;
            if (!f.isDL7) {
                seg[10].visible = true;
                // Narrows the general switch-on near the top: with a working link, the LINK mark
                // is shown only on a group E model.
                seg[17].visible = f.isGroupEModel;
            }
        }
    } else {
        for (int i : {8, 9, 10, 16}) seg[static_cast<size_t>(i)].text.clear();
    }

    if (!f.isDL7) {
        // A violation empties this bar, while the second one keeps its level. The last argument
        // names the alarm that blinks each bar, so that FillBar leaves visibility to FlashTick.
        FillBar(st.tlbg, r.maxTlbg, r.violation ? 0 : r.tlbg, true, QStringLiteral("+"), st.blinkViol);
        FillBar(st.o2bg, r.maxO2bg, r.o2bg, false, QStringLiteral("{"), st.blinkViol);
        FillBar(st.vari, r.ascentScale, r.vari, true, QStringLiteral("}"), st.blinkSlow);
    }
    // Must come after all blink flags are set; SyncTimer starts or stops the timer by this value.
    st.flashing = st.blinkDeco || st.blinkSlow || st.blinkLink || st.blinkViol || st.blinkGas;
}

void FlashTick(SimDisplayState& st, const DisplayFacts& f) {
    // Ticks alternate between hiding and showing. Words are exchanged only on a hiding tick, so a
    // text never changes while it can be seen.
    const bool hide = !st.blinkPhase;
    st.blinkPhase = !st.blinkPhase;
    auto& seg = st.seg;
    if (st.blinkLink) {
        seg[9].visible = seg[16].visible = !hide;
        // Skipped for an imported dive, as the showing half of the blink would reveal labels that
        // LCDShow keeps hidden.
        if (!f.isDL7) seg[10].visible = seg[17].visible = !hide;
    }
    if (st.blinkSlow || st.blinkDeco || st.blinkGas || st.blinkViol) {
        seg[1].visible = !hide;
        if (st.blinkViol) {
            for (int i = 0; i < std::min(f.maxTLBG, kLoadingLabels); ++i) st.tlbg[static_cast<size_t>(i)].visible = !hide;
            for (int i = 0; i < std::min(f.maxO2BG, kLoadingLabels); ++i) st.o2bg[static_cast<size_t>(i)].visible = !hide;
            // Leaves before the word changes below, so no lesser alarm can replace "Viol".
            return;
        }
    }
    // SLOW wins over DECO, and DECO over the gas word. With slow and deco both set, the ascent bar
    // blinks too.
    if (st.blinkSlow) {
        for (auto& l : st.vari) l.visible = !hide;
        if (hide) seg[1].text = QStringLiteral("SLOW");
    } else if (hide && st.blinkDeco) {
        seg[1].text = QStringLiteral("DECO");
    } else if (hide && st.blinkGas) {
        // Tank 2 gives "2GAS".
        seg[1].text = QString::number(st.gasWordTank) + QStringLiteral("GAS");
    }
}

// The lookup runs once and its result, even an empty one, is kept for the life of the program.
// Empty means the font file is absent or did not load, and PaintSegments then uses the system's
// fixed-width font. Qt needs the application object to exist before the first call.
QString SegmentFontFamily() {
    static const QString family = [] {
        const QString path = QStringLiteral("/usr/share/fonts/truetype/dseg/DSEG7Classic-Bold.ttf");
        if (!QFile::exists(path)) return QString();
        const int id = QFontDatabase::addApplicationFont(path);
        const QStringList families = id < 0 ? QStringList() : QFontDatabase::applicationFontFamilies(id);
        return families.isEmpty() ? QString() : families.first();
    }();
    return family;
}

namespace {

// The layout is in twips, 1440 to the inch, which makes 15 to a pixel at 96 dpi: a left edge of
// 2640 is 176 pixels.
constexpr int kTwipsPerPixel = 15;
const QColor kBackground(196, 202, 185);
const QColor kInk(34, 38, 32);
const QColor kSeparator(126, 126, 107);

// Position and size in twips; right aligns the text to the right edge.
struct LabelPlace {
    int left, top, width, height;
    bool right;
};
constexpr std::array<LabelPlace, kSegLabels> kPlaces = {{
    {2640, -120, 615, 495, false}, {240, 285, 2295, 615, false}, {2280, 285, 975, 615, true},
    {240, 840, 975, 495, false},   {1800, 840, 1455, 495, true}, {240, 1245, 1215, 615, true},
    {2040, 1245, 1215, 615, true}, {240, 1740, 495, 495, false}, {1920, 1800, 1335, 495, true},
    {240, 2205, 1095, 615, true},  {1920, 2205, 1335, 615, true}, {120, 2760, 1335, 495, true},
    {120, 3120, 1455, 735, true},  {1680, 3120, 1455, 855, true}, {1520, 1320, 375, 495, false},
    {3135, 3360, 375, 495, false}, {1365, 2265, 495, 495, false}, {825, 1845, 975, 375, false},
    {1320, -260, 375, 495, false}, {1800, -420, 495, 735, false}}};

// Labels whose whole text is one printed mark of the display.
constexpr std::array<bool, kSegLabels> kMarkLabel = {true, false, false, true, true, false, false, true,
                                                     true, false, false, true, false, false, true, true,
                                                     true, true, true, true};

// Divides as double so that fractions survive: a bar step of 200 twips is 13.33 pixels.
QRectF Px(int left, int top, int width, int height) {
    return QRectF(double(left) / kTwipsPerPixel, double(top) / kTwipsPerPixel, double(width) / kTwipsPerPixel,
                  double(height) / kTwipsPerPixel);
}

// The printed legend that a mark character stands for.
QString MarkLegend(const QString& text) {
    static const std::array<std::pair<const char*, const char*>, 19> legends = {{
        {"`", "FO2"}, {"]", "MAX"}, {">", "STOP"}, {"'&", "NO DECO"}, {"~&", "DECO"},
        {"\"", "T"}, {"!", "T1"}, {"#", "T2"}, {"@", "T3"}, {"g", "T4"},
        {"$&", "AIR TIME"}, {"? &", "DIVE TIME"}, {"^", "FT"}, {"_", "M"}, {"=", "PSI"},
        {"<", "BAR"}, {"\\", "LINK"}, {"z", "NITROX"}, {"f", "NDL"}}};
    for (const auto& [mark, legend] : legends)
        if (text == QLatin1String(mark)) return QString::fromLatin1(legend);
    // A text without a legend is printed as it stands.
    return text;
}

void PaintMark(QPainter& p, const QRectF& rect, const QString& text, bool right) {
    // Captions carry "&&" where the legend table has a single "&", so without this step "~&&"
    // would not be found as DECO.
    const QString legend = MarkLegend(QString(text).replace(QStringLiteral("&&"), QStringLiteral("&")));
    QRectF r = rect;
    // Labels 0, 18 and 19 start above the widget. Raising only the top edge centres the text in
    // the part that can be seen: label 18 runs from -17.3 to 15.7 pixels and is drawn between 0
    // and 15.7.
    r.setTop(std::max(0.0, r.top()));
    QFont font(QStringLiteral("Sans Serif"));
    font.setBold(true);
    // Keeps the legend between 7 and 11 pixels: a label 33 pixels high would give 14.85 and gets
    // 11.
    font.setPixelSize(std::max(7, static_cast<int>(std::min(r.height() * 0.45, 11.0))));
    p.setFont(font);
    p.setPen(kInk);
    p.drawText(r, Qt::AlignVCenter | (right ? Qt::AlignRight : Qt::AlignLeft), legend);
}

void PaintSegments(QPainter& p, const QRectF& rect, const QString& text, bool right, const QString& family) {
    QString shown = text;
    shown.replace(u'(', QStringLiteral("\u00B0F")).replace(u')', QStringLiteral("\u00B0C"));
    QFont font = family.isEmpty() ? QFontDatabase::systemFont(QFontDatabase::FixedFont) : QFont(family);
    font.setPixelSize(std::max(6, static_cast<int>(rect.height() * 0.62)));
    p.setFont(font);
    p.setPen(kInk);
    const double advance = QFontMetricsF(font).horizontalAdvance(shown);
    // A text 81.25 pixels wide in a label of 65 is scaled by 0.8; one that fits keeps its width.
    const double squeeze = advance > rect.width() && advance > 0 ? rect.width() / advance : 1.0;
    p.save();
    // Wide texts are narrowed to the label rather than cut.
    const double anchor = right ? rect.right() : rect.left();
    // Moving the origin to the aligned edge first keeps that edge in place while the scale shrinks
    // the text towards it.
    p.translate(anchor, 0);
    p.scale(squeeze, 1.0);
    // Undoes the scale for the box: 65 / 0.8 = 81.25, which is 65 pixels again once drawn.
    const double width = rect.width() / squeeze;
    const QRectF box(right ? -width : 0, rect.top(), width, rect.height());
    p.drawText(box, Qt::AlignVCenter | (right ? Qt::AlignRight : Qt::AlignLeft), shown);
    p.restore();
}

}  // namespace

SimDisplay::SimDisplay(QWidget* parent) : QWidget(parent), fontFamily_(SegmentFontFamily()) {
    setObjectName(QStringLiteral("LCDPic"));
    // Each tick is one half of a blink, so a full cycle takes two seconds.
    flashTimer_.setInterval(1000);
    connect(&flashTimer_, &QTimer::timeout, this, GuardedSlot(this, &SimDisplay::FlashTimerTick));
}

// Gives 245 by 273 pixels.
QSize SimDisplay::sizeHint() const { return QSize(3675 / kTwipsPerPixel, 4095 / kTwipsPerPixel); }

void SimDisplay::ClearLCD() {
    profileview::ClearLCD(state_);
    update();
}

void SimDisplay::LCDShow(const ReadOut& r, const DisplayFacts& f) {
    // Kept for the flash ticks, which get no facts of their own.
    facts_ = f;
    profileview::LCDShow(state_, r, f);
    SyncTimer();
    update();
}

void SimDisplay::FlashTimerTick() {
    FlashTick(state_, facts_);
    update();
}

// Until this has run the tips are empty and hovering over a bar shows nothing.
void SimDisplay::SetBarTips() {
    tlbgTip_ = Global_Functions::GetText(680);
    o2bgTip_ = Global_Functions::GetText(681);
    variTip_ = Global_Functions::GetText(682);
}

// The rectangles repeat the bar positions of paintEvent, so moving a bar means changing both. The
// second bar answers for six slots, the highest at 3780 - 200 * 5 = 2780. The first match wins.
QString SimDisplay::TipAt(QPoint pos) const {
    for (int n = 0; n < kLoadingLabels; ++n) {
        if (Px(0, 240 * n, 135, 255).contains(pos)) return tlbgTip_;
        if (n < 6 && Px(3420, 3780 - 200 * n, 255, 200).contains(pos)) return o2bgTip_;
    }
    for (int n = 0; n < kAscentLabels; ++n)
        if (Px(3420, 240 * n, 255, 240).contains(pos)) return variTip_;
    return {};
}

bool SimDisplay::event(QEvent* event) {
    if (event->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(event);
        const QString tip = TipAt(help->pos());
        if (tip.isEmpty())
            QToolTip::hideText();
        else
            QToolTip::showText(help->globalPos(), tip, this);
        // Reports the event as handled, so QWidget does not apply its own tooltip handling.
        return true;
    }
    return QWidget::event(event);
}

void SimDisplay::SyncTimer() {
    // A running timer is not restarted: samples arriving faster than once a second, as in a replay
    // at 500 ms, would otherwise keep resetting it and nothing would blink.
    if (state_.flashing && !flashTimer_.isActive()) flashTimer_.start();
    if (!state_.flashing) flashTimer_.stop();
}

void SimDisplay::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), kBackground);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(kSeparator, 2));
    for (int y : {960, 1920, 2880}) p.drawLine(Px(200, y, 0, 0).topLeft(), Px(3360, y, 0, 0).topLeft());

    for (int i = 0; i < kSegLabels; ++i) {
        const SegmentLabel& l = state_.seg[static_cast<size_t>(i)];
        // Skips labels hidden by a blink as well as those emptied for this sample.
        if (!l.visible || l.text.isEmpty()) continue;
        const LabelPlace& pl = kPlaces[static_cast<size_t>(i)];
        const QRectF r = Px(pl.left, pl.top, pl.width, pl.height);
        if (kMarkLabel[static_cast<size_t>(i)])
            PaintMark(p, r, l.text, pl.right);
        else
            PaintSegments(p, r, l.text, pl.right, fontFamily_);
    }
    // Bar segments are small filled blocks.
    auto bar = [&](const SegmentLabel& l, const QRectF& r) {
        // A bar label's character serves only as an on or off sign and is not drawn itself.
        if (l.visible && !l.text.isEmpty()) p.fillRect(r.adjusted(1, 2, -1, -2), kInk);
    };
    for (int n = 0; n < kLoadingLabels; ++n) {
        // Label 0 is at the top of this bar but at the bottom of the next one. That is why LCDShow
        // fills the first with fromTop true and the second with false: both then grow upward.
        bar(state_.tlbg[static_cast<size_t>(n)], Px(0, 240 * n, 135, 255));
        bar(state_.o2bg[static_cast<size_t>(n)], Px(3420, 3780 - 200 * n, 255, 200));
    }
    for (int n = 0; n < kAscentLabels; ++n) bar(state_.vari[static_cast<size_t>(n)], Px(3420, 240 * n, 255, 255));
}

}  // namespace profileview
