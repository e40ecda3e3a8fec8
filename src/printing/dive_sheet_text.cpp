// The dive sheet job and its text blocks of page 1: the summary, the tank blocks, the
// recorded settings and the gear of model 6877 dives.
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
#include "printing/rotated_text.h"

#include <QFontDatabase>
#include <QRegularExpression>
#include <cmath>
#include <stdexcept>

namespace printing {

using Global_Functions::GetText;
using platform::PackedRgb;

namespace {

bool Present(const QVariant& v) { return !Runtime::IsNull(v); }

// Null, text that is not a number, NaN and infinity all come back as 0, so a caller cannot tell a
// missing value from a recorded zero. Where that difference matters, test Present first, as the
// temperature row does.
double Num(const QVariant& v) {
    if (!Present(v)) return 0;
    bool ok = false;
    const double d = v.toDouble(&ok);
    return ok && std::isfinite(d) ? d : 0;
}

// A number in its general text form: whole numbers as digits, fractions with the
// decimals they have (7 significant digits for single precision, 15 for double).
QString Plain(double v, bool single = false) {
    // The 1e15 bound keeps the cast inside the range of long long; larger whole numbers and
    // infinity go to the general form below. A value of 12.0 prints as 12.
    if (v == std::floor(v) && std::fabs(v) < 1e15) return QString::number(static_cast<long long>(v));
    return Global_Functions::ShownNumber(v, single ? 7 : 15);
}

// Null gives an empty string, and text that does not parse as a number is returned unchanged. The
// stored type picks the precision: a single precision 0.1 shown with 15 digits would read
// 0.100000001490116, so Float values are held to 7.
QString PlainVar(const QVariant& v) {
    if (!Present(v)) return {};
    bool ok = false;
    const double d = v.toDouble(&ok);
    return ok ? Plain(d, v.typeId() == QMetaType::Float) : v.toString();
}

// Zero and positive numbers get a leading space where a minus sign would stand: 12 becomes " 12"
// and -3 becomes "-3".
QString Signed(double v) { return (v < 0 ? QString() : QStringLiteral(" ")) + Plain(v); }

// In the program language's decimal sign, as every other number the diver reads on the page.
QString Fmt(double v, const char* pattern) { return Runtime::Format(QVariant(v), QString::fromLatin1(pattern)); }

QString Label(int n) { return GetText(n) + ":"; }

// Where the columns' texts end: the right column's labels before its values at 6.5,
// its values at the summary's rule end; the left column's labels before their values
// at 2.75, its values before the column rule at 4.5.
constexpr double kLabelEnd = 6.45, kValueEnd = 8.0, kLeftLabelEnd = 2.7, kLeftValueEnd = 4.4;

// The word NONE in any letter case counts the same as null. An empty string does not, so it is
// treated as an entry.
bool IsNone(const QVariant& v) { return !Present(v) || v.toString().compare("NONE", Qt::CaseInsensitive) == 0; }

}  // namespace

QString FooterProductLine() {
    return GetText(6946).arg(QStringLiteral("Tydra2"));
}

PrintFrm::PrintFrm(platform::PrinterSurface& printer) : p_(printer) {}
PrintFrm::~PrintFrm() = default;

// With no recordset, no current row or no such column, this returns an empty QVariant instead of
// failing. Num turns that into 0 and CursorText into an empty string, so callers can ask for
// columns that a log may lack.
QVariant PrintFrm::CursorField(const char* column) const {
    db::Recordset* rs = MDI_Module::DiveListRS();
    if (!rs || !MDI_Module::CursorOnRow()) return {};
    if (rs->FieldIndex(QString::fromLatin1(column)) < 0) return {};
    return rs->Field(QString::fromLatin1(column));
}

QString PrintFrm::CursorText(const char* column) const {
    const QVariant v = CursorField(column);
    return Present(v) ? v.toString() : QString();
}

void PrintFrm::PText(double x, double y, const QString& text) {
    p_.SetCurrentX(float(x));
    p_.SetCurrentY(float(y));
    p_.Print(text, true);
}

// The final true lets a long label shrink until it ends before the right limit. PValue passes
// false, which cuts the text instead, so a value never changes its type size.
void PrintFrm::PLabel(double x, double right, const QString& text) {
    Global_Functions::PrintFittedLine(p_, x, right, text, true);
}

void PrintFrm::PValue(double x, double right, const QString& text) {
    Global_Functions::PrintFittedLine(p_, x, right, text, false);
}

void PrintFrm::EmptyLine() { p_.Print(QString(), true); }

// Leaves the font size at 6, so whoever goes on drawing must set it again, as PageEnd does. Y is
// set a second time because printing the product line moves the current position down.
void PrintFrm::PrintFooter() {
    p_.SetCurrentX(0.375f);
    p_.SetCurrentY(10.5f);
    p_.SetFontSize(6);
    p_.Print(FooterProductLine(), true);
    p_.SetCurrentX(7.875f);
    p_.SetCurrentY(10.5f);
    p_.Print(GetText(448) + " " + QString::number(PageNumber), true);
}

// Goes through Num, so a missing flag gives the same text as a zero flag.
QString PrintFrm::TankONOFF(const QVariant& flag) const { return Num(flag) != 0 ? GetText(441) : GetText(439); }

// --- the job ---

void PrintFrm::PrintNORM(int copies) {
    (void)copies;   // the printer document carries the copies
    // Stands before the try block on purpose of order: nothing has been drawn yet, so this failure
    // must not reach the handler that ends the document.
    if (!Globals::LogDB) throw std::runtime_error("no log is open");
    try {
        InitArr();
        TankColors = {PackedRgb(0, 0, 192), PackedRgb(0, 128, 0), PackedRgb(192, 0, 192), PackedRgb(128, 128, 0)};

        // The sample maxima and the graph's scale.
        const auto& cd = MDI_Module::CurrentDive();
        SheetGraphInputs in;
        in.graphMode = Globals::GraphMode;
        in.modelId = cd.ModelID;
        in.dataType = cd.DataType;
        in.isFreeDive = cd.IsFreeDive;
        in.hasPressure = HasPressure;
        in.hasTemperature = HasTemperature;
        in.anyTankOn = cd.Tank1On || cd.Tank2On || cd.Tank3On;
        // MAX without GROUP BY returns one row even when the dive has no samples, with nulls in
        // it. The null test on MTIME is therefore what decides hasSamples; the IsEOF test alone
        // would not.
        auto m = Globals::LogDB->OpenRecordset(
            QStringLiteral("SELECT MAX(DEPTH) AS MDEPTH, MAX(BTIME) AS MTIME, MAX(NEWSPSI) AS MPSI, MAX(ATRM) AS MATR, "
                           "MAX(TEMP) AS MTEMP FROM DIVEDETAILS WHERE DIVEID = ?"),
            db::RecordsetType::Snapshot, {MDI_Module::Nav().CurrentDiveID});
        if (!m->IsEOF() && Present(m->Field("MTIME"))) {
            in.hasSamples = true;
            // Repaired times run one a minute, past what the log stores.
            in.maxTime = TimesRepaired ? 60.0 * RowCount : Num(m->Field("MTIME"));
            in.maxPressure = Num(m->Field("MPSI"));
            in.maxTemperature = Num(m->Field("MTEMP"));
            // The longest air time comes from the array in memory, not from the query, and only
            // the first SampleCount entries are read.
            for (int i = 0; i < SampleCount; ++i) in.maxAirTime = std::max(in.maxAirTime, double(AirTimeArr[std::size_t(i)]));
        }
        in.maxDepthFeet = PrintMaxDepth;
        // The cast drops the fraction, so 34.8 becomes 34, and a missing column becomes 0.
        in.btimeMinutes = std::int32_t(Num(CursorField("BTIME")));
        in.custData3 = std::int32_t(Num(CursorField("CUSTDATA3")));
        Graph = ComputeSheetGraphScale(in);

        // Page set-up.
        p_.SetPageSize(8.5, 11);
        // The scale has the same numbers as the page size, so the coordinates in the drawing code
        // are inches from the top left corner of a letter page.
        p_.Scale(0, 0, 8.5, 11);
        // The sheet prints in the program's own default face.
        p_.SetFontName(Global_Functions::PrintFace());
        p_.SetFontSize(6);
        p_.SetFontBold(false);
        p_.SetFontUnderline(false);
        // Clears the resume positions and the page number, so that a second job on the same object
        // does not carry on from where the earlier sheet stopped.
        HighlightsResumeAt = DirectionsResumeAt = NotesResumeAt = 0;
        PageNumber = 1;

        // Needs Graph, which was computed just above. On success the document is closed at the end
        // of PrintData, not here.
        DrawGraph();
        PrintData();
    } catch (...) {
        // What was drawn is printed; the caller tells the diver that printing failed.
        try {
            // A failure while closing is swallowed so that the rethrow below still carries the
            // first error, the one that stopped the job.
            p_.EndDoc();
        } catch (...) {
        }
        throw;
    }
}

// --- the text pages ---

void PrintFrm::PrintData() {
    platform::PrinterSurface& p = p_;
    const auto& cd = MDI_Module::CurrentDive();
    p.SetFontSize(8);
    p.SetDrawWidth(1);
    p.SetCurrentX(4.75f);
    p.SetCurrentY(0.25f);
    p.SetForeColor(0);
    p.SetFontBold(true);
    p.Print(Global_Functions::UpperText(GetText(200)), true);
    p.SetFontBold(false);
    p.Line(4.75, p.CurrentY(), 8.0, p.CurrentY(), 0);
    p.SetCurrentX(0);
    EmptyLine();
    BlockTopY = p.CurrentY();

    PrintSummaryLabels(cd.IsFreeDive);
    PrintTankLabels();
    // Labels and values are printed in two passes down the page, both starting at BlockTopY.
    // Nothing ties a value to its label except the row count, so a row added to or left out of one
    // pass must be matched in the other, or all later rows slip out of line.
    p.SetCurrentY(float(BlockTopY));
    PrintSummaryValues();
    PrintTankValues();

    // Three endings for page 1. DataType 8 closes the page at once, whatever the model. Models
    // other than 6877 stay on the page and only note how far the right column reached. Model 6877
    // fills the left column with settings and gear, then closes the page.
    if (cd.DataType == 8) {
        PageEnd();
    } else if (cd.ModelID != 6877) {
        // The notes start under the right column's last rows on this page.
        RightColumnY = p.CurrentY();
    } else {
        // A failure in the recorded settings is passed over: the gear block follows.
        try {
            PrintSettingsRS = Globals::LogDB->OpenRecordset(
                QStringLiteral("SELECT * FROM DIVE_DC_SETTINGS WHERE DIVEID = ?"), db::RecordsetType::Snapshot,
                {MDI_Module::Nav().CurrentDiveID});
            // A dive without a settings row is no error: the block is left out and the gear starts
            // at the current position.
            if (!PrintSettingsRS->IsEOF()) PrintRecordedSettings();
        } catch (const db::DbError&) {
            // The error may have come while a heading was being set, so bold and underline are
            // switched off before the gear block prints.
            p.SetFontBold(false);
            p.SetFontUnderline(false);
        } catch (const Runtime::ValueError&) {
            p.SetFontBold(false);
            p.SetFontUnderline(false);
        }
        PrintGear();
        PageEnd();
    }
    // Runs after all three cases. Where PageEnd was not called, it starts with PageNumber still 1
    // and page 1 still open.
    PrintPage2();
    p.EndDoc();
}

// The footer must come before NewPage, while PageNumber still names the page being closed. The
// number is set to 2 rather than raised by one, so this method fits only the end of page 1. Size 8
// is restored after the footer's 6, and both columns restart at 0.5 on either side of the new
// rule.
void PrintFrm::PageEnd() {
    PrintFooter();
    p_.NewPage();
    PageNumber = 2;
    p_.SetFontSize(8);
    LeftColumnY = 0.5;
    RightColumnY = 0.5;
    p_.SetDrawWidth(1);
    p_.Line(4.5, 0.125, 4.5, 10.25, 0);
}

// Prints 18 rows counting the two blank ones: 8, a blank, 3, 5 and a blank. A free dive has one
// more, label 125, for the average depth. PrintSummaryValues must print the same number in the
// same order.
void PrintFrm::PrintSummaryLabels(bool freeDive) {
    auto label = [&](int n) { PLabel(4.75, kLabelEnd, Label(n)); };
    // The second row names where the dive came from: the dive computer it was
    // downloaded from, or the DL7 file it was imported from.
    const bool dl7 = MDI_Module::CurrentDive().DataType == 8;
    for (int n : {226, dl7 ? 791 : 451, 316, 376, 204, 452, 382, 217}) label(n);
    PText(4.75, p_.CurrentY(), QString());
    label(667);
    label(479);
    label(397);
    if (freeDive) label(125);
    for (int n : {471, 407, 216, 398, 399}) label(n);
    PText(4.75, p_.CurrentY(), QString());
}

// Values that are missing or do not apply are printed as empty rows, never skipped, because each
// row has to stay level with its label from PrintSummaryLabels.
void PrintFrm::PrintSummaryValues() {
    const auto& cd = MDI_Module::CurrentDive();
    const bool imperial = Globals::UnitFlag == 1;
    const bool dl7 = cd.DataType == 8;
    auto row = [&](const QString& v) { PValue(6.5, kValueEnd, v); };

    row(Globals::OwnerName);
    // A long model name is cut before the serial number, which is read whole.
    const QString serial = ", S/N: " + Signed(Num(cd.ModelSerNo));
    Global_Functions::PrintFittedLine(p_, 6.5, kValueEnd, Global_Functions::GetModelName(cd.ModelID) + serial, false,
                                      int(serial.size()));
    if (dl7) {
        FirmwareText.clear();
    } else {
        FirmwareText = CursorText("FIRMWAREREV");
        // These two models add the part of CUSTDATA2 above its low byte as two digits. With
        // CUSTDATA2 at 1290, 1290 / 256 is 5.04, the floor is 5, and ".05" is appended.
        if (cd.ModelID == 6871 || cd.ModelID == 6778)
            FirmwareText += "." + Fmt(std::floor(Num(CursorField("CUSTDATA2")) / 256), "00");
        if (FirmwareText == QLatin1String("XX")) FirmwareText.clear();
    }
    row(FirmwareText);
    row(Signed(Num(cd.LifeTimeDiveNo)));
    const QString time = Globals::HourFlag == 1 ? Global_Functions::To12HourTime(cd.DiveTime) : cd.DiveTime;
    // Blank parts are filtered out before joining, so a dive without a time shows the date alone,
    // with no comma left hanging.
    row(QStringList({Global_Functions::ToDisplayDate(cd.DiveDate), time}).filter(QRegularExpression("\\S")).join(", "));
    row(Signed(Num(cd.DiveNo)));
    row(cd.LocationName);
    row(cd.DiveSite);
    row(QString());

    const double btime = Num(CursorField("BTIME"));
    const auto dataType = std::int32_t(Num(CursorField("DATATYPE")));
    // A free dive with bit 0 of DATATYPE set shows its time in seconds: the minutes times 60 plus
    // the remainder of CUSTDATA3 after division by 60. BTIME 2 and CUSTDATA3 95 give 120 + 35 =
    // 155. Other dives show whole minutes.
    if (cd.IsFreeDive && (dataType & 1))
        row(Plain(btime * 60 + std::fmod(Num(CursorField("CUSTDATA3")), 60)) + " " + GetText(749));
    else
        row(Global_Functions::WholeMinutesText(btime) + " " + " min.");
    row(cd.STime);

    const double f = Num(cd.MaxDepth);
    // The limit is tested on the stored value, before any unit is chosen. Gauge and free dives
    // show depths up to 401, others up to 330, both limits excluded: 350 prints on a gauge dive
    // and becomes dashes on an ordinary one.
    const bool depthShown = f < 330 || ((cd.IsGaugeDive || cd.IsFreeDive) && f < 401);
    if (imperial) row(depthShown ? Global_Functions::MaxDepthText(f) + " FT" : QStringLiteral("--- FT"));
    else row(depthShown ? Global_Functions::MaxDepthText(f) + " M" : QStringLiteral("--- M"));
    if (cd.IsFreeDive) {
        // The average is held in feet, so the limit of 401 is checked before the conversion to
        // meters and means the same depth in both units.
        const double a = cd.AvgDepth;
        if (imperial) row(a < 401 ? Fmt(a, "##0.0#") + " FT" : QStringLiteral("--- FT"));
        else row(a < 401 ? Fmt(Global_Functions::FeetToMeters(QVariant(a)), "##0.0##") + " M" : QStringLiteral("--- M"));
    }

    // Adds start minus end pressure over three tanks, with missing readings as 0. Tanks of 3000 to
    // 800 and 2900 to 2500 give 2200 + 400 = 2600. A total of zero or less prints an empty row.
    // The sum is made in PSI and converted once, so no rounding builds up for BAR.
    const double used = (Num(cd.SPSI) - Num(cd.EPSI)) + (Num(cd.SPSI2) - Num(cd.EPSI2)) + (Num(cd.SPSI3) - Num(cd.EPSI3));
    if (imperial) {
        row(used > 0 ? Plain(used) + " PSI" : QString());
    } else {
        const double bar = Global_Functions::ExactBarOfPsi(used);
        row(bar > 0 ? Fmt(bar, "####.0") + " BAR" : QString());
    }
    // Tested for presence rather than for a value above zero, because 0 is a real temperature;
    // only a missing one leaves the row empty.
    if (imperial) row(Present(cd.Temp) ? PlainVar(cd.Temp) + " F" : QString());
    else row(Present(cd.Temp) ? Fmt(Global_Functions::ExactCelsiusOfFahrenheit(Num(cd.Temp)), "###.#") + " C" : QString());
    if (dl7)
        row(Global_Functions::DurationText(CursorField("PSIGROUPIN"), CursorField("PSIGROUPOUT"), CursorField("N1")));
    else
        row(Global_Functions::SettingTextInLanguage(cd.SampleRateText));
    row(dl7 ? QString() : Fmt(MaxTLBG, "#0"));
    row(dl7 ? QString() : Fmt(MaxO2BG, "#0"));
    row(QString());
}

// --- tank blocks ---

namespace {

// The choices that shape the tank rows. The label pass and the value pass each get them from
// RulesOf for the same dive, which keeps the two passes in step.
struct TankRules {
    bool shown = false;     // tank rows at all
    bool header = false;    // H
    bool colonHeaders = false;
    bool groupD = false;
    bool dl7 = false;
};

TankRules RulesOf(const MDI_Module::CurrentDiveRecord& cd) {
    TankRules r;
    const int code = Global_Functions::GetEditionModelCode(cd.ModelID);
    r.groupD = Global_Functions::IsModelGroupD(cd.ModelID);
    r.dl7 = cd.DataType == 8;
    r.shown = cd.DataType != 0 && !cd.IsFreeDive;
    // This flag decides more than the heading line. Without it only one tank block prints; with it
    // there are two for group D models and three for the others. A gauge dive never has it.
    r.header = (code >= 3 || r.groupD || r.dl7) && !cd.IsGaugeDive;
    r.colonHeaders = code >= 3;
    return r;
}

}  // namespace

// A block is nine labels and a blank row, plus its heading if there is one, and one more blank
// follows the last block. That makes 11 rows without headings, 2 x 11 + 1 = 23 for group D and 3 x
// 11 + 1 = 34 for three tanks. PrintTankValues has to match these counts.
void PrintFrm::PrintTankLabels() {
    const TankRules r = RulesOf(MDI_Module::CurrentDive());
    auto header = [&](int tank) {
        if (r.colonHeaders) {
            PLabel(4.75, kLabelEnd, GetText(628) + " " + QString::number(tank) + ":");
        } else {
            p_.SetFontUnderline(true);
            PLabel(4.75, kLabelEnd, GetText(560) + " " + QString::number(tank));
            p_.SetFontUnderline(false);
        }
    };
    auto rows = [&] {
        for (int n : {712, 699, 171, 610, 536, 249, 625, 125, 632}) PLabel(4.75, kLabelEnd, Label(n));
        PText(4.75, p_.CurrentY(), QString());
    };
    if (r.shown) {
        if (r.header) header(1);
        rows();
        if (r.header) {
            header(2);
            rows();
            if (!r.groupD) {
                header(3);
                rows();
            }
        }
        PText(4.75, p_.CurrentY(), QString());
    }
    // These labels print for every dive, also when no tank rows are shown, and pair with the three
    // closing texts in PrintTankValues.
    for (int n : {212, 218, 203}) PLabel(4.75, kLabelEnd, Label(n));
}

void PrintFrm::PrintTankValues() {
    const auto& cd = MDI_Module::CurrentDive();
    const TankRules r = RulesOf(cd);
    const bool imperial = Globals::UnitFlag == 1;
    auto row = [&](const QString& v) { PValue(6.5, kValueEnd, v); };
    const std::int32_t diveId = MDI_Module::Nav().CurrentDiveID;

    if (r.shown) {
        // The job's own copy of the tank flags: the shared record stays as it is.
        TankOn = {Num(CursorField("TANK1ON")) != 0, Num(CursorField("TANK2ON")) != 0,
                  Num(CursorField("TANK3ON")) != 0, Num(CursorField("TANK4ON")) != 0};
        // For these two models a BUDTID number of 1000000 or more switches a tank off on the
        // sheet. The index is shifted by one, so BUDTID1 acts on tank 2: 1234567 / 1000000 has a
        // floor of 1, and TankOn[1] becomes false. Tank 1 is never changed here.
        if (cd.ModelID == 6871 || cd.ModelID == 6876) {
            auto s = Globals::LogDB->OpenRecordset(QStringLiteral("SELECT * FROM DIVE_DC_SETTINGS WHERE DIVEID = ?"),
                                                   db::RecordsetType::Snapshot, {diveId});
            if (!s->IsEOF()) {
                const char* buddies[] = {"BUDTID1", "BUDTID2", "BUDTID3"};
                for (int b = 0; b < 3; ++b) {
                    if (s->FieldIndex(QString::fromLatin1(buddies[b])) < 0) continue;
                    const QVariant id = s->Field(QString::fromLatin1(buddies[b]));
                    if (Present(id) && std::floor(Num(id) / 1000000) > 0) TankOn[std::size_t(b + 1)] = false;
                }
            }
        }
        // Joins the number, padded to six digits, with the on or off text in brackets, so 1234
        // starts as 001234. A missing or zero number leaves just the bracketed text.
        auto transmitter = [&](int tank) {
            const double tid = Num(CursorField(tank == 1 ? "TID1" : tank == 2 ? "TID2" : "TID3"));
            const QString onOff = "(" + TankONOFF(TankOn[std::size_t(tank - 1)]) + ")";
            return tid > 0 ? Fmt(tid, "000000") + onOff : onOff;
        };
        auto pressure = [&](const QVariant& psi) {
            const double v = Num(psi);
            if (imperial) return v > 0 ? Plain(v) + " PSI" : QStringLiteral("0 PSI");
            return v > 0 ? Fmt(Global_Functions::ExactBarOfPsi(v), "#####.0") + " BAR" : QStringLiteral("0 BAR");
        };
        // Prints one tank's values in the order of the labels in PrintTankLabels. The heading row
        // is written only when the label pass wrote one, even if its value is empty.
        auto block = [&](int tank, const QString& headerValue) {
            const QVariant fo2 = tank == 1 ? cd.FO2 : tank == 2 ? cd.FO2Gas2 : cd.FO2Gas3;
            const QVariant sp = tank == 1 ? cd.SPSI : tank == 2 ? cd.SPSI2 : cd.SPSI3;
            const QVariant ep = tank == 1 ? cd.EPSI : tank == 2 ? cd.EPSI2 : cd.EPSI3;
            const double seconds = Num(CursorField(tank == 1 ? "BTIME1" : tank == 2 ? "BTIME2" : "BTIME3"));
            const double avg = Num(CursorField(tank == 1 ? "AVGDEPTH1" : tank == 2 ? "AVGDEPTH2" : "AVGDEPTH3"));
            const float air = tank == 1 ? cd.AirConsump : tank == 2 ? cd.AirConsump2 : cd.AirConsump3;
            if (r.header) row(headerValue);
            // Anything below 21, including a missing value that Num reads as 0, prints the fixed
            // text 627 instead of a percentage. A value of 32 prints as 32%.
            row(Num(fo2) < 21 ? GetText(627) : PlainVar(fo2) + "%");
            // Fills three rows, one for each kind, against the three labels that follow the first
            // one of the block.
            for (int kind = 1; kind <= 3; ++kind)
                row(Global_Functions::CylinderDescription(diveId, tank, kind, Global_Functions::DecimalSign()));
            row(pressure(sp));
            row(pressure(ep));
            row(Global_Functions::DecimalMinutesText(seconds, 2) + " " + GetText(409));
            if (imperial) row(Fmt(avg, "##0.##") + " FT");
            else row(Fmt(Global_Functions::FeetToMeters(QVariant(avg)), "##0.##") + " M");
            if (!imperial) row(Fmt(Global_Functions::CuFtToLiters(QVariant(air)), "###0.###") + " L/Min");
            else if (tank == 2) row(Plain(air, true) + " CU FT/Min");
            else row(Fmt(air, "###0.###") + " CU FT/Min");
            row(QString());
        };
        block(1, r.colonHeaders ? transmitter(1) : QString());
        if (r.header) {
            block(2, (r.groupD || r.dl7) ? QString() : transmitter(2));
            if (!r.groupD) block(3, r.dl7 ? QString() : transmitter(3));
        }
        row(QString());
    }
    Global_Functions::SetBarGraphKind(CursorField("MODELID"));

    // The closing rows' values are the program's own words: set smaller rather than cut,
    // as a label is.
    auto words = [&](const QString& v) { Global_Functions::PrintFittedLine(p_, 6.5, kValueEnd, v, true); };
    words(cd.IsGaugeDive ? GetText(330) : cd.IsFreeDive ? GetText(323) : GetText(631));
    static const int kDecoTexts[2][2] = {{424, 425}, {178, 179}};
    // Both numbers index the 2 by 2 table above, so values over 1 give an empty row instead of
    // reading past it. DecoDive 1 with Violation 0 picks text 178.
    words(cd.DecoDive <= 1 && cd.Violation <= 1 ? GetText(kDecoTexts[cd.DecoDive][cd.Violation]) : QString());
    const int dt = cd.DataType;
    // Text 454 stays for types that match no case below. The shift by 4 catches whole ranges: 16
    // to 31 give 1 and 32 to 47 give 2, so 37 prints text 451 while 48 keeps 454.
    int typeText = 454;
    if (dt == 0) typeText = 390;
    else if (dt == 8) typeText = 791;
    else if (dt == 1 || (dt >> 4) == 1 || (dt >> 4) == 2) typeText = 451;
    words(GetText(typeText));
    row(QString());
    row(QString());
}

// --- recorded settings (model 6877) ---

void PrintFrm::PrintRecordedSettings() {
    db::Recordset& s = *PrintSettingsRS;
    const auto& cd = MDI_Module::CurrentDive();
    const QVariant units = s.Field("UNITS");
    // The units come from the settings recorded with the dive, not from the program's own unit
    // flag. Only a recorded 0 means imperial; a missing value is treated as metric.
    const bool imperial = Present(units) && Num(units) == 0;
    const QVariant model(cd.ModelID);
    auto f = [&](const char* column) { return s.Field(QString::fromLatin1(column)); };
    auto fsv = [&](const char* name, const QVariant& v) {
        return Global_Functions::SettingTextInLanguage(
            Global_Functions::FormatSettingValue(QString::fromLatin1(name), v, units, model));
    };
    // Both tests fail on null. Num alone would read null as 0, and a setting that was never
    // recorded would look like one switched off.
    auto eq = [](const QVariant& v, double x) { return Present(v) && Num(v) == x; };
    auto gt = [](const QVariant& v, double x) { return Present(v) && Num(v) > x; };
    auto withUnit = [&](const QVariant& v, const char* unit) { return PlainVar(v) + QString::fromLatin1(unit); };

    struct Row {
        QString label;
        QString value;
        bool heading = false;
    };
    // All rows are collected before anything is drawn. If reading or formatting a column throws,
    // the page has no half-printed settings block, and PrintData can go on to the gear.
    std::vector<Row> rows;
    auto add = [&](const QString& label, const QString& value) { rows.push_back({label, value, false}); };
    auto heading = [&](int n) { rows.push_back({GetText(n), QString(), true}); };
    auto empty = [&] { rows.push_back({QString(), QString(), false}); };

    add(Label(577), fsv("HOUR", f("HOUR")));
    empty();
    heading(689);
    add(Label(589), fsv("UNITS", units));
    if (cd.IsFreeDive) {
        empty();
        heading(690);
        const char* alarms[] = {"DEPTH1ALARM", "DEPTH2ALARM", "DEPTH3ALARM"};
        const char* depths[] = {"MAXDEPTH1", "MAXDEPTH2", "MAXDEPTH3"};
        const char* depthsM[] = {"MAXDEPTH1_M", "MAXDEPTH2_M", "MAXDEPTH3_M"};
        const int alarmLabels[] = {396, 691, 692};
        for (int a = 0; a < 3; ++a) {
            const QVariant on = f(alarms[a]);
            add(Label(alarmLabels[a]), fsv(alarms[a], on));
            QString depth;
            // The depth appears only when its alarm is above zero; otherwise the label keeps an
            // empty value. Feet and meters are stored in separate columns, so nothing is
            // converted.
            if (gt(on, 0)) depth = imperial ? withUnit(f(depths[a]), " FT") : withUnit(f(depthsM[a]), " M");
            add(GetText(397) + " " + QString::number(a + 1) + ":", depth);
        }
        add(Label(669), fsv("EDTALARM", f("EDTALARM")));
    } else {
        add(Label(124), fsv("AUDIBLEALARM", f("AUDIBLEALARM")));
        add(Label(607), fsv("WATER", f("WATER")));
        add(Label(671), fsv("FO2", f("FO2")));
        add(Label(776), fsv("DEEPSTOP", f("DEEPSTOP")));
        add(Label(146), fsv("CONSERVATIVE", f("CONSERVE")));
        add(Label(216), Global_Functions::SettingTextInLanguage(Global_Functions::SampleRateText(f("DIVESAMPLE"))));
        const QVariant safety = f("SAFETYTIME");
        const auto st = std::int64_t(Num(safety));
        // SAFETYTIME holds flags and a number together. Bit 16 means on and is tested first, so it
        // wins over bit 32, which has its own text 811. Only a recorded 0 shows as off; null or
        // any other value leaves the state empty.
        const bool safetyOn = Present(safety) && (st & 16) == 16;
        QString state;
        if (safetyOn) state = GetText(441);
        else if (Present(safety) && (st & 32) == 32) state = GetText(811);
        else if (eq(safety, 0)) state = GetText(439);
        add(Label(810), state);
        if (safetyOn) {
            // The remainder strips the flag bits and keeps the low four. A stored 19 is 16 + 3, so
            // the setting is on and 3 is formatted.
            add(Label(507), fsv("SAFETYTIME", QVariant(qlonglong(st % 16))));
            add(Label(508), imperial ? fsv("SAFETYDEPTH", f("SAFETYDEPTH")) : withUnit(f("SAFETYDEPTH_M"), " M"));
        }
        add(Label(126), fsv("BACKLIGHT", f("BACKLIGHT")));
        empty();
        heading(690);
        add(Label(397), imperial ? withUnit(f("MAXDEPTH"), " FT") : withUnit(f("MAXDEPTH_M"), " M"));
        add(Label(243), fsv("EDT", f("EDT")));
        add(Label(629), PlainVar(f("DTR")) + " " + GetText(409));
        const QVariant nibg = f("MAXNIBG");
        add(Label(398), Present(nibg) ? Signed(Num(nibg)) + " " : QString());
        add(Label(873), fsv("PO2", f("PO2")));
        add(Label(874), fsv("PO2", f("PO2GAS2")));
        add(Label(875), fsv("PO2", f("PO2GAS3")));
        const QVariant turn = imperial ? f("TURNPSI") : f("TURNPSI_M");
        const double turnMax = imperial ? 3000 : 205;
        // A turn pressure prints only above 0 and up to 3000 PSI or 205 BAR. Outside that range,
        // or when missing, the off text stands in its place: 1500 prints as 1500 PSI, 3200 as off.
        add(Label(587), gt(turn, 0) && Num(turn) <= turnMax ? withUnit(turn, imperial ? " PSI" : " BAR") : GetText(439));
        const QVariant endP = imperial ? f("ENDPSI") : f("ENDPSI_M");
        const double lo = imperial ? 300 : 20, hi = imperial ? 1500 : 105;
        const bool inRange = Present(endP) && Num(endP) >= lo && Num(endP) <= hi;
        // Unlike the turn pressure, a missing or out of range end pressure falls back to the lower
        // limit. In imperial units a stored 200 prints as 300 PSI.
        add(Label(249), inRange ? withUnit(endP, imperial ? " PSI" : " BAR")
                                : QString::fromLatin1(imperial ? "300 PSI" : "20 BAR"));
    }

    // Head.
    p_.SetCurrentY(float(LeftColumnY));
    EmptyLine();
    p_.SetFontBold(true);
    PText(0.375, p_.CurrentY(), Global_Functions::UpperText(GetText(596)));
    p_.SetFontBold(false);
    p_.Line(0.375, p_.CurrentY(), GraphLeft + GraphWidth, p_.CurrentY(), 0);
    p_.SetCurrentX(0);
    EmptyLine();
    p_.SetFontUnderline(true);
    PText(0.375, p_.CurrentY(), GetText(580));
    p_.SetFontUnderline(false);
    BlockTopY = p_.CurrentY();
    for (const Row& r : rows) {
        if (r.heading) p_.SetFontUnderline(true);
        PLabel(0.375, kLeftLabelEnd, r.label);
        if (r.heading) p_.SetFontUnderline(false);
    }
    p_.SetCurrentY(float(BlockTopY));
    // Headings get an empty value here so that this pass steps down once for each label of the
    // pass before.
    for (const Row& r : rows) PValue(2.75, kLeftValueEnd, r.heading ? QString() : r.value);
    // Leaves a gap below the settings; PrintGear takes its start from the current position.
    EmptyLine();
}

// --- gear (model 6877) ---

void PrintFrm::PrintGear() {
    // The gear follows the program's unit flag, whereas the settings block follows the units
    // recorded with the dive, so the two blocks can differ on one sheet.
    const bool imperial = Globals::UnitFlag == 1;
    p_.SetFontBold(true);
    PText(0.375, p_.CurrentY(), Global_Functions::UpperText(GetText(334)));
    p_.SetFontBold(false);
    p_.Line(0.375, p_.CurrentY(), GraphLeft + GraphWidth, p_.CurrentY(), 0);
    p_.SetCurrentX(0);
    EmptyLine();
    const double top = p_.CurrentY();
    static const int kLabels[] = {414, 609, 354, 446, 493, 696, 697, 331, 546, 698, 336, 343, 394, 534, 315};
    for (int n : kLabels) PLabel(0.375, kLeftLabelEnd, Label(n));
    // Keeps the end of the 15 labels. The value pass may stop after its first row, so the position
    // below the block has to come from the labels.
    GearRowsEndY = p_.CurrentY();
    p_.SetCurrentY(float(top));

    const QVariant gear = CursorField("GEAR");
    PValue(2.75, kLeftValueEnd, Present(gear) ? gear.toString() : QString());
    // Without a gear entry the other 14 values are not printed at all and their labels stand
    // alone. With one, three weights and eleven items follow in label order.
    if (!IsNone(gear)) {
        for (const char* w : {"BELTWEIGHT", "INTWEIGHT", "OTHERWEIGHT"}) {
            const QVariant v = CursorField(w);
            QString text;
            // A missing or zero weight still prints an empty row, so the items below it keep their
            // places.
            if (Num(v) > 0)
                text = Global_Functions::WeightText(Num(v), imperial ? 1 : 0, 1, true) + (imperial ? " LBS" : " KG");
            PValue(2.75, kLeftValueEnd, text);
        }
        for (const char* item : {"REGULATOR", "AIRSOURCE", "BC", "GAUGES", "SUIT", "BOOTS", "GLOVES", "HOOD", "MASK",
                                 "SNORKEL", "FINS"}) {
            const QVariant v = CursorField(item);
            PValue(2.75, kLeftValueEnd, IsNone(v) ? QString() : v.toString());
        }
    }
    // Moves below the last label however many values were printed, so the accessories cannot
    // overprint the gear rows.
    p_.SetCurrentY(float(GearRowsEndY));

    EmptyLine();
    p_.SetFontUnderline(true);
    PText(0.375, p_.CurrentY(), Label(101));
    p_.SetFontUnderline(false);
    BlockTopY = p_.CurrentY();
    QStringList names;
    // DISTINCT lists an accessory name once even if the dive is linked to it more than once, and
    // the names come sorted.
    auto rs = Globals::LogDB->OpenRecordset(
        QStringLiteral("SELECT DISTINCT(ACCESSORYDATA.ACCESSORY) AS NAME FROM ACCESSORYDATA, ACCESSORY "
                       "WHERE ACCESSORY.DIVEID = ? AND ACCESSORY.ACCESSORYID = ACCESSORYDATA.ID "
                       "ORDER BY ACCESSORYDATA.ACCESSORY"),
        db::RecordsetType::Snapshot, {MDI_Module::Nav().CurrentDiveID});
    for (; !rs->IsEOF(); rs->MoveNext()) names << rs->Field(0).toString();
    // The wrapping call below is given no text of its own, so Txt has to be filled before it.
    Txt = names.join(", ");
    p_.SetCurrentX(0.375f);
    PWrapText(1, 0.375, 8.0, WrapStop{0, 1.0}, nullptr);
}

}  // namespace printing
