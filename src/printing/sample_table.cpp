/*
 * Prints the current dive's header block and a table of its stored samples, on as many pages as
 * the rows need. PrintDetails first turns the sample rows into text cells, because the column
 * widths and the font size of the table come from the heads and the widest cells together. Columns
 * decides which columns the dive gets, and HeadTexts and the cells follow its order, so the three
 * are matched by index. Printing then runs header, footer, rows, and repeats header and footer
 * after a page break. Heights travel between the steps in members such as DetailsHeaderBottomY and
 * DetailsRowY, because the surface's own position moves with whatever is drawn.
 */
#include "printing/sample_table.h"

#include "common/alarm_texts.h"
#include "common/cylinders.h"
#include "common/dates_times.h"
#include "common/globals.h"
#include "common/model_tables.h"
#include "common/print_text.h"
#include "common/program_locale.h"
#include "common/setting_texts.h"
#include "common/temperature_pressure_text.h"
#include "common/texts.h"
#include "common/typed_number.h"
#include "common/units.h"
#include "common/vb_runtime.h"
#include "common/volume_time_weight_text.h"
#include "navigation/current_dive.h"
#include "navigation/dive_cursor.h"
#include "navigation/nav_state.h"
#include "platform/db.h"
#include "printing/dive_sheet.h"
#include "printing/print_output.h"

#include <QFontDatabase>
#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace printing {

using Global_Functions::GetText;

namespace {

bool Present(const QVariant& v) { return !Runtime::IsNull(v); }

// Null, non-numeric and non-finite values all count as 0, so callers that must tell a missing
// value from a real zero ask Present first.
double Num(const QVariant& v) {
    if (!Present(v)) return 0;
    bool ok = false;
    const double d = v.toDouble(&ok);
    return ok && std::isfinite(d) ? d : 0;
}

QString Plain(double d, bool single = false) {
    // Whole numbers print without a decimal sign; the 1e15 bound keeps the cast within the range
    // of long long.
    if (d == std::floor(d) && std::fabs(d) < 1e15) return QString::number(static_cast<long long>(d));
    return Global_Functions::ShownNumber(d, single ? 7 : 15);
}

// Null gives an empty text and non-numeric text passes through unchanged. A value stored as a
// float is shown with the single-precision setting, so digits beyond its precision do not appear.
QString PlainVar(const QVariant& v) {
    if (!Present(v)) return {};
    bool ok = false;
    const double d = v.toDouble(&ok);
    return ok ? Plain(d, v.typeId() == QMetaType::Float) : v.toString();
}

// A number as the printer's own print writes it.
QString Printed(double v) { return (v < 0 ? QString() : QStringLiteral(" ")) + Plain(v) + " "; }

// In the program language's decimal sign, as every other number the diver reads on the page.
QString Fmt(double v, const char* pattern) { return Runtime::Format(QVariant(v), QString::fromLatin1(pattern)); }

// Keeps the blank in the sign's place but, unlike Printed, adds none behind the number.
QString Signed(double v) { return (v < 0 ? QString() : QStringLiteral(" ")) + Plain(v); }

bool IsOneOf(std::int32_t v, std::initializer_list<std::int32_t> list) {
    return std::find(list.begin(), list.end(), v) != list.end();
}

bool TankModel(std::int32_t m) { return IsOneOf(m, {6766, 6771, 6778, 6871, 6876, 6877}); }

// With no dive list, no current row or no such column the result is an empty value, which Num
// turns into 0.
QVariant CursorField(const char* column) {
    db::Recordset* rs = MDI_Module::DiveListRS();
    if (!rs || !MDI_Module::CursorOnRow() || rs->FieldIndex(QString::fromLatin1(column)) < 0) return {};
    return rs->Field(QString::fromLatin1(column));
}

// The first words of a head and the rest after them, by the rule of one, two or three.
struct Split {
    QString first, rest;
};
// Rule 1 takes one word. Rule 2 takes two when there are at least three. Rule 3 takes three of
// four or more, two of three, and otherwise one. A three-word head is thus split 2 + 1 by rules 2
// and 3, and 1 + 2 by rule 1.
Split SplitHead(const QString& text, int rule) {
    const QStringList w = text.split(QChar(' '));
    int take = 1;
    if (rule == 2 && w.size() >= 3) take = 2;
    if (rule == 3) take = w.size() >= 4 ? 3 : w.size() == 3 ? 2 : 1;
    const QString first = QStringList(w.mid(0, take)).join(' ');
    // A one-word head has no rest (the stored text may have only one word).
    const qsizetype restLength = text.size() - first.size() - 1;
    return {first, restLength > 0 ? text.right(restLength) : QString()};
}

}  // namespace

