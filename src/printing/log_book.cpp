#include "printing/log_book.h"

#include "common/dates_times.h"
#include "common/globals.h"
#include "common/message_box.h"
#include "common/print_text.h"
#include "common/temperature_pressure_text.h"
#include "common/texts.h"
#include "common/units.h"
#include "common/vb_runtime.h"
#include "common/volume_time_weight_text.h"
#include "platform/db.h"
#include "platform/long_work.h"
#include "printing/print_option.h"
#include "printing/print_output.h"

#include <QFontDatabase>
#include <QStringList>
#include <algorithm>
#include <cmath>
#include <optional>
#include <stdexcept>
#include <unordered_set>
#include <vector>

namespace printing {

using Global_Functions::GetText;

namespace {

// --- the page layout, in twips ---

enum class Kind { Caption, Field, Rule, Box, UnitBox, HandBox, Profile };
enum class Align { Left, Centre, Right };

struct Element {
    Kind kind;
    int x, y, w, h;          // a rule runs from x to x + w at y
    int text = 0;            // caption text number (0: the literal)
    const char* literal = nullptr;
    int index = 0;           // value field, unit box or tick box number
    bool bold = false;
    Align align = Align::Left;
    const char* key = nullptr;   // names the elements that the Letter half moves
};

constexpr Element Cap(int text, int x, int y, int w, int h = 255, bool bold = false, Align a = Align::Left,
                      const char* key = nullptr) {
    return {Kind::Caption, x, y, w, h, text, nullptr, 0, bold, a, key};
}
constexpr Element Bold(int text, int x, int y, int w, int h = 255, const char* key = nullptr) {
    return Cap(text, x, y, w, h, true, Align::Left, key);
}
constexpr Element Mid(int text, int x, int y, int w, const char* key = nullptr) {
    return Cap(text, x, y, w, 255, true, Align::Centre, key);
}
constexpr Element Fld(int index, int x, int y, int w, const char* key = nullptr, Align a = Align::Left) {
    return {Kind::Field, x, y, w, 255, 0, nullptr, index, false, a, key};
}
constexpr Element Rule(int x1, int x2, int y, const char* key = nullptr) {
    return {Kind::Rule, x1, y, x2 - x1, 0, 0, nullptr, 0, false, Align::Left, key};
}
constexpr Element Box(int x, int y, int w, int h, const char* key = nullptr) {
    return {Kind::Box, x, y, w, h, 0, nullptr, 0, false, Align::Left, key};
}
constexpr Element Unit(int index, const char* caption, int x, int y, int w, int h = 255, const char* key = nullptr) {
    return {Kind::UnitBox, x, y, w, h, 0, caption, index, false, Align::Left, key};
}
constexpr Element Hand(int index, int text, int x, int y, int w, const char* key = nullptr) {
    return {Kind::HandBox, x, y, w, 255, text, nullptr, index, false, Align::Left, key};
}

// Caption texts of the page.
enum : int {
    kLifetimeNo = 6300, kDcDiveNo, kDate, kLocation, kSite, kBuddy, kTime, kIn, kOut, kSurfaceInterval,
    kSafetyStop, kMaxDepth, kBottomTime, kAverageDepth, kTemperature, kSurface, kWater, kTank1, kTank2, kTank3,
    kSize, kStart, kEnd, kSac, kCondition, kFresh, kSalt, kShore, kBoat, kWaves, kCurrent, kSurf, kSurge, kDay,
    kNight, kVisibility, kComments, kVerification, kInstructor, kDiveMaster, kBuddyBox, kCertification, kTotal,
    kDiveNo
};

// The tank box at X: caption, size, start and end pressures, air consumption.
constexpr int kTankX[3] = {720, 3000, 5280};
constexpr int kTankField[3][4] = {{14, 15, 16, 27}, {17, 18, 19, 28}, {20, 21, 22, 29}};
constexpr int kTankBox[3][6] = {{8, 9, 10, 11, 22, 23}, {12, 13, 14, 15, 24, 25}, {16, 17, 18, 19, 26, 27}};

#define TANK(t)                                                                                           \
    Box(kTankX[t], 4800, 2175, 2655, "tank.box"),                                                         \
        Bold(kTank1 + (t), kTankX[t] + 120, 4920, 1935, 255, "tank.cap"),                                 \
        Cap(kSize, kTankX[t] + 120, 5280, 450), Fld(kTankField[t][0], kTankX[t] + 600, 5280, 735),        \
        Rule(kTankX[t] + 600, kTankX[t] + 1320, 5520),                                                     \
        Unit(kTankBox[t][0], "FT\u00B3", kTankX[t] + 1440, 5160, 615),                                   \
        Unit(kTankBox[t][1], "L", kTankX[t] + 1440, 5400, 720),                                           \
        Cap(kStart, kTankX[t] + 120, 5760, 450), Fld(kTankField[t][1], kTankX[t] + 600, 5760, 735),       \
        Rule(kTankX[t] + 600, kTankX[t] + 1320, 6000),                                                     \
        Unit(kTankBox[t][2], "PSI", kTankX[t] + 1440, 5880, 615, 255, "psi"),                             \
        Unit(kTankBox[t][3], "BAR", kTankX[t] + 1440, 6120, 720, 255, "bar"),                             \
        Cap(kEnd, kTankX[t] + 120, 6120, 450), Fld(kTankField[t][2], kTankX[t] + 600, 6120, 735),         \
        Rule(kTankX[t] + 600, kTankX[t] + 1320, 6360),                                                     \
        Cap(kSac, kTankX[t] + 120, 6720, 450, 255, false, Align::Left, "sac.row"),                        \
        Fld(kTankField[t][3], kTankX[t] + 600, 6720, 735, "sac.row"),                                     \
        Rule(kTankX[t] + 600, kTankX[t] + 1320, 6960, "sac.rule"),                                        \
        Unit(kTankBox[t][4], "FT\u00B3/ Min", kTankX[t] + 1440, 6600, 615, 375, "sac.imp"),              \
        Unit(kTankBox[t][5], "L/ Min", kTankX[t] + 1440, 6960, 615, 375, "sac.met")

// The A5 page, 7560 x 11625 twips. A caption in front of a value field ends before the
// field, so that a longer wording is set smaller instead of running into the value.
constexpr Element kA5Page[] = {
    // header
    Bold(kLifetimeNo, 720, 120, 1695), Fld(26, 2520, 120, 855, "ltdn"), Rule(2520, 3360, 360, "ltdn.rule"),
    Bold(kDcDiveNo, 3720, 120, 1215, 255, "dcno"), Fld(0, 4920, 120, 615), Rule(4920, 5520, 360),
    Bold(kDate, 5760, 120, 570), Fld(1, 6360, 120, 1095), Rule(6360, 7440, 360),
    Bold(kLocation, 720, 480, 855), Fld(2, 1800, 480, 2415, "location"), Rule(1800, 7440, 720),
    Bold(kSite, 720, 840, 855), Fld(3, 1800, 840, 5655), Rule(1800, 7440, 1080),
    Bold(kBuddy, 720, 1200, 1050), Fld(4, 1800, 1200, 5655), Rule(1800, 7440, 1440),
    // time
    Box(720, 1560, 2175, 1455), Bold(kTime, 840, 1680, 1575),
    Cap(kIn, 840, 1920, 330), Fld(5, 1200, 1920, 855), Rule(1200, 2040, 2160),
    Unit(0, "AM", 2160, 1800, 615), Unit(1, "PM", 2160, 2040, 615),
    Cap(kOut, 840, 2520, 330), Fld(6, 1200, 2520, 855), Rule(1200, 2040, 2760),
    Unit(2, "AM", 2160, 2400, 615), Unit(3, "PM", 2160, 2640, 615),
    // profile
    Box(3000, 1560, 4455, 3135), {Kind::Profile, 0, 0, 0, 0},
    Fld(7, 3120, 1680, 1455), Rule(3120, 4560, 1920), Cap(kSurfaceInterval, 3120, 1920, 1575, 495),
    Cap(kSafetyStop, 5760, 3000, 1455, 255, false, Align::Left, "stop.cap"), Fld(10, 5760, 3240, 1335, "stop.field"),
    Rule(5760, 7200, 3240),
    Fld(8, 3120, 3720, 1095), Rule(3120, 4200, 3960), Cap(kMaxDepth, 3120, 3960, 1095),
    Unit(6, "FT", 3120, 4320, 615), Unit(7, "M", 3720, 4320, 615, 255, "depth.m"),
    Fld(9, 4560, 3720, 1095), Rule(4560, 5640, 3960), Cap(kBottomTime, 4560, 3960, 975, 375),
    Fld(11, 5880, 3720, 1335), Rule(5880, 7200, 3960), Cap(kAverageDepth, 5880, 3960, 1455),
    // temperature
    Box(720, 3120, 2175, 1575), Bold(kTemperature, 840, 3240, 2055),
    Cap(kSurface, 840, 3600, 690), Fld(12, 1560, 3600, 1215), Rule(1560, 2760, 3840),
    Cap(kWater, 840, 3960, 690), Fld(13, 1560, 3960, 1215), Rule(1560, 2760, 4200),
    Unit(4, "F", 840, 4320, 615), Unit(5, "C", 1560, 4320, 615),
    // tanks
    TANK(0), TANK(1), TANK(2),
    // condition
    Box(720, 7560, 5055, 1095, "cond.box"), Mid(kCondition, 840, 7680, 4815, "cond.cap"),
    Hand(0, kFresh, 840, 7920, 720, "cond.row1"), Hand(1, kSalt, 840, 8280, 720, "cond.row2"),
    Hand(2, kShore, 1800, 7920, 720, "cond.row1"), Hand(3, kBoat, 1800, 8280, 720, "cond.row2"),
    Hand(4, kWaves, 2760, 7920, 960, "cond.row1"), Hand(5, kCurrent, 2760, 8280, 960, "cond.row2"),
    Hand(6, kSurf, 3960, 7920, 720, "cond.row1"), Hand(7, kSurge, 3960, 8280, 720, "cond.row2"),
    Hand(8, kDay, 4920, 7920, 720, "cond.row1"), Hand(9, kNight, 4920, 8280, 720, "cond.row2"),
    // visibility
    Box(5880, 7560, 1575, 1095, "cond.box"), Mid(kVisibility, 6000, 7680, 1335, "cond.cap"),
    Fld(23, 6000, 7920, 1215), Rule(6000, 7200, 8160),
    Unit(20, "FT", 6000, 8280, 495, 255, "vis.ft"), Unit(21, "M", 6600, 8280, 615, 255, "vis.m"),
    // comments
    Bold(kComments, 720, 8760, 975), Rule(1680, 7440, 9000), Rule(720, 7440, 9360), Rule(720, 7440, 9720),
    // verification
    Box(720, 9840, 4695, 1695, "ver.box"), Mid(kVerification, 840, 9960, 4815),
    Rule(840, 5280, 10680, "ver.sign"),
    Hand(10, kInstructor, 840, 10800, 1080, "ver.hand"), Hand(11, kDiveMaster, 2160, 10800, 1320, "ver.hand"),
    Hand(12, kBuddyBox, 3720, 10800, 1200, "ver.hand"),
    Cap(kCertification, 840, 11160, 1335, 255, false, Align::Left, "ver.cert"), Rule(2040, 5280, 11400, "ver.certline"),
    // total bottom time
    Box(5520, 9840, 1935, 1695, "ver.box"), Bold(kTotal, 5640, 9960, 1695, 495),
    Fld(24, 5640, 10440, 975, "total.field", Align::Right), Rule(5640, 6600, 10680, "total.rule"),
    {Kind::Caption, 6600, 10560, 135, 255, 0, ":", 0, false, Align::Centre},
    Fld(25, 6720, 10440, 495, "total.field"), Rule(6720, 7200, 10680, "total.rule"),
};
#undef TANK

// What the Letter half changes: every element with the key gets the values that are not
// -1 (x as on the left half, y absolute); the right half then moves by rightDx, rightDy
// beyond its 7920 twips.
struct Change {
    const char* key;
    int x, y, w, h, text, rightDx, rightDy;
};
constexpr Change kLetterChanges[] = {
    {"dcno", 3720, -1, 855, -1, kDiveNo, 0, 0},
    {"ltdn", 2280, -1, 1335, -1, -1, 0, 0},
    {"ltdn.rule", 2280, -1, 1200, -1, -1, 0, 0},
    {"location", -1, -1, 5655, -1, -1, 0, 0},
    {"stop.field", -1, 3000, -1, -1, -1, 0, 0},
    {"stop.cap", -1, 3240, -1, -1, -1, 0, 0},
    {"tank.box", -1, -1, -1, 2535, -1, 0, 0},
    {"tank.cap", -1, -1, 2175, -1, -1, 0, 0},
    {"psi", -1, 5760, -1, -1, -1, 0, 0},
    {"bar", -1, 6000, -1, -1, -1, 0, 0},
    {"sac.row", -1, 6600, -1, -1, -1, 0, 0},
    {"sac.rule", -1, 6840, -1, -1, -1, 0, 0},
    {"sac.imp", -1, 6480, -1, -1, -1, 0, 0},
    {"sac.met", -1, 6840, -1, -1, -1, 0, 0},
    {"cond.box", -1, 7440, -1, 1215, -1, 0, 0},
    {"cond.cap", -1, 7560, -1, -1, -1, 0, 0},
    {"cond.row1", -1, 7800, -1, -1, -1, 0, 0},
    {"cond.row2", -1, 8160, -1, -1, -1, 0, 0},
    {"ver.box", -1, -1, -1, 1575, -1, 0, 0},
    {"ver.sign", -1, 10560, -1, -1, -1, 0, 0},
    {"ver.hand", -1, 10680, -1, -1, -1, 0, 0},
    {"ver.cert", -1, 11040, -1, -1, -1, 0, 0},
    {"ver.certline", -1, 11280, -1, -1, -1, 0, 0},
    {"total.rule", -1, 10800, -1, -1, -1, 0, 0},
    {"total.field", -1, -1, -1, -1, -1, 0, 120},
    {"depth.m", 3600, -1, -1, -1, -1, 0, 0},
    {"vis.ft", -1, -1, 615, -1, -1, 0, 0},
    {"vis.m", -1, -1, -1, -1, -1, 120, 0},
};

struct Placed {
    Element e;
    int rightDx = 0, rightDy = 0;
};

// The left half of the Letter sheet: the A5 page 240 twips further left, with the
// sheet's own changes.
const std::vector<Placed>& LetterHalf() {
    static const std::vector<Placed> half = [] {
        std::vector<Placed> out;
        for (const Element& a5 : kA5Page) {
            Placed p{a5};
            p.e.x -= 240;
            if (a5.key) {
                for (const Change& c : kLetterChanges) {
                    if (QByteArrayView(c.key) != QByteArrayView(a5.key)) continue;
                    if (c.x >= 0) p.e.x = c.x;
                    if (c.y >= 0) p.e.y = c.y;
                    if (c.w >= 0) p.e.w = c.w;
                    if (c.h >= 0) p.e.h = c.h;
                    if (c.text >= 0) p.e.text = c.text;
                    p.rightDx = c.rightDx;
                    p.rightDy = c.rightDy;
                }
            }
            out.push_back(p);
        }
        return out;
    }();
    return half;
}

// The profile of the profile box: surface, descent, bottom, ascent, safety stop and
// the final ascent.
constexpr int kProfile[][2] = {{3120, 2400}, {4200, 2400}, {4440, 3600}, {5520, 3600},
                               {5640, 2760}, {7200, 2760}, {7320, 2400}};

constexpr double kPageFontSize = 8.25;
constexpr double kSmallestFontSize = 4.5;
constexpr int kLineHeight = 255;   // a label of one line
constexpr int kTickSide = 165;      // the tick box square
constexpr int kTickCaption = 240;   // the caption beside it
constexpr int kValueInset = 60;

// --- drawing ---

// A rectangle of the page, in twips.
struct Rect {
    double l, t, r, b;
};

constexpr int kRoomGap = 45;        // what a caption keeps clear of the next thing on its line
constexpr int kBoxInset = 105;      // and of a box's right side and foot
constexpr int kWritingRoom = 240;   // the least of a field that is kept for its value or a hand
constexpr int kTolerance = 30;      // lines that only touch do not meet
constexpr int kGapBelow = 30;       // what a wrapped caption keeps clear of the thing below it

class PageDrawer {
public:
    explicit PageDrawer(platform::PrinterSurface& p) : p_(p) {
        face_ = Global_Functions::PrintFace();
        const int dpi = std::max(72, p_.LogicalDpiY());
        thin_ = std::max(1, int(std::lround(dpi / 150.0)));
        thick_ = std::max(2, int(std::lround(dpi / 64.0)));
    }

