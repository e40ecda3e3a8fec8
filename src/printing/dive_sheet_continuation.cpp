// The dive sheet after the right column's blocks: notes, people, dive types, location
// rows, highlights and directions, the character wrap and the continuation pages.
#include "common/alarm_texts.h"
#include "common/globals.h"
#include "common/program_locale.h"
#include "common/temperature_pressure_text.h"
#include "common/texts.h"
#include "common/units.h"
#include "common/vb_runtime.h"
#include "common/volume_time_weight_text.h"
#include "navigation/current_dive.h"
#include "navigation/nav_state.h"
#include "platform/db.h"
#include "printing/dive_sheet.h"

#include <QHash>
#include <QTextBoundaryFinder>
#include <algorithm>
#include <cmath>

namespace printing {

using Global_Functions::GetText;

namespace {

constexpr double kPageBottom = 10.375;
constexpr double kNotesBottom = 10.125;
constexpr double kLeft = 0.375;
constexpr double kFooterTop = 10.5;
// The location rows: labels before their values at 1.625, values before the column
// rule at 4.5.
constexpr double kRowLabelEnd = 1.575, kRowValueEnd = 4.4;

bool Present(const QVariant& v) { return !Runtime::IsNull(v); }

double Num(const QVariant& v) {
    if (!Present(v)) return 0;
    bool ok = false;
    const double d = v.toDouble(&ok);
    return ok && std::isfinite(d) ? d : 0;
}

// In the program language's decimal sign, as every other number the diver reads on the page.
QString Fmt(double v, const char* pattern) { return Runtime::Format(QVariant(v), QString::fromLatin1(pattern)); }

QString NoneEmpty(const QString& s) { return s.compare("NONE", Qt::CaseInsensitive) == 0 ? QString() : s; }

}  // namespace

// --- the character wrap ---

bool PrintFrm::PWrapText(int first, double left, double limit, const WrapStop& stop, int* resume) {
    platform::PrinterSurface& p = p_;
    const QString& text = Txt;
    const float lineHeight = p.TextHeight();
    // A page stop leaves room for the marker of the cut (an empty line and the marker
    // line) above the footer.
    const double pageStop =
        stop.pageLimit > 0 ? std::min(stop.pageLimit, kFooterTop - 3 * double(lineHeight) - 0.02) : 0;
    // The characters of one line are printed together; the position moves on by each
    // character's own width, as printing them one by one would.
    // A character here is what the reader sees as one (a grapheme cluster: an emoji with
    // its joiners and modifiers, a letter with its accents): it is never split between
    // lines.
    QHash<QString, float> widths;
    auto width = [&](const QString& c) {
        auto it = widths.find(c);
        if (it == widths.end()) it = widths.insert(c, p.TextWidth(c));
        return *it;
    };
    QTextBoundaryFinder clusters(QTextBoundaryFinder::Grapheme, text);
    // The length of the character that starts at index (0-based).
    auto clusterLength = [&](qsizetype index) -> qsizetype {
        clusters.setPosition(index);
        const qsizetype next = clusters.toNextBoundary();
        return next > index ? next - index : 1;
    };
    QString run;
    double x = p.CurrentX(), runX = x;
    float y = p.CurrentY();
    auto flush = [&] {
        if (run.isEmpty()) return;
        p.SetCurrentX(float(runX));
        p.SetCurrentY(y);
        p.Print(run, false);
        run.clear();
    };
    qsizetype length = 1;
    for (int i = std::max(1, first); i <= text.size(); i += int(length)) {
        length = clusterLength(i - 1);
        const QString c = text.mid(i - 1, length);
        // A line end typed as CR LF is one character too: it ends the line as CR does.
        const ushort code = c.size() == 1 || c == QLatin1String("\r\n") ? c[0].unicode() : 0;
        const bool lineBreakChar = code == 32 || code == 8 || code == 10 || code == 13;
        if (x >= limit) {
            flush();
            p.SetCurrentX(float(x));
            p.SetCurrentY(y);
            if (!lineBreakChar) p.Print(c + "-", true);
            else p.Print(QString(), true);
            y = p.CurrentY();
            x = runX = left;
        } else if (code == 13) {
            flush();
            y += lineHeight;
            x = runX = left;
        } else if (code != 10) {
            if (run.isEmpty()) runX = x;
            run += c;
            x += width(c);
        }
        const bool stopNow = (pageStop > 0 && y > pageStop) || (stop.blockLimit > 0 && y > BlockTopY + stop.blockLimit);
        if (!stopNow) continue;
        flush();
        p.SetCurrentX(float(x));
        p.SetCurrentY(y);
        if (resume) {
            p.Print(QString(), true);
            p.SetCurrentX(float(left));
            p.SetFontItalic(true);
            p.Print("...(" + GetText(713) + ")", true);
            p.SetFontItalic(false);
            *resume = i;
        }
        return true;
    }
    flush();
    p.SetCurrentX(float(x));
    p.SetCurrentY(y);
    return false;
}

void PrintFrm::PrintContinuation(const QString& header, const QString& text, int* resume) {
    // Nothing is left when the cut fell on the text's last character.
    if (*resume == 0 || *resume >= text.size()) return;
    for (;;) {
        if (p_.CurrentY() > kPageBottom) {
            ++PageNumber;
            p_.NewPage();
            p_.SetFontSize(8);
            p_.SetCurrentY(float(0.375));
        }
        p_.SetFontUnderline(true);
        PText(kLeft, p_.CurrentY(), header);
        p_.SetFontUnderline(false);
        p_.SetFontItalic(true);
        PText(kLeft, p_.CurrentY(), GetText(714));
        p_.SetFontItalic(false);
        Txt = text;
        BlockTopY = p_.CurrentY();
        p_.SetCurrentX(float(kLeft));
        const bool cut = PWrapText(*resume + 1, kLeft, 8.0, WrapStop{kPageBottom, 0}, resume);
        PrintFooter();
        p_.SetFontSize(8);
        if (!cut || *resume >= text.size()) break;
    }
}

// --- the continuation blocks ---

void PrintFrm::PrintPage2() {
    platform::PrinterSurface& p = p_;
    const auto& cd = MDI_Module::CurrentDive();
    const bool imperial = Globals::UnitFlag == 1;
    const std::int32_t diveId = MDI_Module::Nav().CurrentDiveID;
    const double rightEnd = GraphLeft + GraphWidth;

    auto title = [&](double x, double right, int n) {
        p.SetFontBold(true);
        PText(x, p.CurrentY(), Global_Functions::UpperText(GetText(n)));
        p.SetFontBold(false);
        p.Line(x, p.CurrentY(), right, p.CurrentY(), 0);
        p.SetCurrentX(0);
        EmptyLine();
    };
    auto label = [&](const QString& text) {
        p.SetFontUnderline(true);
        PText(kLeft, p.CurrentY(), text + ":");
        p.SetFontUnderline(false);
    };
    auto twoLineEnds = [&] {
        EmptyLine();
        EmptyLine();
    };
    auto nameList = [&](const QString& sql) {
        QStringList names;
        auto rs = Globals::LogDB->OpenRecordset(sql, db::RecordsetType::Snapshot, {diveId});
        for (; !rs->IsEOF(); rs->MoveNext()) names << rs->Field(0).toString();
        Txt = names.join(", ");
        BlockTopY = p.CurrentY();
        p.SetCurrentX(float(kLeft));
        PWrapText(1, kLeft, 4.0, WrapStop{0, 1.0}, nullptr);
        twoLineEnds();
    };

    // Notes, right column.
    p.SetCurrentY(float(RightColumnY));
    title(4.75, 8.0, 402);
    Txt = cd.Memo;
    BlockTopY = p.CurrentY();
    p.SetCurrentX(4.75f);
    PWrapText(1, 4.75, 8.0, WrapStop{kNotesBottom, 0}, &NotesResumeAt);

    // People.
    p.SetCurrentY(float(LeftColumnY));
    title(kLeft, rightEnd, 555);
    label(GetText(555));
    nameList(QStringLiteral("SELECT DISTINCT(NAME) FROM USERINFO, BUDDIES WHERE BUDDIES.DIVEID = ? "
                            "AND BUDDIES.BUDDYID = USERINFO.USERID ORDER BY NAME"));
    label(GetText(168));
    nameList(QStringLiteral("SELECT DISTINCT(NAME) FROM USERINFO, CREWS WHERE CREWS.DIVEID = ? "
                            "AND CREWS.CREWID = USERINFO.USERID ORDER BY NAME"));
    label(QStringLiteral("Captain"));
    nameList(QStringLiteral("SELECT DISTINCT(NAME) FROM USERINFO, CAPTAIN WHERE CAPTAIN.DIVEID = ? "
                            "AND CAPTAIN.CAPID = USERINFO.USERID ORDER BY NAME"));

    // Dive types.
    title(kLeft, rightEnd, 382);
    label(GetText(222));
    nameList(QStringLiteral("SELECT DISTINCT(TYPEDATA) FROM DIVETYPEDATA, DIVETYPES WHERE DIVETYPES.DIVEID = ? "
                            "AND DIVETYPES.TYPEID = DIVETYPEDATA.ID ORDER BY TYPEDATA"));

    // Location rows: labels, then values beside them.
    BlockTopY = p.CurrentY();
    const double y0 = BlockTopY;
    const QString labels[] = {GetText(602) + ":", GetText(117) + ":", GetText(566) + ":", GetText(627) + ":",
                              GetText(548) + ":", GetText(407) + ":", QString(),          GetText(170) + ":",
                              GetText(551) + ":", GetText(552) + ":", GetText(547) + ":", GetText(576) + ":",
                              QString(),          GetText(495) + ":", GetText(445) + ":", GetText(197) + ":",
                              QStringLiteral("GPS:"), QString()};
    for (const QString& l : labels) PLabel(kLeft, kRowLabelEnd, l);
    LeftColumnY = p.CurrentY();
    p.SetCurrentY(float(y0));

    const auto& c = cd;
    auto distance = [&](const QVariant& feet) {
        if (!(Present(feet) && Num(feet) > 0)) return QString();
        return imperial ? Fmt(Num(feet), "####0") + " FT" : Fmt(Global_Functions::FeetToMeters(feet), "####0.0") + " M";
    };
    // A temperature of 0 F or less, or none, counts as not entered; an entered one
    // prints in either unit, below freezing too.
    auto temperature = [&](const QVariant& f) {
        if (!(Present(f) && Num(f) > 0)) return QString();
        return imperial ? Fmt(Num(f), "##0") + " F" : Fmt(Global_Functions::ExactCelsiusOfFahrenheit(Num(f)), "##0.0") + " C";
    };
    auto condition = [&](const QVariant& id, const QVariant& size, double idAbove, QString (*name)(const QVariant&),
                         bool knots) {
        if (!(Present(id) && Num(id) > idAbove && Present(size) && Num(size) > 0)) return QString();
        const QString word = Global_Functions::ConditionWordText(name(id));
        if (knots)
            return word + ", " +
                   // The sheet's own notation: whole knots, km/h to three places.
                   (imperial ? Global_Functions::SpeedText(Num(size), 1, 0) + " KNOTS"
                             : Global_Functions::SpeedText(Num(size), 0, 3) + " Km/h");
        return word + ", " +
               (imperial ? Fmt(Num(size), "####0") + " FT" : Fmt(Global_Functions::FeetToMeters(size), "####0.0") + " M");
    };
    const QString values[] = {
        distance(c.Visibility),
        distance(c.Altitude),
        QString(),
        temperature(c.Air),
        temperature(c.Surface),
        temperature(c.Minimum),
        QString(),
        condition(c.Current, c.CurrentFt, 1, &Global_Functions::GetCurrentName, true),
        condition(c.Surge, c.SurgeFt, 1, &Global_Functions::GetSurgeName, false),
        condition(c.Swell, c.SwellFt, 1, &Global_Functions::GetSwellName, false),
        condition(c.Surf, c.SurfFt, 1, &Global_Functions::GetSurfName, false),
        condition(c.Tide, c.TideFt, 0, &Global_Functions::GetTideName, false),
        QString(),
        NoneEmpty(c.Resort),
        NoneEmpty(c.Operator),
        NoneEmpty(c.DiveBoat),
        NoneEmpty(c.GPS),
    };
    for (const QString& v : values) PValue(1.625, kRowValueEnd, v);

    // Highlights and directions.
    p.SetCurrentY(float(LeftColumnY));
    label(GetText(341));
    Txt = cd.Highlights;
    BlockTopY = p.CurrentY();
    p.SetCurrentX(float(kLeft));
    PWrapText(1, kLeft, rightEnd, WrapStop{0, 1.0}, &HighlightsResumeAt);
    twoLineEnds();
    label(GetText(195));
    Txt = cd.Directions;
    BlockTopY = p.CurrentY();
    p.SetCurrentX(float(kLeft));
    PWrapText(1, kLeft, rightEnd, WrapStop{kPageBottom, 1.0}, &DirectionsResumeAt);

    PrintFooter();
    p.SetFontSize(8);

    PrintContinuation(GetText(341) + ":", cd.Highlights, &HighlightsResumeAt);
    PrintContinuation(GetText(195) + ":", cd.Directions, &DirectionsResumeAt);
    PrintContinuation(GetText(402) + ":", cd.Memo, &NotesResumeAt);
}

}  // namespace printing