// Returns column numbers in page order; the same numbers select the head in HeadTexts and the cell
// in PrintDetails. For data type 8 the result depends on DetailsHasTankPressure and
// DetailsHasTemperature, so those must be set before the first call and stay unchanged during the
// job. Such a dive with neither gets 1, 2, 5, 12, 15.
std::vector<int> PrintDetailsModule::Columns() const {
    const auto& cd = MDI_Module::CurrentDive();
    const std::int32_t m = cd.ModelID;
    const bool dl7 = cd.DataType == 8;
    // Data type 8 is laid out as a normal dive even when the dive is marked as a free dive.
    const bool normal = cd.IsNormalDive || dl7, free = cd.IsFreeDive && !dl7;
    const bool graphModel = Global_Functions::GetGraphModelType(m) != 0;
    std::vector<int> c = {1, 2};
    if (!dl7 && (normal || (free && m != 6776))) c.push_back(3);
    if (normal && !dl7) c.push_back(4);
    if (normal) c.push_back(5);
    if (!dl7 && m != 6776) c.push_back(6);
    if ((!dl7 && !free && TankModel(m)) || (dl7 && DetailsHasTankPressure)) c.push_back(7);
    if ((!dl7 && !free && (TankModel(m) || m == 6868)) || (dl7 && DetailsHasTankPressure)) c.push_back(8);
    if (normal && !dl7 && graphModel) c.push_back(9);
    if (!dl7 && m != 6776) c.push_back(10);
    if (normal && !dl7) c.push_back(11);
    if (normal) c.push_back(12);
    if (!dl7 || DetailsHasTemperature) c.push_back(13);
    if (!dl7 && !free && TankModel(m)) c.push_back(14);
    c.push_back(15);
    return c;
}

void PrintDetailsModule::PrintDetailsText(double x, double y, const QString& text) {
    p_.SetCurrentX(float(x));
    p_.SetCurrentY(float(y));
    p_.Print(text, true);
}

void PrintDetailsModule::SetupDetailsPage() {
    p_.SetPageSize(11, 8.5);
    // The user scale equals the page size, so the coordinates in this class are inches from the
    // top left corner.
    p_.Scale(0, 0, 11, 8.5);
    p_.SetFontName(Global_Functions::PrintFace());
    p_.SetFontSize(6);
    p_.SetFontBold(false);
    p_.SetFontUnderline(false);
    p_.SetForeColor(0);
    p_.SetDrawWidth(1);
    DetailsPageNo = 1;
    // Makes the next PrintDetailsHeader print the dive block, which then clears the flag; later
    // pages carry the title and the table alone.
    DetailsFirstPage = true;
}

// Moves the surface's position to the foot of the page and leaves the font at 6, so the rows that
// follow must start from DetailsRowY and not from the current position.
void PrintDetailsModule::PrintDetailsFooter() {
    p_.SetCurrentX(0.375f);
    p_.SetCurrentY(8.25f);
    p_.SetFontSize(6);
    p_.Print(FooterProductLine(), true);
    p_.SetCurrentX(10.25f);
    p_.SetCurrentY(8.25f);
    p_.Print(GetText(448) + " " + QString::number(DetailsPageNo), true);
}

void PrintDetailsModule::PrintDetailsHeader() {
    p_.SetCurrentX(float(DetailsLeftX));
    p_.SetCurrentY(float(DetailsTopY));
    p_.Print(GetText(205), true);
    p_.Line(DetailsLeftX, p_.CurrentY(), DetailsRightX, p_.CurrentY(), 0);
    p_.SetCurrentX(0);
    p_.Print(QString(), true);
    p_.Print(QString(), true);
    // The table starts here on later pages. On the first page PrintDiveHeader overwrites this
    // height with the one below its block, so it has to run before PrintColumnHeads.
    DetailsHeaderBottomY = p_.CurrentY();
    if (DetailsFirstPage) {
        PrintDiveHeader();
        DetailsFirstPage = false;
    }
    PrintColumnHeads();
}