    // The page's surface in twips over the form of width x height, which the surface
    // centres on the paper.
    void SetUpPage(int formWidth, int formHeight) {
        p_.SetPageSize(formWidth / 1440.0, formHeight / 1440.0);
        p_.Scale(0, 0, formWidth, formHeight);
        p_.SetFontName(face_);
        p_.SetFontUnderline(false);
        p_.SetForeColor(kInk);
        p_.SetDrawStyle(platform::kSolidLine);
    }

    // Draws one filled page (or half sheet) of elements, already at their places.
    // Every caption first gets its room: its own box and what the page leaves free
    // beside and below it (another caption, a value with the part of its field it
    // needs, a rule, a box's side, the drawn profile); a caption that runs into a value
    // field moves that field's value on to after it.
    void DrawPage(const std::vector<Element>& elements, const QString* label2, const bool* opts) {
        obstacles_.clear();
        owner_.clear();
        soft_.clear();
        pageRight_ = pageBottom_ = 0;
        for (std::size_t i = 0; i < elements.size(); ++i) AddObstacles(elements[i], int(i), label2);
        for (const Element& e : elements) {
            if (e.kind == Kind::Rule || e.kind == Kind::Box) {
                pageRight_ = std::max(pageRight_, double(e.x + e.w));
                pageBottom_ = std::max(pageBottom_, double(e.y + e.h));
            }
        }
        std::vector<Placement> placed(elements.size());
        for (std::size_t i = 0; i < elements.size(); ++i) {
            const Element& e = elements[i];
            if (e.kind == Kind::Caption)
                placed[i] = PlaceCaption(int(i), e.x, e.y, e.w, e.h, e.text ? GetText(e.text) : QString::fromUtf8(e.literal),
                                         e.align, e.bold);
            else if (e.kind == Kind::UnitBox || e.kind == Kind::HandBox)
                placed[i] = PlaceCaption(int(i), e.x + kTickCaption, e.y, e.w - kTickCaption, e.h,
                                         e.kind == Kind::UnitBox ? QString::fromUtf8(e.literal) : GetText(e.text),
                                         Align::Left, false);
        }
        for (std::size_t i = 0; i < elements.size(); ++i) {
            const Element& e = elements[i];
            switch (e.kind) {
                case Kind::Caption:
                    PrintPlaced(placed[i]);
                    break;
                case Kind::Field:
                    if (!label2[e.index].isEmpty()) {
                        double start = e.x + (e.align == Align::Left ? kValueInset : 0);
                        for (const Placement& c : placed)
                            if (c.used && Meets(c.extent, {double(e.x) - kRoomGap, double(e.y), double(e.x + e.w),
                                                           double(e.y + kLineHeight)}))
                                start = std::max(start, c.extent.r + kRoomGap);
                        Value(start, e.y, e.x + e.w - start, label2[e.index], e.align);
                    }
                    break;
                case Kind::Rule:
                    p_.SetDrawWidth(thin_);
                    p_.Line(e.x, e.y, e.x + e.w, e.y, kInk);
                    break;
                case Kind::Box:
                    p_.SetDrawWidth(thin_);
                    p_.Line(e.x, e.y, e.x + e.w, e.y, kInk);
                    p_.Line(e.x + e.w, e.y, e.x + e.w, e.y + e.h, kInk);
                    p_.Line(e.x + e.w, e.y + e.h, e.x, e.y + e.h, kInk);
                    p_.Line(e.x, e.y + e.h, e.x, e.y, kInk);
                    break;
                case Kind::UnitBox:
                    TickBox(e.x, e.y, e.h, opts[e.index]);
                    PrintPlaced(placed[i]);
                    break;
                case Kind::HandBox:
                    TickBox(e.x, e.y, e.h, false);
                    PrintPlaced(placed[i]);
                    break;
                case Kind::Profile:
                    p_.SetDrawWidth(thick_);
                    for (std::size_t k = 1; k < std::size(kProfile); ++k)
                        p_.Line(kProfile[k - 1][0] + e.x, kProfile[k - 1][1] + e.y, kProfile[k][0] + e.x,
                                kProfile[k][1] + e.y, kInk);
                    break;
            }
        }
    }

private:
    static constexpr std::uint32_t kInk = platform::PackedRgb(0, 0, 64);

