#pragma once
// The simulated dive computer display beside the profile graph: for the cursor sample
// it shows what the dive computer showed then (main word, gas, maximum or stop depth,
// no-deco or deco time, tank, pressure, air time and link, elapsed time, depth, and the
// tissue-loading, oxygen and ascent-rate bars). Warnings blink once a second.
//
// The display is a set of labels whose texts are those of a segment font: digits,
// letters and a few characters that stand for the display's printed marks ("^" feet,
// "=" psi, "+" a tissue-loading segment...). The state below is computed from the
// read-out alone, so that tests check texts and visibility; the widget paints digits and
// letters in the DSEG7 segment font and the marks with its own painter.
#include <QString>
#include <QTimer>
#include <QWidget>
#include <array>

namespace profileview {

struct ProfileDive;
struct ReadOut;

struct SegmentLabel {
    QString text;
    bool visible = true;
};

// What the display needs to know of the dive beside the read-out.
struct DisplayFacts {
    bool isDL7 = false, isFreeDive = false, isGaugeDive = false;
    bool isNitrox = false, hasNDL = false;
    bool showTankPressure = false, showTankNumber = false, isGroupEModel = false;
    int maxTLBG = 0, maxO2BG = 0;
};
// The facts of the dive shown (nitrox and NDL from the current-dive record).
DisplayFacts DisplayFactsOf(const ProfileDive& dive);

inline constexpr int kSegLabels = 20;     // SegLbl(0..19)
inline constexpr int kLoadingLabels = 12; // TLBGLbl, O2BGLbl
inline constexpr int kAscentLabels = 5;   // VARILbl

struct SimDisplayState {
    std::array<SegmentLabel, kSegLabels> seg;
    std::array<SegmentLabel, kLoadingLabels> tlbg, o2bg;
    std::array<SegmentLabel, kAscentLabels> vari;
    bool blinkViol = false, blinkSlow = false, blinkDeco = false, blinkLink = false, blinkGas = false;
    bool blinkPhase = false;   // false: the next tick hides
    int gasWordTank = 0;
    bool flashing = false;     // the blink timer runs

    // The labels as designed, before any sample is shown.
    SimDisplayState();
};

// Blanks the display: labels 0 to 17 and every bar segment empty and visible.
void ClearLCD(SimDisplayState& st);
// Writes one sample into the display and says whether the blink timer runs.
void LCDShow(SimDisplayState& st, const ReadOut& r, const DisplayFacts& f);
// One blink tick: hides or shows again what blinks.
void FlashTick(SimDisplayState& st, const DisplayFacts& f);

// The family of the DSEG7 segment font, loaded once from the system's font folder;
// empty when it is not installed.
QString SegmentFontFamily();

class SimDisplay : public QWidget {
    Q_OBJECT
public:
    explicit SimDisplay(QWidget* parent = nullptr);

    void ClearLCD();
    void LCDShow(const ReadOut& r, const DisplayFacts& f);
    // What the blink timer runs each second.
    void FlashTimerTick();
    // Tips of the bar segments by number: tissue loading, oxygen (its lower six
    // segments), ascent rate.
    void SetBarTips();
    // The tip shown at a point of the display (empty where none).
    QString TipAt(QPoint pos) const;

    const SimDisplayState& State() const { return state_; }
    QTimer& FlashTimer() { return flashTimer_; }
    QSize sizeHint() const override;

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void SyncTimer();

    SimDisplayState state_;
    DisplayFacts facts_;
    QTimer flashTimer_;
    QString fontFamily_;
    QString tlbgTip_, o2bgTip_, variTip_;
};

}  // namespace profileview