// Prints the labels down one column, then returns to DetailsBlockTopY and prints the values beside
// them. Nothing but the line count ties a value to its label, so a missing value still prints an
// empty line.
void PrintDetailsModule::PrintDiveHeader() {
    const auto& cd = MDI_Module::CurrentDive();
    const bool imperial = Globals::UnitFlag == 1;
    const bool dl7 = cd.DataType == 8;
    DetailsBlockTopY = p_.CurrentY();
    const bool withTanks = cd.DataType != 0 && !cd.IsFreeDive;
    // Each text ends before the next column of the block: a label is set smaller when
    // it is too long, a value is cut.
    auto line = [&](double x, const QString& t) {
        struct Column {
            double x, right;
            bool caption;
        };
        // The x passed to line picks the entry, and its right edge limits the text. Without tank
        // blocks nothing stands to the right of the first values, so they may run to the page's
        // right edge.
        const Column columns[] = {{DetailsLeftX, 1.85, true}, {1.9, withTanks ? 3.8 : DetailsRightX, false},
                                  {4, 4.95, true},            {5, 6.3, false},
                                  {6.5, 7.45, true},          {7.5, DetailsRightX, false}};
        for (const Column& c : columns) {
            if (std::fabs(c.x - x) < 1e-6) {
                Global_Functions::PrintFittedLine(p_, x, c.right, t, c.caption);
                return;
            }
        }
        PrintDetailsText(x, p_.CurrentY(), t);
    };

    // These 17 labels must stay in step with the 17 value lines printed at x = 1.9 below; adding
    // or moving one needs the same change there.
    static const int kLabels[17] = {226, 451, 316, 376, 204, 452, 667, 479, 397, 125, 407, 216, 212, 218, 203, 382, 217};
    for (int n : kLabels) line(DetailsLeftX, GetText(n) + ":");
    p_.Print(QString(), true);
    p_.Print(QString(), true);
    // Taken after the 17 labels and two blank lines; this is where the table's top rule goes on
    // the first page.
    DetailsHeaderBottomY = p_.CurrentY();

    const int code = Global_Functions::GetEditionModelCode(cd.ModelID);
    const bool groupD = Global_Functions::IsModelGroupD(cd.ModelID);
    const bool tanks = cd.DataType != 0 && !cd.IsFreeDive;
    // Tells whether tank 1 gets a heading line, and with it whether further tanks are shown at
    // all: without it a single unnumbered tank block is printed.
    const bool h = (code >= 3 || groupD || dl7) && !cd.IsGaugeDive;
    const bool block2 = tanks && h, block3 = block2 && !groupD;
    static const int kTankLabels[7] = {712, 699, 171, 610, 536, 249, 632};
    // Seven lines, plus one for the heading and one blank where asked. tankValues must be called
    // with the same header and emptyAfter for the same tank, or its values slip against these
    // labels.
    auto tankLabels = [&](double x, int tank, bool header, bool emptyAfter) {
        if (header) {
            if (code >= 3 || tank == 3) {
                line(x, GetText(628) + " " + QString::number(tank) + ":");
            } else {
                p_.SetFontUnderline(true);
                line(x, GetText(560) + " " + QString::number(tank));
                p_.SetFontUnderline(false);
            }
        }
        for (int n : kTankLabels) line(x, GetText(n) + ":");
        if (emptyAfter) line(x, QString());
    };
    if (tanks) {
        p_.SetCurrentY(float(DetailsBlockTopY));
        tankLabels(4, 1, h, true);
        // Tank 2 continues below tank 1 in the same column: 9 lines with heading and blank, then
        // 8, which makes 17, the number of lines in the label column on the left.
        if (block2) {
            tankLabels(4, 2, true, false);
            const double bottom = p_.CurrentY();
            p_.Line(3.8625, DetailsBlockTopY, 3.8625, bottom, 0);
            p_.Line(6.375, DetailsBlockTopY, 6.375, bottom, 0);
        }
        if (block3) {
            // Tank 3 goes into its own column, so the height returns to the top of the block.
            p_.SetCurrentY(float(DetailsBlockTopY));
            tankLabels(6.5, 3, true, true);
        }
    }

    // Values.
    p_.SetCurrentY(float(DetailsBlockTopY));
    const double v = 1.9;
    line(v, Globals::OwnerName);
    line(v, Global_Functions::GetModelName(cd.ModelID) + ", S/N: " + Signed(Num(cd.ModelSerNo)));
    QString firmware;
    if (!dl7) {
        firmware = Present(CursorField("FIRMWAREREV")) ? CursorField("FIRMWAREREV").toString() : QString();
        // For this model the part of CUSTDATA2 above its low byte is added as two digits: 1290 /
        // 256 is 5.04, floored to 5, which appends ".05".
        if (cd.ModelID == 6778) firmware += "." + Fmt(std::floor(Num(CursorField("CUSTDATA2")) / 256), "00");
        if (firmware == QLatin1String("XX")) firmware.clear();
    }
    line(v, firmware);
    line(v, Signed(Num(cd.LifeTimeDiveNo)));
    const QString time = Globals::HourFlag == 1 ? Global_Functions::To12HourTime(cd.DiveTime) : cd.DiveTime;
    const QString date = Global_Functions::ToDisplayDate(cd.DiveDate);
    // The comma is printed only between two texts that are both there; with one empty the other
    // stands alone.
    line(v, date.isEmpty() ? time : time.isEmpty() ? date : date + ", " + time);
    line(v, Signed(Num(cd.DiveNo)));
    // A dive time the log does not hold prints empty.
    const double btime = Num(CursorField("BTIME"));
    if (!Present(CursorField("BTIME"))) line(v, QString());
    else if (cd.IsFreeDive) line(v, Plain(btime * 60 + std::fmod(Num(CursorField("CUSTDATA3")), 60)) + " " + GetText(749));
    else line(v, Global_Functions::WholeMinutesText(btime) + " " + GetText(409));
    line(v, cd.STime);
    auto depth = [&](double recordFeet, const QVariant& stored, const char* imperialPattern) {
        // The check uses the depth in feet whatever unit is shown. From 330 on dashes are printed,
        // except that gauge and free dives go on to below 401: 350 is shown for a gauge dive and
        // dashed for a normal one.
        const bool shown = recordFeet < 330 || (recordFeet < 401 && (cd.IsGaugeDive || cd.IsFreeDive));
        if (!shown) return QString::fromLatin1(imperial ? "--- FT" : "--- M");
        return imperial ? Fmt(Num(stored), imperialPattern) + " FT"
                        : Fmt(Global_Functions::FeetToMeters(QVariant(Num(stored))), "###.0#") + " M";
    };
    // The maximum depth as every view shows it, with its sixteenths of a foot.
    {
        const double f = Num(cd.MaxDepth);
        const bool shown = f < 330 || (f < 401 && (cd.IsGaugeDive || cd.IsFreeDive));
        line(v, !shown ? QString::fromLatin1(imperial ? "--- FT" : "--- M")
                       : Global_Functions::MaxDepthText(f) + (imperial ? " FT" : " M"));
    }
    line(v, depth(cd.AvgDepth, CursorField("AVGDEPTH"), "##0.0#"));
    if (!Present(cd.Temp)) line(v, QString());
    else if (imperial) line(v, PlainVar(cd.Temp) + " F");
    else line(v, Fmt(Global_Functions::ExactCelsiusOfFahrenheit(Num(cd.Temp)), "###.#") + " C");
    line(v, Global_Functions::SettingTextInLanguage(cd.SampleRateText));
    line(v, cd.IsGaugeDive ? GetText(332) : cd.IsFreeDive ? GetText(323) : GetText(435));
    static const int kDeco[2][2] = {{424, 425}, {178, 179}};
    // The table is indexed by the two flags; a value above 1 in either prints an empty line
    // instead of reading past the table.
    line(v, cd.DecoDive <= 1 && cd.Violation <= 1 ? GetText(kDeco[cd.DecoDive][cd.Violation]) : QString());
    const int dt = cd.DataType;
    // Types 1 and 16 to 47 share one text, 0 and 8 have their own, and the rest fall to 454: type
    // 20 gives 451, type 5 gives 454.
    line(v, GetText(dt == 0 ? 390 : dt == 8 ? 791 : (dt == 1 || (dt >= 16 && dt <= 47)) ? 451 : 454));
    line(v, cd.LocationName);
    line(v, cd.DiveSite);

    if (!tanks) return;
    // Prints one tank's values in the order of kTankLabels: the mix, three cylinder descriptions,
    // start and end pressure, and consumption. A pressure or consumption that is missing or not
    // above zero leaves its line empty.
    auto tankValues = [&](double x, int tank, bool header, const QString& tid, bool emptyAfter) {
        const QVariant fo2 = tank == 1 ? cd.FO2 : tank == 2 ? cd.FO2Gas2 : cd.FO2Gas3;
        const QVariant sp = tank == 1 ? cd.SPSI : tank == 2 ? cd.SPSI2 : cd.SPSI3;
        const QVariant ep = tank == 1 ? cd.EPSI : tank == 2 ? cd.EPSI2 : cd.EPSI3;
        const float air = tank == 1 ? cd.AirConsump : tank == 2 ? cd.AirConsump2 : cd.AirConsump3;
        const auto diveId = std::int32_t(Num(CursorField("DIVEID")));
        if (header) line(x, tid);
        // A missing percentage counts as 0 and so gets the same text as one below 21; 32 prints as
        // "32%".
        line(x, Num(fo2) < 21 ? GetText(627) : PlainVar(fo2) + "%");
        for (int kind = 1; kind <= 3; ++kind)
            line(x, Global_Functions::CylinderDescription(diveId, tank, kind, Global_Functions::DecimalSign()));
        for (const QVariant& pr : {sp, ep}) {
            if (!(Num(pr) > 0)) line(x, QString());
            else if (imperial) line(x, PlainVar(pr) + " PSI");
            else line(x, Fmt(Global_Functions::ExactBarOfPsi(Num(pr)), "#####.0") + " BAR");
        }
        if (!(air > 0)) line(x, QString());
        else if (imperial) line(x, Plain(air, true) + " CU FT/Min");
        else line(x, Plain(Global_Functions::CuFtToLiters(QVariant(air)), true) + " L/Min");
        if (emptyAfter) line(x, QString());
    };
    // Pads the number to six digits, so 1234 becomes 001234; zero or a missing value gives an
    // empty text and the heading line stays blank.
    auto tidText = [&](const char* column) {
        const double id = Num(CursorField(column));
        return id > 0 ? Fmt(id, "000000") : QString();
    };
    // The heights repeat those of the labels: tanks 1 and 2 run on below each other without a
    // reset in between, and tank 3 starts again at the top.
    p_.SetCurrentY(float(DetailsBlockTopY));
    tankValues(5, 1, h, code >= 3 ? tidText("TID1") : QString(), true);
    if (block2) tankValues(5, 2, true, (groupD || dl7) ? QString() : tidText("TID2"), false);
    if (block3) {
        p_.SetCurrentY(float(DetailsBlockTopY));
        tankValues(7.5, 3, true, tidText("TID3"), true);
    }
}