    struct Placement {
        bool used = false;
        QStringList lines;
        double x = 0, y = 0, w = 0, size = kPageFontSize;
        bool bold = false;
        Align align = Align::Left;
        Rect extent{};
    };

    static bool Meets(const Rect& a, const Rect& b) {
        return a.l < b.r - kTolerance && b.l < a.r - kTolerance && a.t < b.b - kTolerance && b.t < a.b - kTolerance;
    }

    // What an element takes of the page, as the captions see it.
    void AddObstacles(const Element& e, int index, const QString* label2) {
        // A caption's box, until the caption is placed, is soft: the layout gives it to the
        // caption, so another caption may still use it within its own box.
        auto add = [&](double l, double t, double r, double b, bool soft = false) {
            obstacles_.push_back({l, t, r, b});
            owner_.push_back(index);
            soft_.push_back(soft);
        };
        switch (e.kind) {
            case Kind::Caption:
                add(e.x, e.y, e.x + e.w, e.y + e.h, true);
                break;
            case Kind::UnitBox:
            case Kind::HandBox: {
                const double top = e.y + (std::min(e.h, kLineHeight) - kTickSide) / 2.0;
                add(e.x, top, e.x + kTickSide, top + kTickSide);
                add(e.x + kTickCaption, e.y, e.x + e.w, e.y + std::max(e.h, kLineHeight), true);
                break;
            }
            case Kind::Field: {
                // The value keeps the right part of its field that it needs; an empty field
                // keeps some room for a hand.
                double need = kWritingRoom;
                if (!label2[e.index].isEmpty()) {
                    p_.SetFontBold(false);
                    p_.SetFontSize(kPageFontSize);
                    need = std::max(need, double(p_.TextWidth(label2[e.index])) + kValueInset);
                }
                add(e.x + e.w - std::min(double(e.w), need), e.y, e.x + e.w, e.y + kLineHeight);
                break;
            }
            case Kind::Rule:
                add(e.x, e.y - 1, e.x + e.w, e.y + 1);
                break;
            case Kind::Box:
                add(e.x, e.y - 1, e.x + e.w, e.y + 1);
                add(e.x, e.y + e.h - kRoomGap, e.x + e.w, e.y + e.h + 1);
                add(e.x - 1, e.y, e.x + 1, e.y + e.h);
                add(e.x + e.w - kBoxInset + kRoomGap, e.y, e.x + e.w + 1, e.y + e.h);
                break;
            case Kind::Profile:
                for (std::size_t k = 1; k < std::size(kProfile); ++k) {
                    const double x1 = kProfile[k - 1][0] + e.x, y1 = kProfile[k - 1][1] + e.y;
                    const double x2 = kProfile[k][0] + e.x, y2 = kProfile[k][1] + e.y;
                    add(std::min(x1, x2) - 30, std::min(y1, y2) - 30, std::max(x1, x2) + 30, std::max(y1, y2) + 30);
                }
                break;
        }
    }

