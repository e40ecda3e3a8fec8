/*
 * Prints the dives of the open log as a ruled table of 14 columns, in two passes. The first pass
 * turns every record into finished cell texts, because the column widths and the font size depend
 * on all the values. LayOutColumns then fixes ListColumnX and ListFontSize, which the header, the
 * rows and the column rules share, so it must run before anything is drawn. The second pass draws
 * row by row, with ListLineY as the top of the next row, and closes a full page with its rules and
 * footer before the next header. Positions are in inches, and columns are counted from 1, so index
 * 0 of the column arrays stays unused.
 */
#include "printing/dives_list.h"

#include "common/dates_times.h"
#include "common/globals.h"
#include "common/model_tables.h"
#include "common/print_text.h"
#include "common/temperature_pressure_text.h"
#include "common/texts.h"
#include "common/typed_number.h"
#include "common/units.h"
#include "common/vb_runtime.h"
#include "common/volume_time_weight_text.h"
#include "navigation/nav_state.h"
#include "platform/db.h"
#include "platform/long_work.h"
#include "printing/dive_sheet.h"
#include "printing/print_output.h"

#include <QFontDatabase>
#include <QHash>
#include <algorithm>
#include <cmath>
#include <vector>
#include <stdexcept>

namespace printing {

using Global_Functions::GetText;

namespace {

bool Present(const QVariant& v) { return !Runtime::IsNull(v); }

// Null, text that is not a number, and infinite or NaN values all become 0. A caller that must
// tell a missing value from a real zero has to ask Present first.
double Num(const QVariant& v) {
    if (!Present(v)) return 0;
    bool ok = false;
    const double d = v.toDouble(&ok);
    return ok && std::isfinite(d) ? d : 0;
}

// Whole numbers lose their decimals, so 12.0 prints as "12", and text that is not a number passes
// through unchanged. The 1e15 limit keeps the cast to long long in range. Other numbers get 7
// digits when the variant holds a float and 15 otherwise, about what each type can hold.
QString Plain(const QVariant& v) {
    if (!Present(v)) return {};
    bool ok = false;
    const double d = v.toDouble(&ok);
    if (!ok) return v.toString();
    if (d == std::floor(d) && std::fabs(d) < 1e15) return QString::number(static_cast<long long>(d));
    return Global_Functions::ShownNumber(d, v.typeId() == QMetaType::Float ? 7 : 15);
}

// In the program language's decimal sign, as every other number the diver reads on the page.
QString Fmt(double v, const char* pattern) { return Runtime::Format(QVariant(v), QString::fromLatin1(pattern)); }

// One column head: the number of its text, whether it is split over two lines, and the blanks that
// pad it. a follows the first line of a one-line head or of a text of one or two words, b the
// first line of a longer text, and c the second line.
struct Head {
    int text;
    bool twoLines;
    int a, b, c;
};
// In column order: entry k - 1 belongs to column k, and Heads keeps that order.
constexpr Head kHeads[14] = {{375, true, 1, 1, 2},  {172, false, 9, 0, 0},  {664, false, 5, 0, 0},
                             {453, true, 5, 5, 5},  {523, true, 1, 1, 1},   {382, false, 19, 0, 0},
                             {217, false, 18, 0, 0}, {397, true, 1, 1, 1},  {667, true, 1, 1, 1},
                             {471, true, 1, 1, 1},  {550, true, 1, 1, 1},   {407, true, 1, 1, 1},
                             {212, true, 12, 11, 12}, {218, true, 1, 1, 1}};

QString Blanks(int n) { return QString(n, QChar(' ')); }

// Where the page number stands on the title line.
constexpr double kPageNumberX = 10.25;
// The lines a model name, a kind of dive or a decompression text may take in its cell.
constexpr int kCellLines = 4;

}  // namespace

void PrintDivesListModule::PrintTextAt(double x, double y, const QString& text) {
    p_.SetCurrentX(float(x));
    p_.SetCurrentY(float(y));
    p_.Print(text, false);
}

// Sets inches as the unit and 7 points as the size that LayOutColumns starts from, so it has to
// run before any text is measured. It also starts the page count at 1; the page breaks in
// PrintDivesList raise it.
void PrintDivesListModule::SetupListPage() {
    p_.SetPageSize(11, 8.5);
    p_.Scale(0, 0, 11, 8.5);
    p_.SetFontName(Global_Functions::PrintFace());
    p_.SetFontSize(7);
    ListFontSize = 7;
    p_.SetFontBold(false);
    p_.SetFontUnderline(false);
    p_.SetForeColor(0);
    p_.SetDrawWidth(1);
    p_.SetDrawStyle(platform::kSolidLine);
    ListPageNo = 1;
}

// Needs the column positions and ListFontSize from LayOutColumns. It leaves ListLineY and
// ListPageTopY at the place of the page's first row, which is how the row loop recognises an empty
// page.
void PrintDivesListModule::PrintListHeader() {
    platform::PrinterSurface& p = p_;
    // The title ends before the page number; a long name wraps to a second line and is
    // cut there, the title's last words kept.
    const QString tail = " - " + GetText(227);
    Global_Functions::FitBox title;
    // 10.25 - 0.1 - 0.125 gives the title 10.025 inches, which ends it a tenth of an inch before
    // the page number.
    title.width = kPageNumberX - 0.1 - ListLeft;
    title.maxLines = 2;
    title.keepTail = int(tail.size());
    const Global_Functions::Fitted fitted = Global_Functions::FitText(p, Globals::OwnerName + tail, title);
    double titleBottom = ListTop;
    for (const QString& line : fitted.lines) {
        p.SetCurrentX(float(ListLeft));
        p.SetCurrentY(float(titleBottom));
        p.Print(line, true);
        titleBottom = p.CurrentY();
    }
    p.SetCurrentX(float(kPageNumberX));
    p.SetCurrentY(float(ListTop));
    Global_Functions::PrintFitted(p, kPageNumberX, ListTop, GetText(448) + " " + QString::number(ListPageNo),
                                  ListRight - kPageNumberX);
    p.SetCurrentX(0);
    // The empty line moves below the page number. A title wrapped to two lines reaches lower
    // still, and then the rule has to start from the title's bottom instead.
    p.Print(QString(), true);
    if (titleBottom > p.CurrentY()) p.SetCurrentY(float(titleBottom));
    p.Line(ListLeft, p.CurrentY(), ListRight, p.CurrentY(), 0);
    p.SetCurrentX(0);
    p.Print(QString(), true);
    p.Print(QString(), true);
    ListTableTopY = p.CurrentY();
    p.Line(ListLeft, ListTableTopY, ListRight, ListTableTopY, 0);
    // The heads are set in the table's size; the size found here is put back at the end.
    const double size = p.FontSize();
    p.SetFontSize(ListFontSize);
    p.SetFontBold(true);
    const double h = ListTableTopY + 0.025;
    const std::vector<HeadLines> heads = Heads();
    for (int k = 1; k <= 14; ++k) {
        const HeadLines& head = heads[std::size_t(k - 1)];
        const double x = ListColumnX[std::size_t(k)];
        // Column 14 has no right neighbour in ListColumnX, so its room ends at the table's right
        // edge.
        const double room = (k < 14 ? ListColumnX[std::size_t(k + 1)] : ListRight) - x;
        Global_Functions::PrintFitted(p, x, h, head.first, room);
        if (head.twoLines) Global_Functions::PrintFitted(p, x, h + p.TextHeight(), head.second, room);
    }
    p.SetCurrentX(0);
    // Starts from the second head line whether or not a head uses it, so the head row has the same
    // height for one-line and two-line heads.
    p.SetCurrentY(float(h + p.TextHeight()));
    p.Print(QString(), true);
    p.Print(QString(), true);
    const double bottom = p.CurrentY();
    p.Line(ListLeft, ListTableTopY, ListLeft, bottom, 0);
    for (int k = 2; k <= 14; ++k) p.Line(ListColumnX[std::size_t(k)], ListTableTopY, ListColumnX[std::size_t(k)], bottom, 0);
    p.Line(ListRight, ListTableTopY, ListRight, bottom, 0);
    p.Line(ListLeft, bottom, ListRight, bottom, 0);
    // ListLineY stays 0.02 below the last horizontal rule, here and after each row. CloseRules
    // takes the same 0.02 off again to meet that rule, so the two distances must change together.
    ListLineY = bottom + 0.02;
    ListPageTopY = ListLineY;
    p.SetFontBold(false);
    p.SetFontSize(size);
}

// Splits a two-line head after its first word, or after its second when it has three or more: "Max
// Depth" gives "Max" and "Depth", "Total Dive Time" gives "Total Dive" and "Time". Both the layout
// and the header take their heads from here, so what is measured is what is printed.
std::vector<PrintDivesListModule::HeadLines> PrintDivesListModule::Heads() const {
    std::vector<HeadLines> heads;
    for (const Head& head : kHeads) {
        const QString text = GetText(head.text);
        if (!head.twoLines) {
            heads.push_back({" " + text + Blanks(head.a), QString(), false});
            continue;
        }
        const QStringList words = text.split(QChar(' '));
        QString first;
        // Counts the characters used from the text itself, without the added blanks, so that the
        // rest can be cut from the text just after the separating space.
        qsizetype taken;
        if (words.size() <= 2) {
            first = " " + words.value(0) + Blanks(head.a);
            taken = words.value(0).size();
        } else {
            first = " " + words[0] + " " + words[1] + Blanks(head.b);
            taken = words[0].size() + 1 + words[1].size();
        }
        const QString rest = text.size() > taken ? text.mid(taken + 1) : QString();
        heads.push_back({first, " " + rest + Blanks(head.c), true});
    }
    return heads;
}

// Collects three widths per column for FitColumns: the least it can live with, the natural one,
// and the one it would take if there were width to spare. Heads are measured in bold and values in
// plain type, as they are printed.
void PrintDivesListModule::LayOutColumns(const std::vector<ListRow>& rows) {
    platform::PrinterSurface& p = p_;
    const std::vector<HeadLines> heads = Heads();
    const double span = ListRight - ListLeft;
    std::vector<double> widths(14), minimums(14), wanted(14);
    for (int k = 1; k <= 14; ++k) {
        const HeadLines& head = heads[std::size_t(k - 1)];
        p.SetFontBold(true);
        // The head as its blanks widen it, and the head's words alone.
        double headWidth = p.TextWidth(head.first), headWords = p.TextWidth(head.first.trimmed());
        if (head.twoLines) {
            headWidth = std::max(headWidth, double(p.TextWidth(head.second)));
            headWords = std::max(headWords, double(p.TextWidth(head.second.trimmed())));
        }
        // The trimmed words lack the leading blank they are printed with; two blanks restore it
        // and leave a gap behind the head.
        headWords += p.TextWidth(QStringLiteral("  "));
        p.SetFontBold(false);
        std::vector<QString> values;
        values.reserve(rows.size());
        // Location and site have their own members in the row; cells 6 and 7 are never filled.
        for (const ListRow& r : rows) values.push_back(k == 6 ? r.location : k == 7 ? r.site : r.cells[std::size_t(k)]);
        const double widest = Global_Functions::WidestText(p, values) + 0.02;
        // No value takes more than its column's bound: a longer one wraps or is cut in
        // its own column, and the others keep their room.
        const bool wraps = WrapsValues(k);
        // The span is 10.75 inches, so a wrapping column is bounded at about 2.69 inches and any
        // other at 1.075, unless the head's words need more.
        const double bound = std::max(headWords, span * (wraps ? 0.25 : 0.1));
        const double value = std::min(widest, bound);
        // The blanks after a head widen its column only with width to spare, which goes
        // first to what the values lack.
        double minimum, natural;
        if (wraps) {
            // A wrapping column may be squeezed to 0.75 inch, or to its head's words if they are
            // wider, because its values can go on to further lines. A column whose values do fit
            // in less asks for less.
            minimum = std::max(headWords, std::min(value, 0.75));
            natural = std::max(value, minimum);
            wanted[std::size_t(k - 1)] = std::max({natural, widest, headWidth}) + 0.075;
        } else {
            // These values cannot wrap, so the least width equals the natural one; anything
            // narrower would cut them.
            minimum = natural = std::max(headWords, value);
            wanted[std::size_t(k - 1)] = std::max(headWidth, minimum) + 0.075;
        }
        widths[std::size_t(k - 1)] = natural + 0.075;
        minimums[std::size_t(k - 1)] = minimum + 0.075;
    }
    const double factor = Global_Functions::FitColumns(widths, minimums, span, wanted);
    ListFontSize = p.FontSize();
    // Rounds down to a quarter point and stops at 4 points. A factor of 0.9 gives 6.3 and so 6.25;
    // a factor of 0.5 gives 3.5 and so 4.
    if (factor < 1) ListFontSize = std::max(4.0, std::floor(ListFontSize * factor * 4) / 4);
    ListColumnX[1] = ListLeft;
    for (int k = 1; k < 14; ++k) ListColumnX[std::size_t(k + 1)] = ListColumnX[std::size_t(k)] + widths[std::size_t(k - 1)];
}

// PrintDivesList names the same columns again, 4, 13 and 14 for FitText and 6 and 7 for
// PrintWrappedText, so a change here must be made there too.
bool PrintDivesListModule::WrapsValues(int column) {
    return column == 4 || column == 6 || column == 7 || column == 13 || column == 14;
}

// Stands at 8.25 inches, below ListBottom at 8.125, so the rows keep clear of it. It leaves the
// table's size set, because the rows of the next page are measured and drawn in it.
void PrintDivesListModule::PrintListFooter() {
    p_.SetCurrentX(0.125f);
    p_.SetCurrentY(8.25f);
    p_.SetFontSize(6);
    p_.Print(FooterProductLine(), true);
    p_.SetFontSize(ListFontSize);
}

void PrintDivesListModule::PrintDivesList() {
    if (!Globals::LogDB) throw std::runtime_error("no log is open");
    platform::PrinterSurface& p = p_;
    DrawThenEndDocument(p, [&] {
        ListLeft = 0.125;
        ListRight = 10.875;
        ListTop = 0.375;
        ListBottom = 8.125;
        SetupListPage();
        const bool imperial = Globals::UnitFlag == 1;
        std::vector<ListRow> rows;
        // The location and the site come from subqueries rather than joins, so a dive whose key
        // finds nothing still has its row, and one whose key finds several is not repeated.
        auto rs = Globals::LogDB->OpenRecordset(
            // The columns the list shows, not every column of thousands of dives.
            QStringLiteral("SELECT D.LIFETIMEDIVENO, D.DIVEDATE, D.DIVETIME, D.MODELID, D.MODELSERNO, D.MDEPTH, D.TDEPTH, D.BTIME, "
                           "D.CUSTDATA3, D.DATATYPE, D.SPSI, D.SPSI2, D.SPSI3, D.SPSI4, D.EPSI, D.EPSI2, D.EPSI3, "
                           "D.EPSI4, D.STIME, D.TEMP, D.GAUGEDIVE, D.FO2, D.FO2GAS2, D.FO2GAS3, D.DECOMDIVE, "
                           "D.VIOLATION, (SELECT LOCATIONNAME FROM LOCATIONS L WHERE L.LOCID = D.LOCID LIMIT 1) "
                           "AS PRINT_LOCATION, (SELECT DIVESITE FROM DIVESITES S WHERE S.SITEID = D.SITEID LIMIT 1) "
                           "AS PRINT_SITE FROM DIVEDATA D ORDER BY D.LIFETIMEDIVENO ASC"),
            db::RecordsetType::Snapshot);
        // Each model's name is looked up once and reused for its other dives. A dive without a
        // model number shares the entry for 0.
        QHash<qint64, QString> models;
        const int total = rs->RecordCount();
        for (; !rs->IsEOF(); rs->MoveNext()) {
            platform::LongWork::Tick(int(rows.size()), total);
            auto f = [&](const char* c) { return rs->Field(QString::fromLatin1(c)); };
            // The reference holds only until the next row is added, since the vector may then move
            // its elements.
            ListRow& row = rows.emplace_back();
            auto cell = [&](int k, const QString& text) { row.cells[std::size_t(k)] = text; };
            cell(1, " " + Plain(f("LIFETIMEDIVENO")));
            cell(2, " " + Global_Functions::ToDisplayDate(f("DIVEDATE").toString()));
            // A dive without a time prints none.
            const QString time = f("DIVETIME").toString();
            cell(3, " " + (imperial && !time.trimmed().isEmpty() ? Global_Functions::To12HourTime(time) : time));
            const qint64 model = qint64(Num(f("MODELID")));
            if (!models.contains(model)) models.insert(model, Global_Functions::GetModelName(QVariant(model)));
            cell(4, " " + models.value(model));
            cell(5, " " + Plain(f("MODELSERNO")));
            const QString location = f("PRINT_LOCATION").toString();
            const QString site = f("PRINT_SITE").toString();
            row.location = location.isEmpty() ? " " : " " + location;
            row.site = site.isEmpty() ? " " : " " + site;
            // The maximum depth as every view shows it.
            const auto depth = Global_Functions::StoredDepthFeet(f("MDEPTH"), f("TDEPTH"));
            cell(8, " " + (depth ? Global_Functions::MaxDepthText(*depth) : QString()) + (imperial ? " FT" : " M"));
            const auto dataType = std::int64_t(Num(f("DATATYPE")));
            // A dive time the log does not hold prints empty.
            if (Present(f("BTIME")) && (dataType & 32))
                cell(9, " " + Plain(QVariant(Num(f("BTIME")) * 60 + std::fmod(Num(f("CUSTDATA3")), 60))) + " " +
                            GetText(749));
            else if (Present(f("BTIME")))
                cell(9, " " + Global_Functions::WholeMinutesText(Num(f("BTIME"))) + " min.");
            // Adds the four start pressures and takes off the four end pressures: 3000 against
            // 500, with zeros for the rest, gives 2500 PSI. Num turns null into 0, so missing
            // values are tracked separately; a single one, or a sum that is not above 0, prints
            // N/A.
            bool allPresent = true;
            float used = 0;
            for (const char* c : {"SPSI", "SPSI2", "SPSI3", "SPSI4"}) {
                allPresent = allPresent && Present(f(c));
                used += float(Num(f(c)));
            }
            for (const char* c : {"EPSI", "EPSI2", "EPSI3", "EPSI4"}) {
                allPresent = allPresent && Present(f(c));
                used -= float(Num(f(c)));
            }
            if (allPresent && used > 0)
                cell(10, imperial ? " " + Fmt(used, "####") + " PSI"
                                  : " " + Fmt(Global_Functions::ExactBarOfPsi(used), "###.#") + " BAR");
            else
                cell(10, " N/A");
            cell(11, " " + Plain(f("STIME")));
            const QVariant temp = f("TEMP");
            // Asked before Num is used, which would turn a missing temperature into 0 F and print
            // it as -17.8 C on a metric page.
            if (!Present(temp)) cell(12, " ");
            else if (imperial) cell(12, " " + Fmt(Num(temp), "###") + " F");
            else cell(12, " " + Fmt(Global_Functions::ExactCelsiusOfFahrenheit(Num(temp)), "###.#") + " C");
            const bool gauge = Num(f("GAUGEDIVE")) != 0;
            // Air is 21 % oxygen: only more than that is nitrox.
            const bool air = Num(f("FO2")) <= 21 && Num(f("FO2GAS2")) <= 21 && Num(f("FO2GAS3")) <= 21;
            // The order decides: the gauge flag wins over everything, then bit 32, then the gases.
            // A missing gas counts as 0 and so as air. A richer gas is called Nitrox only for a
            // DATATYPE below 32; a value of 64, for example, prints text 631 alone.
            QString kind;
            if (gauge) kind = GetText(332);
            else if (dataType & 32) kind = GetText(323);
            else if (air) kind = GetText(631) + ", " + GetText(627);
            else if (dataType < 32) kind = GetText(631) + ", Nitrox";
            else kind = GetText(631);
            cell(13, " " + kind);
            const QVariant deco = f("DECOMDIVE"), violation = f("VIOLATION");
            QString decoText;
            if (Present(deco) && Present(violation)) {
                const int d = int(Num(deco)), v = int(Num(violation));
                static const int kTexts[2][2] = {{424, 425}, {178, 179}};
                // The check keeps the indexes inside the table, and other values leave the cell
                // blank. A DECOMDIVE of 1 with a VIOLATION of 0 picks text 178.
                if ((d == 0 || d == 1) && (v == 0 || v == 1)) decoText = GetText(kTexts[d][v]);
            }
            cell(14, " " + decoText);

        }
        // The rows now hold every text the drawing needs, so the recordset is given up before the
        // layout begins.
        rs.reset();
        LayOutColumns(rows);
        // The column rules of a page's rows, drawn once from the heads down to its last
        // row: the same lines as a short piece beside every row, in a fraction of the
        // drawing.
        auto CloseRules = [&] {
            const double top = ListPageTopY - 0.02, bottom = ListLineY - 0.02;
            // Without a row on the page, as in an empty log, both ends fall on the head's bottom
            // rule and there is nothing to draw.
            if (bottom <= top) return;
            p.Line(ListLeft, top, ListLeft, bottom, 0);
            for (int k = 2; k <= 14; ++k) p.Line(ListColumnX[std::size_t(k)], top, ListColumnX[std::size_t(k)], bottom, 0);
            p.Line(ListRight, top, ListRight, bottom, 0);
        };
        PrintListHeader();
        // The header puts back the size it found, which on the first page is the one from before
        // the layout's reduction, so the rows' size is set here. On later pages PrintListFooter
        // has already set it.
        p.SetFontSize(ListFontSize);
        int drawn = 0;
        for (const ListRow& row : rows) {
            platform::LongWork::Tick(drawn++, int(rows.size()));
            const double lh = p.TextHeight();
            // A row whose wrapped location would run past the page's foot starts a new
            // page, unless it is the page's first row; what still does not fit is cut.
            auto linesOf = [&](const QString& text, int k) {
                const double room = ListColumnX[std::size_t(k + 1)] - ListColumnX[std::size_t(k)] - 0.15;
                return room > 0 ? std::ceil(p.TextWidth(text) / room) : 1.0;
            };
            // The other wrapping columns: their values in at most a few lines each, the
            // continuation lines after a blank as the location's are.
            std::array<Global_Functions::Fitted, 15> wrapped;
            double lines = std::max({1.0, linesOf(row.location, 6), linesOf(row.site, 7)});
            const double blank = p.TextWidth(QStringLiteral(" "));
            for (int k : {4, 13, 14}) {
                const double end = k < 14 ? ListColumnX[std::size_t(k + 1)] : ListRight;
                Global_Functions::FitBox box;
                box.width = std::max(0.0, end - ListColumnX[std::size_t(k)] - 0.02 - blank);
                box.maxLines = kCellLines;
                // The cell's own leading blank is dropped, because every line is printed one blank
                // to the right of the column's edge; the box width above has that blank taken off
                // already.
                wrapped[std::size_t(k)] = Global_Functions::FitText(p, row.cells[std::size_t(k)].mid(1), box);
                lines = std::max(lines, double(wrapped[std::size_t(k)].lines.size()));
            }
            const double needed = lines * lh;
            if (ListLineY > ListPageTopY + 1e-9 && ListLineY + needed > ListBottom) {
                // The rules and the footer belong to the page being left, so they come before
                // NewPage. The page number is raised before the header, which prints it.
                CloseRules();
                PrintListFooter();
                p.NewPage();
                ++ListPageNo;
                PrintListHeader();
            }
            const double y = ListLineY;
            double cellsBottom = y;
            for (int k = 1; k <= 14; ++k) {
                // Location and site are drawn after this loop, by a routine that wraps them and
                // reports how far down they reached.
                if (k == 6 || k == 7) continue;
                if (k == 4 || k == 13 || k == 14) {
                    double ly = y;
                    for (const QString& line : wrapped[std::size_t(k)].lines) {
                        PrintTextAt(ListColumnX[std::size_t(k)] + blank, ly, line);
                        ly += lh;
                    }
                    cellsBottom = std::max(cellsBottom, ly);
                    continue;
                }
                const double end = k < 14 ? ListColumnX[std::size_t(k + 1)] : ListRight;
                Global_Functions::PrintFitted(p, ListColumnX[std::size_t(k)], y, row.cells[std::size_t(k)],
                                              end - ListColumnX[std::size_t(k)] - 0.02);
            }
            const float w1 = Global_Functions::PrintWrappedText(p, row.location, float(ListColumnX[6]),
                                                                float(ListColumnX[7]), float(y), float(ListBottom));
            const float w2 = Global_Functions::PrintWrappedText(p, row.site, float(ListColumnX[7]),
                                                                float(ListColumnX[8]), float(y), float(ListBottom));
            // The row ends at its lowest cell, but never less than one text line below its top.
            const double below = std::max({double(w1), double(w2), cellsBottom});
            p.SetCurrentY(float(y));
            p.Print(QString(), true);
            if (below > p.CurrentY()) p.SetCurrentY(float(below));
            ListLineY = p.CurrentY() + 0.02;
            const double bottom = ListLineY - 0.02;
            p.Line(ListLeft, bottom, ListRight, bottom, 0);
            ++LinesPrinted;
            // Less than an eighth of an inch is left above ListBottom, that is, the next row would
            // start below 8.0 inches, so the page is closed now.
            if (ListLineY > ListBottom - 0.125) {
                CloseRules();
                PrintListFooter();
                p.NewPage();
                ++ListPageNo;
                PrintListHeader();
            }
        }
        CloseRules();
        PrintListFooter();
    });
}

// Returns false when no target is chosen, and otherwise what RunPrintJob reports. The module is
// created inside the job, so page number, column positions and font size start afresh with each
// printing.
bool PrintDivesListJob() {
    const auto target = ChoosePrintTarget(GetText(6829) + QStringLiteral(".pdf"), true);
    if (!target) return false;
    return RunPrintJob(*target, [](platform::PrinterSurface& surface) {
        PrintDivesListModule job(surface);
        job.PrintDivesList();
    });
}

}  // namespace printing