// Gives one entry for each number from Columns, in its order. Both the measuring in LayOutColumns
// and the printing in PrintColumnHeads call it, so the widths belong to the texts that are
// printed.
std::vector<PrintDetailsModule::HeadText> PrintDetailsModule::HeadTexts() const {
    const auto& cd = MDI_Module::CurrentDive();
    const bool english = Globals::UILanguageID == 1;
    std::vector<HeadText> heads;
    for (int c : Columns()) {
        QString one, two;
        bool twoLines = true;
        switch (c) {
            case 1: {
                const Split s = SplitHead(GetText(667), 3);
                one = s.first + " ";
                two = s.rest + " " + (cd.IsFreeDive ? "(" + GetText(518) + ") " : GetText(701) + " ");
                break;
            }
            case 2: one = GetText(194) + "     "; twoLines = false; break;
            case 3: one = GetText(413) + " "; twoLines = false; break;
            case 4:
                one = IsOneOf(cd.ModelID, {6789, 6790, 6870}) ? QStringLiteral("O2% ") : GetText(438) + " ";
                twoLines = false;
                break;
            case 5: one = QStringLiteral("PO2 (ATA) "); twoLines = false; break;
            case 6:
                // The English head stays on one line; in the other languages it is split over two.
                if (english) {
                    one = GetText(123) + " ";
                    twoLines = false;
                } else {
                    const Split s = SplitHead(GetText(123), 2);
                    one = s.first + " ";
                    two = s.rest + " ";
                }
                break;
            case 7: one = GetText(560) + " "; twoLines = false; break;
            case 8: {
                const Split s = SplitHead(GetText(470), 2);
                one = s.first + "   ";
                two = s.rest + "   ";
                break;
            }
            case 9: {
                const Split s = SplitHead(GetText(245), 2);
                one = s.first + " ";
                two = s.rest + " (min.) ";
                break;
            }
            case 10: {
                const Split s = SplitHead(GetText(629), 2);
                one = s.first + " ";
                two = s.rest + " " + GetText(701) + " ";
                break;
            }
            case 11: one = GetText(732) + " "; two = GetText(701) + " "; break;
            case 12: {
                const Split s = SplitHead(GetText(545), 2);
                one = s.first + " ";
                two = s.rest + " ";
                break;
            }
            case 13: one = GetText(566) + " "; twoLines = false; break;
            case 14: {
                const Split s = SplitHead(GetText(379), 1);
                one = s.first + "    ";
                two = s.rest + "    ";
                break;
            }
            default: {
                const Split s = SplitHead(GetText(218), 2);
                one = s.first + " ";
                two = s.rest + " ";
                break;
            }
        }
        heads.push_back({one, two, twoLines});
    }
    return heads;
}