    // The caption of element index in the room it has, through the pages' one fitting
    // routine for captions; its extent then stands in the way of the captions after it.
    Placement PlaceCaption(int index, double x, double y, double w, double h, const QString& text, Align align,
                           bool bold) {
        Placement out;
        if (text.isEmpty()) return out;
        p_.SetFontBold(bold);
        p_.SetFontSize(kPageFontSize);
        // One line may always take the caption's own box; more lines take only what is
        // free, and keep a little clear of what stands below them.
        const double own = std::max(h, double(kLineHeight));
        auto room = [&](double height) -> double {
            // One line of the size tried now: at a small size two lines can be as short as
            // one of the layout's, and they must then still keep clear of a rule below.
            const bool oneLine = height <= double(p_.TextHeight()) * 1.5;
            const bool withinOwn = height <= own + kTolerance;
            const double top = y, bottom = y + height + (withinOwn ? 0 : kGapBelow);
            if (!oneLine && bottom > pageBottom_) return 0;
            double limit = std::max(pageRight_, x + w);
            for (std::size_t i = 0; i < obstacles_.size(); ++i) {
                if (owner_[i] == index) continue;
                const Rect& o = obstacles_[i];
                if (o.b <= top + kTolerance || o.t >= bottom - kTolerance || o.r <= x + kTolerance) continue;
                // Another caption's box standing in this caption's own box is the layout's
                // overlap: it limits only what lies beyond the own box.
                if (withinOwn && soft_[i]) {
                    limit = std::min(limit, std::max(o.l - kRoomGap, x + w));
                    continue;
                }
                if (o.l <= x + kTolerance) {
                    if (!oneLine) return 0;
                    continue;
                }
                limit = std::min(limit, o.l - kRoomGap);
            }
            double across = limit - x;
            if (oneLine) across = std::max(across, w);
            // A centred or right-aligned caption keeps to its own box across.
            if (align != Align::Left) across = std::min(across, w);
            return across;
        };
        const Global_Functions::Fitted fitted = Global_Functions::FitIntoRoom(p_, text, room, kSmallestFontSize);
        out.used = true;
        out.lines = fitted.lines;
        out.size = fitted.size;
        out.bold = bold;
        out.align = align;
        out.x = x;
        out.y = y;
        out.w = w;
        double widest = 0;
        for (const QString& line : fitted.lines) widest = std::max(widest, double(p_.TextWidth(line)));
        const double height = std::max(1, int(fitted.lines.size())) * double(p_.TextHeight());
        out.extent = align == Align::Left ? Rect{x, y, x + widest, y + height} : Rect{x, y, x + w, y + height};
        // Its room is now what it took.
        for (std::size_t i = 0; i < obstacles_.size(); ++i) {
            if (owner_[i] != index || !soft_[i]) continue;
            obstacles_[i] = out.extent;
            soft_[i] = false;
        }
        return out;
    }