// Measures with the font size set on the surface and fills the column edges and TableFontSize.
// Cells must already be filled and hold as many entries in each row as there are heads, because
// they are read by the same index.
void PrintDetailsModule::LayOutColumns() {
    platform::PrinterSurface& p = p_;
    const double size = p.FontSize();
    const std::vector<HeadText> heads = HeadTexts();
    std::vector<double> widths;
    for (std::size_t i = 0; i < heads.size(); ++i) {
        // Heads are printed bold and values are not, so each is measured in its own weight;
        // switching bold off before the values are measured keeps them from coming out too wide.
        p.SetFontBold(true);
        double w = p.TextWidth(heads[i].one);
        if (heads[i].twoLines) w = std::max(w, double(p.TextWidth(heads[i].two)));
        p.SetFontBold(false);
        // A column is as wide as its heads make it, and as its widest value needs.
        std::vector<QString> values;
        values.reserve(Cells.size());
        for (const auto& row : Cells) values.push_back(row[i]);
        w = std::max(w, Global_Functions::WidestText(p, values) + 0.05);
        // The extra 0.075 is the gap between a column's left line and its text.
        widths.push_back(w + 0.075);
    }
    // The last column reaches the right edge; a table wider than the page is set smaller.
    const double factor = Global_Functions::FitColumns(widths, widths, DetailsRightX - DetailsLeftX);
    TableFontSize = size;
    // The size is rounded down to a quarter point, so the text does not outgrow the reduced
    // columns, and is not set below 4: size 6 with factor 0.8 gives 4.8 and then 4.75, while
    // factor 0.5 gives 3 and then 4.
    if (factor < 1) TableFontSize = std::max(4.0, std::floor(size * factor * 4) / 4);
    DetailsColumnX.clear();
    DetailsColumnEnd.clear();
    double cursor = DetailsLeftX;
    for (double w : widths) {
        DetailsColumnX.push_back(cursor + 0.075 * factor);
        cursor += w;
        DetailsColumnEnd.push_back(cursor);
    }
    // Pins the last column to the table's border, whatever the widths add up to.
    if (!DetailsColumnEnd.empty()) DetailsColumnEnd.back() = DetailsRightX;
}

// Draws the empty frame of a page's table with its heads and leaves DetailsRowY at the first row.
// The lines run the full height to DetailsBottomY, before it is known how many rows will fill it.
void PrintDetailsModule::PrintColumnHeads() {
    platform::PrinterSurface& p = p_;
    // The layout is made once, for the first page; later pages reuse it so that the columns line
    // up throughout the document.
    if (DetailsColumnX.empty()) LayOutColumns();
    DetailsBlockTopY = DetailsHeaderBottomY;
    if (DetailsPageNo == 1) FirstTableTopY = DetailsHeaderBottomY;
    p.Line(DetailsLeftX, DetailsHeaderBottomY, DetailsRightX, DetailsHeaderBottomY, 0);
    // Read right after the top rule and before the other borders: PrintDiveHeader leaves the
    // position at the end of its values, which is not the height of the table.
    DetailsRowY = p.CurrentY();
    p.Line(DetailsLeftX, DetailsBlockTopY, DetailsLeftX, DetailsBottomY, 0);
    p.Line(DetailsLeftX, DetailsBottomY, DetailsRightX, DetailsBottomY, 0);
    const double size = p.FontSize();
    p.SetFontSize(TableFontSize);
    p.SetFontBold(true);
    const double titleY = DetailsRowY + 0.025;
    // Room for two lines is kept even when the heads need one, measured in the table's own size
    // and in bold. With a text height of 0.1 the rule lies 0.225 below the start and the first row
    // 0.245.
    const double headRuleY = titleY + 2 * p.TextHeight();
    const std::vector<HeadText> heads = HeadTexts();
    for (std::size_t i = 0; i < heads.size() && i < DetailsColumnX.size(); ++i) {
        const double x = DetailsColumnX[i], room = DetailsColumnEnd[i] - x;
        Global_Functions::PrintFitted(p, x, titleY, heads[i].one, room);
        if (heads[i].twoLines) Global_Functions::PrintFitted(p, x, titleY + p.TextHeight(), heads[i].two, room);
        if (i + 1 < heads.size()) p.Line(DetailsColumnEnd[i], DetailsBlockTopY, DetailsColumnEnd[i], DetailsBottomY, 0);
    }
    p.Line(DetailsRightX, DetailsBlockTopY, DetailsRightX, DetailsBottomY, 0);
    p.Line(DetailsLeftX, headRuleY, DetailsRightX, headRuleY, 0);
    DetailsRowY = headRuleY + 0.02;
    p.SetFontBold(false);
    p.SetFontSize(size);
}