    void PrintPlaced(const Placement& c) {
        if (!c.used) return;
        p_.SetFontBold(c.bold);
        p_.SetFontSize(c.size);
        double ly = c.y;
        for (const QString& line : c.lines) {
            const double tw = p_.TextWidth(line);
            double lx = c.x;
            if (c.align == Align::Centre) lx = c.x + (c.w - tw) / 2;
            else if (c.align == Align::Right) lx = c.x + c.w - tw;
            p_.SetCurrentX(float(lx));
            p_.SetCurrentY(float(ly));
            p_.Print(line, false);
            ly += p_.TextHeight();
        }
    }

    // A value in its field: cut with an ellipsis when it is wider than the field.
    void Value(double x, double y, double w, const QString& text, Align align) {
        p_.SetFontBold(false);
        p_.SetFontSize(kPageFontSize);
        Global_Functions::FitBox box;
        box.width = std::max(0.0, w);
        const Global_Functions::Fitted fitted = Global_Functions::FitText(p_, text, box);
        const QString line = fitted.lines.value(0);
        const double tw = p_.TextWidth(line);
        double lx = x;
        if (align == Align::Centre) lx = x + (w - tw) / 2;
        else if (align == Align::Right) lx = x + w - tw;
        p_.SetCurrentX(float(lx));
        p_.SetCurrentY(float(y));
        p_.Print(line, false);
    }