// Builds all cells, then prints them page by page. The current dive and the unit setting have to
// stay the same throughout, since the header, the heads and the cells read them at different
// moments.
void PrintDetailsModule::PrintDetails() {
    // Checked before the drawing starts, so this failure leaves without EndDoc being called.
    if (!Globals::LogDB) throw std::runtime_error("no log is open");
    platform::PrinterSurface& p = p_;
    auto& cd = MDI_Module::CurrentDive();
    const std::int32_t diveId = MDI_Module::Nav().CurrentDiveID;
    DrawThenEndDocument(p, [&] {
        // Cleared and set before Columns is called, which reads both flags for dives of data type
        // 8.
        DetailsHasTankPressure = DetailsHasTemperature = false;
        if (cd.DataType == 8) {
            // The maxima show whether any sample holds a pressure or a temperature. A dive without
            // samples yields nulls, which count as 0 and leave both columns out.
            auto m = Globals::LogDB->OpenRecordset(
                QStringLiteral("SELECT MAX(NEWSPSI) AS MAXTANK, MAX(TEMP) AS MAXTEMP FROM DIVEDETAILS WHERE DIVEID = ?"),
                db::RecordsetType::Snapshot, {diveId});
            if (!m->IsEOF()) {
                DetailsHasTankPressure = Num(m->Field("MAXTANK")) > 0;
                DetailsHasTemperature = Num(m->Field("MAXTEMP")) > 0;
            }
        }
        // Has to come before the cells are built: the ascent rate column and the free dive remark
        // read BarGraphZones.
        Global_Functions::LoadBarGraphZones(cd.ModelID);
        SetupDetailsPage();
        // Every row's cells first: the columns are laid out from the heads and the
        // widest values before the first head is printed.
        Cells.clear();
        // An empty list makes PrintColumnHeads lay the columns out anew for these cells.
        DetailsColumnX.clear();

        const bool imperial = Globals::UnitFlag == 1;
        const bool dl7 = cd.DataType == 8;
        const std::int32_t model = cd.ModelID;
        const std::vector<int> columns = Columns();
        // The rowid settles the order of samples that share an ORDNO.
        auto rs = Globals::LogDB->OpenRecordset(
            QStringLiteral("SELECT * FROM DIVEDETAILS WHERE DIVEID = ? ORDER BY ORDNO ASC, rowid ASC"),
            db::RecordsetType::Snapshot, {diveId});
        // A tank switch in the very first row is passed over, so it gives no row and no remark.
        if (!rs->IsEOF() && Num(rs->Field("SWITCHED")) != 0) rs->MoveNext();
        // TDEPTH counts sixteenths, so 60 and 8 give 60.5. The rows' depths are capped at this
        // value below.
        PrintMaxDepth = Num(CursorField("MDEPTH")) + Num(CursorField("TDEPTH")) / 16;
        const double maxShown = Global_Functions::ToDisplayDepth(QVariant(PrintMaxDepth));
        double lastTime = 0;
        int previousTank = 1;
        double workingO2 = 0;
        const bool o2ByTank = IsOneOf(model, {6685, 6687, 6766, 6771, 6772, 6778, 6871, 6876, 6877});
        for (; !rs->IsEOF(); rs->MoveNext()) {
            auto f = [&](const char* c) { return rs->Field(QString::fromLatin1(c)); };
            const double t = Num(f("BTIME"));
            // A sample earlier than the last one accepted is dropped, while an equal time is kept:
            // of 60, 120, 90, 120 the 90 is left out.
            if (lastTime > t) continue;
            lastTime = t;
            const auto whole = static_cast<long long>(std::floor(t));
            // BTIME is in seconds here: 3725 is 1 hour, 2 minutes and 5 seconds, shown as 01:02.
            // The seconds serve only the check for empty rows below.
            const long long hours = whole / 3600, minutes = (whole % 3600) / 60, seconds = whole % 60;
            const bool switched = Num(f("SWITCHED")) != 0;
            const double stored = Num(f("DEPTH"));
            // In an ordinary sample FO2 holds the depth's sixteenths, so 45 and 4 give 45.25; in a
            // switch row it is not added.
            float depth = Global_Functions::ToDisplayDepth(
                QVariant(switched ? stored : stored + double(float(Num(f("FO2")) / 16))));
            // Drops surface samples that fall on a full minute: depth 0 at 120 seconds goes, at
            // 125 seconds it stays.
            if (dl7 && seconds == 0 && depth == 0) continue;
            // Keeps a row from showing a depth beyond the maximum of the dive.
            if (depth > maxShown) depth = float(maxShown);
            const int tank = int(Num(f("TANKNO")));
            // The working O2 holds a percentage only; a row without a valid tank keeps
            // the last one chosen.
            auto byTank = [&]() {
                const QVariant o2s[4] = {cd.FO2, cd.FO2Gas2, cd.FO2Gas3, cd.FO2Gas4};
                if (tank >= 1 && tank <= 4) workingO2 = Num(o2s[tank - 1]);
            };
            // Data type 8 and the listed models take the percentage of the sample's tank, the
            // latter only while the first tank is on; other dives use the dive's first mix for the
            // whole table.
            if (dl7) byTank();
            else if (o2ByTank && cd.Tank1On) {
                if (cd.IsFreeDive) workingO2 = 0;
                else byTank();
            } else {
                workingO2 = Num(cd.FO2);
            }
            const auto ntime = static_cast<long long>(Num(f("NTIME")));
            const double sdepth = Num(f("SDEPTH"));
            // Turns minutes into hours and minutes, so 75 becomes 1:15.
            auto clock = [](long long minutesTotal) {
                return Fmt(double(minutesTotal / 60), "#0") + ":" + Fmt(double(minutesTotal % 60), "00");
            };
            // Holds two values: the remainder by 16 picks the ascent rate band, and the quotient
            // is the high part of the time in column 9.
            const int vari = int(Num(f("VARI")));

            // The reference is used within this pass only, because the next row may move the
            // vector's contents. Cells not set below stay empty but keep their place, so the row
            // still matches the columns.
            std::vector<QString>& cells = Cells.emplace_back(columns.size());
            for (std::size_t i = 0; i < columns.size(); ++i) {
                QString& cell = cells[i];
                switch (columns[i]) {
                    case 1:
                        cell = cd.IsFreeDive ? Printed(t)
                                             : QString::number(hours / 10) + QString::number(hours % 10) + ":" +
                                                   QString::number(minutes / 10) + QString::number(minutes % 10);
                        break;
                    case 2: {
                        // Tests the stored feet, not the converted and capped depth, with the same
                        // limits as the header block.
                        const bool shown = stored < 330 || (stored < 401 && (cd.IsGaugeDive || cd.IsFreeDive));
                        if (!shown) cell = imperial ? "--- FT" : "--- M";
                        else cell = imperial ? Fmt(depth, "##0") + " FT" : Fmt(depth, "###.0") + " M";
                        break;
                    }
                    case 3: cell = Printed(Num(f("TLBG"))); break;
                    case 4: cell = Printed(Num(f("O2BG"))); break;
                    case 5:
                        // The percentage times the pressure in atmospheres, with 33 feet or 10
                        // metres for each further one: 99 feet at 32 gives 132 x 32 / 33 = 128,
                        // and 30 metres gives 4 x 32 = 128, both shown as 1.28. At 20 or less the
                        // cell stays empty.
                        if (workingO2 > 20) {
                            const double v = imperial ? (depth + 33) * workingO2 / 33 : (depth / 10 + 1) * workingO2;
                            cell = Fmt(v / 100, "0.00");
                        }
                        break;
                    case 6:
                        cell = Global_Functions::AscentRateBandText(Globals::BarGraphZones.VARISegments, vari % 16,
                                                                    Globals::UnitFlag, QVariant(stored));
                        break;
                    case 7: cell = Printed(tank); break;
                    case 8:
                        cell = Fmt(Global_Functions::ShownPressure(Num(f("NEWSPSI")), Globals::UnitFlag, 0), "###0") + (imperial ? " PSI" : " BAR");
                        break;
                    case 9: {
                        const int group = Global_Functions::GetGraphModelType(model);
                        // Here the time is split over two fields and counted in sixtieths: VARI 35
                        // and ATRM 20 give 2 x 256 + 20 = 532, shown as 8:52. A tank that is off
                        // or out of range gets a text instead.
                        if (group == 2) {
                            const bool on[4] = {cd.Tank1On, cd.Tank2On, cd.Tank3On, cd.Tank4On};
                            if (tank >= 1 && tank <= 4 && on[tank - 1]) {
                                const long long v = (vari / 16) * 256 + static_cast<long long>(Num(f("ATRM")));
                                cell = Fmt(double(v / 60), "#0") + ":" + Fmt(double(v % 60), "00");
                            } else {
                                cell = GetText(633);
                            }
                        } else {
                            cell = Global_Functions::RangeText(f("ATRM"));
                        }
                        break;
                    }
                    // NTIME has two meanings, told apart by SDEPTH: at 0 it belongs in this
                    // column, otherwise in column 11, and the other of the two shows 0:00.
                    case 10: cell = sdepth == 0 ? clock(ntime) : QStringLiteral("0:00"); break;
                    case 11: cell = sdepth == 0 ? QStringLiteral("0:00") : clock(ntime); break;
                    case 12:
                        cell = imperial ? Plain(sdepth) + " FT"
                                        : QString::number(static_cast<long long>(sdepth) * 3 / 10) + " M";
                        break;
                    case 13: {
                        const QVariant temp = f("TEMP");
                        if (!Present(temp)) break;
                        cell = imperial ? PlainVar(temp) + " F"
                                        : Fmt(Global_Functions::ExactCelsiusOfFahrenheit(Num(temp)), "###.0") + " C";
                        break;
                    }
                    case 14: cell = Num(f("LOSTLINK")) != 0 ? GetText(388) : GetText(380); break;
                    default:
                        // One remark fits, so the order sets the priority: a tank switch, then the
                        // free dive's limit, then VSTATUS, then a stop depth. A free dive outside
                        // data type 8 does not reach the last two.
                        if (switched && t > 0) {
                            cell = GetText(553) + " " + QString::number(previousTank) + " " + GetText(554) + " " +
                                   QString::number(tank);
                            // Carried to the next switch row, so the rows have to be built in time
                            // order for the "from" tank to be right.
                            previousTank = tank;
                        } else if (cd.IsFreeDive && !dl7) {
                            const int limit = Globals::BarGraphZones.TLBGSegments;
                            if (limit != 0 && Num(f("TLBG")) >= limit) cell = GetText(601);
                        } else if (Num(f("VSTATUS")) > 0) {
                            // Only the low byte is passed on: 416 becomes 160.
                            cell = Global_Functions::Po2Text(QVariant(int(Num(f("VSTATUS"))) & 0xFF));
                        } else if (sdepth > 0) {
                            cell = GetText(178);
                        }
                        break;
                }
            }
        }
        // Waits until all cells exist, because the first column heads trigger the layout that
        // measures them.
        PrintDetailsHeader();
        PrintDetailsFooter();
        const double size = p.FontSize();
        for (const auto& cells : Cells) {
            p.SetFontSize(TableFontSize);
            // The cells of a row share this height, whatever printing one of them does to the
            // surface's position.
            const double y = DetailsRowY;
            for (std::size_t i = 0; i < cells.size() && i < DetailsColumnX.size(); ++i)
                Global_Functions::PrintFitted(p, DetailsColumnX[i], y, cells[i], DetailsColumnEnd[i] - DetailsColumnX[i] - 0.02);
            // Ends the line while the table's size is still set, so the row's height follows that
            // size and not the footer's.
            p.Print(QString(), true);
            DetailsRowY = p.CurrentY() + 0.02;
            p.SetFontSize(size);
            ++RowsPrinted;
            // Leaves room for one more row above the bottom border. The rule under a row is drawn
            // when the page goes on; the last row of a full page is closed by the border itself.
            if (!(DetailsRowY > DetailsBottomY - 0.125)) {
                p.Line(DetailsLeftX, DetailsRowY - 0.02, DetailsRightX, DetailsRowY - 0.02, 0);
            } else {
                p.NewPage();
                ++DetailsPageNo;
                // Draws the new frame and moves DetailsRowY back up to its first row, without
                // which the next row would be printed at the foot of the new page.
                PrintDetailsHeader();
                PrintDetailsFooter();
            }
        }
        Cells.clear();
    });
}

// Returns false when the diver cancels the choice, before anything is drawn; otherwise the result
// is that of the print job.
bool PrintSampleTable() {
    const auto& cd = MDI_Module::CurrentDive();
    const QString name = GetText(6831).arg(cd.LifeTimeDiveNo.toString()) + QStringLiteral(".pdf");
    // Landscape is asked for because SetupDetailsPage lays out a page 11 wide and 8.5 high.
    const auto target = ChoosePrintTarget(name, true);
    if (!target) return false;
    return RunPrintJob(*target, [](platform::PrinterSurface& surface) {
        // The object lives inside the drawing call, so a job starts with no cells, columns or page
        // number from an earlier one.
        PrintDetailsModule job(surface);
        job.PrintDetails();
    });
}

}  // namespace printing