    void TickBox(double x, double y, double h, bool ticked) {
        const double top = y + (std::min(h, 255.0) - kTickSide) / 2;
        p_.SetDrawWidth(thin_);
        p_.Line(x, top, x + kTickSide, top, kInk);
        p_.Line(x + kTickSide, top, x + kTickSide, top + kTickSide, kInk);
        p_.Line(x + kTickSide, top + kTickSide, x, top + kTickSide, kInk);
        p_.Line(x, top + kTickSide, x, top, kInk);
        if (ticked) {
            p_.SetFontBold(true);
            p_.SetFontSize(7);
            const QString mark = QStringLiteral("X");
            p_.SetCurrentX(float(x + (kTickSide - p_.TextWidth(mark)) / 2));
            p_.SetCurrentY(float(top + (kTickSide - p_.TextHeight()) / 2));
            p_.Print(mark, false);
        }
    }

    platform::PrinterSurface& p_;
    QString face_;
    int thin_ = 1, thick_ = 2;
    std::vector<Rect> obstacles_;
    std::vector<int> owner_;   // the element each obstacle belongs to
    std::vector<bool> soft_;   // a caption's box not yet taken by its caption
    double pageRight_ = 0, pageBottom_ = 0;
};

// --- the values of a page ---

// The number a column holds; none for null and for anything that is not a finite number.
std::optional<double> NumberOf(const QVariant& v) {
    if (Runtime::IsNull(v)) return std::nullopt;
    bool ok = false;
    const double d = v.toDouble(&ok);
    if (!ok || !std::isfinite(d)) return std::nullopt;
    return d;
}

// A number by a format pattern, without a trailing decimal separator.
QString Pattern(float v, const char* pattern) {
    QString s = Runtime::Format(QVariant(v), QString::fromLatin1(pattern));
    if (!s.isEmpty() && !s.back().isDigit()) s.chop(1);
    return s;
}
QString Pattern(double v, const char* pattern) {
    QString s = Runtime::Format(QVariant(v), QString::fromLatin1(pattern));
    if (!s.isEmpty() && !s.back().isDigit()) s.chop(1);
    return s;
}

// Converted values are single precision; a stored value keeps its own.
using Convert = float (*)(const QVariant&);

// value by pattern, converted on a metric page; empty for no number, and unless
// zeroToo for a value not above 0.
QString Shown(const QVariant& v, bool imperial, Convert metric, const char* imperialPattern,
              const char* metricPattern, bool zeroToo = false) {
    const std::optional<double> d = NumberOf(v);
    if (!d || (!zeroToo && *d <= 0)) return {};
    if (imperial) return Pattern(*d, imperialPattern);
    return Pattern(metric(QVariant(*d)), metricPattern);
}

float FeetToMeters(const QVariant& v) { return Global_Functions::FeetToMeters(v); }
// Metres not cut: a maximum depth rounds from them.
float ExactMeters(const QVariant& v) { return float(Global_Functions::ExactMetersOfFeet(NumberOf(v).value_or(0))); }
// Bar and Celsius not cut: the page's whole numbers round from them.
float ExactBar(const QVariant& v) { return float(Global_Functions::ExactBarOfPsi(NumberOf(v).value_or(0))); }
float CuFtToLiters(const QVariant& v) { return Global_Functions::CuFtToLiters(v); }
float ExactCelsius(const QVariant& v) {
    return float(Global_Functions::ExactCelsiusOfFahrenheit(NumberOf(v).value_or(0)));
}

db::Database& Log() {
    if (!Globals::LogDB) throw std::runtime_error("no log is open");
    return *Globals::LogDB;
}

// A positive key column, as a number to bind; none otherwise.
std::optional<qint64> KeyOf(const QVariant& v) {
    const std::optional<double> d = NumberOf(v);
    if (!d || *d <= 0 || *d > 9.0e15) return std::nullopt;
    return qint64(*d);
}

// The cylinder size and its unit of one tank: the size as stored, and true when the
// cylinder is defined in cubic feet.
struct Cylinder {
    QString size;
    bool cubicFeet = false;
};
std::optional<Cylinder> CylinderOf(const char* column, const QVariant& diveId) {
    auto rs = Log().OpenRecordset(QStringLiteral("SELECT C.SIZE, C.UNITS FROM CYLINDER_SOURCES C, DIVE_CYLINDERS D "
                                                 "WHERE C.ID = D.%1 AND D.DIVEID = ?")
                                      .arg(QLatin1String(column)),
                                  db::RecordsetType::Snapshot, {diveId});
    if (rs->IsEOF()) return std::nullopt;
    Cylinder c;
    c.size = Runtime::Str(rs->Field(0));
    c.cubicFeet = NumberOf(rs->Field(1)) == 1.0;
    return c;
}

// Fills the value fields label2[0..29] and the unit boxes opts[0..27] of one page from a
// dive row. A column without a value leaves its field empty.
void FillLogBookPage(const db::Recordset& row, QString* label2, bool* opts) {
    auto f = [&](const char* column) { return row.Field(QString::fromLatin1(column)); };
    const QVariant diveId = f("DIVEID");
    const bool imperial = LoadUnitOption(diveId, f("MODELID")) == 1;

    for (int n : {4, 6, 10, 14, 18, 20, 22, 24, 26}) opts[n] = imperial;
    for (int n : {5, 7, 11, 15, 19, 21, 23, 25, 27}) opts[n] = !imperial;

    label2[26] = Runtime::Str(f("LIFETIMEDIVENO"));
    label2[0] = Runtime::Str(f("DIVENO"));
    const QVariant date = f("DIVEDATE");
    if (!Runtime::IsNull(date) && !date.toString().isEmpty()) label2[1] = Global_Functions::ToDisplayDate(date.toString());

    if (const auto loc = KeyOf(f("LOCID")))
        label2[2] = Log().Scalar(QStringLiteral("SELECT LOCATIONNAME FROM LOCATIONS WHERE LOCID = ?"), {*loc}).toString();
    if (const auto site = KeyOf(f("SITEID")))
        label2[3] = Log().Scalar(QStringLiteral("SELECT DIVESITE FROM DIVESITES WHERE SITEID = ?"), {*site}).toString();
    {
        auto rs = Log().OpenRecordset(QStringLiteral("SELECT U.NAME FROM BUDDIES B, USERINFO U WHERE U.USERTYPE = 4 "
                                                     "AND B.BUDDYID = U.USERID AND B.DIVEID = ?"),
                                      db::RecordsetType::Snapshot, {diveId});
        QStringList names;
        for (; !rs->IsEOF(); rs->MoveNext()) names << rs->Field(0).toString();
        label2[4] = names.join(QStringLiteral(", "));
    }

    // The times on the 12-hour clock, the minutes of the bottom time added for "out".
    const QVariant timeIn = f("DIVETIME");
    if (!Runtime::IsNull(timeIn) && !timeIn.toString().isEmpty()) {
        const QString in = Global_Functions::To12HourTime(timeIn.toString());
        label2[5] = in.left(5);
        opts[in.endsWith(QLatin1String("AM")) ? 0 : 1] = true;
        if (const auto minutes = NumberOf(f("BTIME")); minutes && std::fabs(*minutes) < 1.0e9) {
            const QString out =
                Global_Functions::To12HourTime(Global_Functions::AddMinutesToTime(timeIn.toString(), QVariant(*minutes)));
            label2[6] = out.left(5);
            opts[out.endsWith(QLatin1String("AM")) ? 2 : 3] = true;
        }
    }

    label2[12] = Shown(f("SURFACE"), imperial, ExactCelsius, "##0", "##0");
    label2[13] = Shown(f("TEMP"), imperial, ExactCelsius, "##0", "##0");
    label2[7] = Runtime::Str(f("STIME"));

    // The maximum depth with its sixteenths of a foot.
    if (const auto feet = NumberOf(f("MDEPTH"))) {
        const double depth = *feet + NumberOf(f("TDEPTH")).value_or(0) / 16;
        // The page's own notation (whole feet, metres to two places), rounded from the
        // exact metres as every view's depth is.
        label2[8] = Shown(QVariant(depth), imperial, ExactMeters, "###0", "##0.##", true);
    }
    label2[9] = Global_Functions::WholeMinutesText(f("BTIME"));
    label2[11] = Shown(f("AVGDEPTH"), imperial, FeetToMeters, "##0.##", "##0.##", true);

    struct Tank {
        const char *cylinder, *start, *end, *consumption;
    };
    constexpr Tank kTanks[3] = {{"CYL1", "SPSI", "EPSI", "AIRCONSUMP"},
                                {"CYL2", "SPSI2", "EPSI2", "AIRCONSUMP2"},
                                {"CYL3", "SPSI3", "EPSI3", "AIRCONSUMP3"}};
    for (int t = 0; t < 3; ++t) {
        if (const auto cyl = CylinderOf(kTanks[t].cylinder, diveId)) {
            label2[kTankField[t][0]] = cyl->size;
            opts[kTankBox[t][cyl->cubicFeet ? 0 : 1]] = true;
        }
        label2[kTankField[t][1]] = Shown(f(kTanks[t].start), imperial, ExactBar, "###0", "###0");
        label2[kTankField[t][2]] = Shown(f(kTanks[t].end), imperial, ExactBar, "###0", "###0");
        label2[kTankField[t][3]] = Shown(f(kTanks[t].consumption), imperial, CuFtToLiters, "##0.###", "##0.###");
    }

    label2[23] = Shown(f("VISIBILITY"), imperial, FeetToMeters, "###0", "###0");

    // Every dive of the log dated on or before this one's date, printed or not.
    if (!label2[1].isEmpty()) {
        const std::optional<double> total = NumberOf(
            Log().Scalar(QStringLiteral("SELECT SUM(BTIME) AS TOTBTIME FROM DIVEDATA WHERE DIVEDATE <= ?"), {date}));
        if (total && std::fabs(*total) < 9.0e15) {
            const qint64 minutes = qint64(*total);
            label2[24] = QString::number(minutes / 60);
            label2[25] = QStringLiteral("%1").arg(minutes % 60, 2, 10, QChar('0'));
        }
    }
}

// The dives of the selection, in lifetime order: a range by its numbers, else all dives
// (each tested against the list when the selection is a list).
enum class Mode { All, Range, List };
Mode SelectionMode() {
    if (LogBookFrom > 0 && LogBookTo > 0) return Mode::Range;
    if (LogBookFrom == 0 && LogBookTo == 0) return Mode::All;
    return Mode::List;
}

std::unique_ptr<db::Recordset> OpenDives() {
    if (SelectionMode() == Mode::Range)
        return Log().OpenRecordset(QStringLiteral("SELECT * FROM DIVEDATA WHERE LIFETIMEDIVENO >= ? AND "
                                                  "LIFETIMEDIVENO <= ? ORDER BY LIFETIMEDIVENO, DIVEID"),
                                   db::RecordsetType::Snapshot, {LogBookFrom, LogBookTo});
    return Log().OpenRecordset(QStringLiteral("SELECT * FROM DIVEDATA ORDER BY LIFETIMEDIVENO, DIVEID"),
                               db::RecordsetType::Snapshot);
}

// Whether the current row of the set is printed.
class Selection {
public:
    Selection() : mode_(SelectionMode()) {
        if (mode_ == Mode::List)
            for (std::int32_t n : LogBookList)
                if (n >= 1) listed_.insert(n);
    }
    bool Takes(const db::Recordset& row) const {
        if (mode_ != Mode::List) return true;
        const std::optional<double> n = NumberOf(row.Field(QStringLiteral("LIFETIMEDIVENO")));
        return n && *n == std::floor(*n) && std::fabs(*n) < 2.0e9 && listed_.count(std::int32_t(*n)) > 0;
    }

private:
    Mode mode_;
    std::unordered_set<std::int32_t> listed_;
};

constexpr int kA5Width = 7560, kA5Height = 11625;
constexpr int kSheetWidth = 15840, kSheetHeight = 11520;

}  // namespace

std::uint8_t LoadUnitOption(const QVariant& diveId, const QVariant& modelId) {
    static constexpr int kRecorded[] = {6685, 6687, 6766, 6768, 6769, 6771, 6772, 6777, 6877};
    const std::optional<double> model = NumberOf(modelId);
    if (model && std::find(std::begin(kRecorded), std::end(kRecorded), *model) != std::end(kRecorded)) {
        auto rs = Log().OpenRecordset(QStringLiteral("SELECT UNITS FROM DIVE_DC_SETTINGS WHERE DIVEID = ?"),
                                      db::RecordsetType::Snapshot, {diveId});
        if (!rs->IsEOF()) return Global_Functions::InvertSettingFlag(rs->Field(0));
    }
    return Globals::UnitFlag == 1 ? 1 : 0;
}

// --- A5 ---

A5_Form::A5_Form(platform::PrinterSurface& printer) : p_(printer) {}
A5_Form::~A5_Form() = default;

void A5_Form::PrintLogBook() {
    DrawThenEndDocument(p_, [&] {
        dives_ = OpenDives();
        const Selection selection;
        const int total = dives_->RecordCount();
        for (int row = 0; !dives_->IsEOF(); dives_->MoveNext(), ++row) {
            platform::LongWork::Tick(row, total);
            if (selection.Takes(*dives_)) PrintMe();
        }
        dives_.reset();
    });
}

void A5_Form::PrintMe() {
    Label2.fill(QString());
    Opts.fill(false);
    FillLogBookPage(*dives_, Label2.data(), Opts.data());
    if (PagesPrinted > 0) p_.NewPage();
    PageDrawer page(p_);
    page.SetUpPage(kA5Width, kA5Height);
    page.DrawPage(std::vector<Element>(std::begin(kA5Page), std::end(kA5Page)), Label2.data(), Opts.data());
    ++PagesPrinted;
}

// --- Letter ---

Letter_Form::Letter_Form(platform::PrinterSurface& printer) : p_(printer) {}
Letter_Form::~Letter_Form() = default;

void Letter_Form::PrintLogBook() {
    DrawThenEndDocument(p_, [&] {
        dives_ = OpenDives();
        const Selection selection;
        int half = -1;
        const int total = dives_->RecordCount();
        for (int row = 0; !dives_->IsEOF(); dives_->MoveNext(), ++row) {
            platform::LongWork::Tick(row, total);
            if (!selection.Takes(*dives_)) continue;
            PrintMe(half);
            half = half ? 0 : -1;
        }
        // The last dive went to a left half: its sheet, with the right half unfilled.
        if (half == 0) PrintSheet();
        dives_.reset();
    });
}

void Letter_Form::PrintMe(int& half) {
    if (half) {
        Label2.fill(QString());
        Opts.fill(false);
        FillLogBookPage(*dives_, Label2.data(), Opts.data());
    } else {
        FillLogBookPage(*dives_, Label2.data() + 30, Opts.data() + 28);
        PrintSheet();
    }
}

void Letter_Form::PrintSheet() {
    if (SheetsPrinted > 0) p_.NewPage();
    PageDrawer page(p_);
    page.SetUpPage(kSheetWidth, kSheetHeight);
    std::vector<Element> left, right;
    for (const Placed& placed : LetterHalf()) {
        left.push_back(placed.e);
        Element moved = placed.e;
        moved.x += 7920 + placed.rightDx;
        moved.y += placed.rightDy;
        right.push_back(moved);
    }
    page.DrawPage(left, Label2.data(), Opts.data());
    page.DrawPage(right, Label2.data() + 30, Opts.data() + 28);
    ++SheetsPrinted;
}

// --- the job ---

bool AnyLogBookDive() {
    auto dives = OpenDives();
    const Selection selection;
    for (; !dives->IsEOF(); dives->MoveNext())
        if (selection.Takes(*dives)) return true;
    return false;
}

bool PrintLogBookJob() {
    // The diver hears of a selection without dives before anything is asked.
    try {
        if (!AnyLogBookDive()) {
            CustomMsg_Function::ShowMessage(GetText(6349), 48, GetText(475));
            return false;
        }
    } catch (const std::exception&) {
        // The log could not be read: the job below reports it as a failed printing.
    }
    const auto target = ChooseOrientedPrintTarget(GetText(6828) + QStringLiteral(".pdf"));
    if (!target) return false;
    return RunPrintJob(*target, [&](platform::PrinterSurface& surface) {
        if (target->landscape) {
            Letter_Form form(surface);
            form.PrintLogBook();
        } else {
            A5_Form form(surface);
            form.PrintLogBook();
        }
    });
}

// Whether the language of the user interface has every caption of the log book.
bool LogBookCaptionsShown() {
    for (int n = kLifetimeNo; n <= kDiveNo; ++n)
        if (GetText(n).trimmed().isEmpty()) return false;
    for (int n = 6344; n <= 6348; ++n)
        if (GetText(n).trimmed().isEmpty()) return false;
    return true;
}

}  // namespace printing
