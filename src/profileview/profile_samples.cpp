#include "profileview/profile_samples.h"

#include "navigation/graph_axes.h"

#include "common/alarm_texts.h"
#include "common/globals.h"
#include "common/model_tables.h"
#include "common/texts.h"
#include "common/units.h"
#include "common/vb_runtime.h"
#include "navigation/current_dive.h"
#include "navigation/dive_cursor.h"
#include "navigation/nav_state.h"
#include "platform/db.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <unordered_map>

namespace profileview {

namespace {

using Global_Functions::GetText;

// A stored value as a number: null, or a text holding no number, counts as 0.
double Num(const QVariant& v) {
    if (Runtime::IsNull(v)) return 0;
    try {
        return Runtime::ToNumber(v);
    } catch (const Runtime::ValueError&) {
        return 0;
    }
}

template <typename T>
T Clamped(double v) {
    const double lo = double(std::numeric_limits<T>::min());
    const double hi = double(std::numeric_limits<T>::max());
    return static_cast<T>(std::clamp(std::trunc(v), lo, hi));
}

std::int32_t Long(const QVariant& v) {
    // Stored integers, nearly every sample field, skip the general conversion.
    if (v.typeId() == QMetaType::LongLong)
        return std::int32_t(std::clamp<qlonglong>(v.toLongLong(), std::numeric_limits<std::int32_t>::min(),
                                                  std::numeric_limits<std::int32_t>::max()));
    return Clamped<std::int32_t>(Num(v));
}

bool IsTrue(const QVariant& v) { return Num(v) != 0; }

bool IsOneOf(std::int32_t id, std::initializer_list<std::int32_t> ids) {
    return std::find(ids.begin(), ids.end(), id) != ids.end();
}

QString HoursMinutes(std::int64_t minutesOrSeconds, std::int64_t perHour, std::int64_t perMinute) {
    const std::int64_t hours = minutesOrSeconds / perHour;
    const std::int64_t minutes = (minutesOrSeconds % perHour) / perMinute;
    if (minutes >= 0 && minutes < 100)
        return QString::number(hours) + u':' + QChar(u'0' + int(minutes / 10)) + QChar(u'0' + int(minutes % 10));
    return QString::number(hours) + u':' + QStringLiteral("%1").arg(minutes, 2, 10, QLatin1Char('0'));
}

// The texts of values that repeat from sample to sample (depths, pressures, bands),
// each made once per load; the cells share the one copy.
template <typename Key>
class TextCache {
public:
    template <typename Make>
    const QString& Get(Key key, Make make) {
        auto it = texts_.find(key);
        if (it == texts_.end()) it = texts_.emplace(key, make()).first;
        return it->second;
    }

private:
    std::unordered_map<Key, QString> texts_;
};

// A float as a key: its bits, so that values format alike only when they are alike.
std::uint64_t Bits(float v) { return std::bit_cast<std::uint32_t>(v); }
std::uint64_t Pair(std::int64_t a, std::int64_t b) { return (std::uint64_t(a) << 32) ^ std::uint32_t(b); }

QString DepthUnit() { return Globals::UnitFlag == 1 ? QStringLiteral(" FT") : QStringLiteral(" M"); }

// The oxygen percentage of a tank's gas, the PO2 of a sample at a display depth, in ATA
// with at most two decimals (cut, not rounded).
double PartialPressure(double fo2, double depth) {
    const double p = Globals::UnitFlag == 1 ? fo2 * (depth + 33.0) / 33.0 : fo2 * (depth / 10.0 + 1.0);
    return std::floor(p + 1e-9) / 100.0;
}

struct Row {
    qint64 rowId;
    std::int32_t ordNo, time, depth, fo2, tlbg, o2bg, vari, atrm, temp, ntime, psi, sdepth, tank, status;
    bool switched, lostLink;
    QVariant tlbgStored, o2bgStored;
};

std::vector<Row> ReadRows(db::Database& log, std::int32_t diveId) {
    auto rs = log.OpenRecordset(
        QStringLiteral("SELECT ORDNO, BTIME, DEPTH, FO2, SWITCHED, TLBG, O2BG, VARI, ATRM, TEMP, NTIME, "
                       "NEWSPSI, SDEPTH, TANKNO, VSTATUS, LOSTLINK, rowid FROM DIVEDETAILS WHERE DIVEID = ? "
                       "ORDER BY ORDNO ASC, rowid ASC"),
        db::RecordsetType::Snapshot, {diveId});
    std::vector<Row> rows;
    rows.reserve(std::max(0, rs->RecordCount()));
    for (; !rs->IsEOF(); rs->MoveNext()) {
        Row r;
        r.ordNo = Long(rs->Field(0));
        r.time = Long(rs->Field(1));
        r.depth = Long(rs->Field(2));
        r.fo2 = Long(rs->Field(3));
        r.switched = IsTrue(rs->Field(4));
        r.tlbgStored = rs->Field(5);
        r.o2bgStored = rs->Field(6);
        r.tlbg = Long(r.tlbgStored);
        r.o2bg = Long(r.o2bgStored);
        r.vari = Long(rs->Field(7));
        r.atrm = Long(rs->Field(8));
        r.temp = Long(rs->Field(9));
        r.ntime = Long(rs->Field(10));
        r.psi = Long(rs->Field(11));
        r.sdepth = Long(rs->Field(12));
        r.tank = Long(rs->Field(13));
        r.status = Long(rs->Field(14));
        r.lostLink = IsTrue(rs->Field(15));
        r.rowId = rs->Field(16).toLongLong();
        rows.push_back(std::move(r));
    }
    return rows;
}

void SetShown(ProfileDive& d, std::initializer_list<int> columns, bool shown) {
    for (int c : columns) d.Shown[c - 1] = shown;
}

// Which columns the dive kind and model show, and the data flags of the second curve.
void ClearDisplay(ProfileDive& d, std::uint8_t layout) {
    const DiveFacts& f = d.Facts;
    if (f.IsDL7()) {
        d.HasPressureData = false;
        d.HasTempData = false;
        SetShown(d, {3, 4, 5, 6, 8, 9, 10, 11, 13, 14}, false);
        return;
    }
    SetShown(d, {4}, true);
    if (IsOneOf(f.ModelID, {6789, 6790, 6870})) {
        d.Captions[kColO2BG - 1] = QStringLiteral("O2%");
        if (f.IsFreeDive || f.ModelID == 6790) SetShown(d, {4}, false);
    } else {
        d.Captions[kColO2BG - 1] = GetText(681);
    }
    if (layout == 2 && !f.IsFreeDive) {
        d.HasPressureData = true;
        d.HasTempData = true;
        SetShown(d, {3, 4, 9, 6, 11, 12, 13, 8}, true);
        SetShown(d, {5, 14}, d.IsGroupEModel);
        if (f.IsGaugeDive) SetShown(d, {3, 4, 11, 10, 12}, false);
    } else if (layout == 2) {
        d.HasPressureData = false;
        d.HasTempData = false;
        SetShown(d, {3}, true);
        SetShown(d, {4, 6, 9, 11, 12, 7, 8, 14, 5, 13}, false);
    } else if (layout == 1) {
        SetShown(d, {3, 4, 9, 11, 12, 14, 8}, true);
        SetShown(d, {5, 6}, false);
        d.HasPressureData = false;
        d.HasTempData = true;
    } else {
        SetShown(d, {5, 3, 6, 14, 9}, false);
        d.HasPressureData = false;
        d.HasTempData = true;
    }
}

}  // namespace

int ProfileDive::IndexOfOrdNo(std::int32_t ordNo) const {
    for (int i = 0; i < SampleCount(); ++i)
        if (Samples[i].OrdNo == ordNo) return i;
    return -1;
}

int ProfileDive::IndexOfRowId(qint64 rowId) const {
    for (int i = 0; i < SampleCount(); ++i)
        if (Samples[i].RowId == rowId) return i;
    return -1;
}

const std::array<int, kColumnCount>& DesignerColumnWidths() {
    static const std::array<int, kColumnCount> widths = {60, 50, 70, 70, 40, 60, 50, 70,
                                                         70, 70, 50, 50, 45, 50, 200};
    return widths;
}

std::array<QString, kColumnCount> OpeningCaptions() {
    static const int numbers[kColumnCount] = {243, 194, 680, 681, 560, 470, 0, 682,
                                              735, 220, 177, 545, 565, 379, 683};
    std::array<QString, kColumnCount> captions;
    for (int c = 0; c < kColumnCount; ++c)
        captions[c] = numbers[c] ? GetText(numbers[c]) : QStringLiteral("PO2 (ATA)");
    return captions;
}

void ResamplingTime(std::vector<std::int32_t>& times) {
    std::int64_t last = 0;
    std::int64_t run = 0;
    std::size_t start = 0;
    for (std::size_t i = 0; i < times.size(); ++i) {
        if (times[i] == last) {
            ++run;
            continue;
        }
        if (run > 0) {
            const std::int64_t gap = times[i] - last;
            std::int64_t k = 0;
            for (std::size_t j = start; j < i; ++j, ++k)
                times[j] = static_cast<std::int32_t>(times[j] + (gap * k) / run);
        }
        run = 0;
        last = times[i];
        start = i + 1;
    }
}

DiveFacts CurrentDiveFacts() {
    DiveFacts f;
    db::Recordset* rs = MDI_Module::DiveListRS();
    if (!MDI_Module::CursorOnRow() || !rs) return f;
    const auto& c = MDI_Module::CurrentDive();
    auto field = [rs](const char* name) {
        try {
            return rs->Field(QString::fromLatin1(name));
        } catch (const db::DbError&) {
            return QVariant();
        }
    };
    f.DiveID = MDI_Module::Nav().CurrentDiveID;
    f.ModelID = Long(field("MODELID"));
    f.DataType = c.DataType;
    f.IsNormalDive = c.IsNormalDive;
    f.IsGaugeDive = c.IsGaugeDive;
    f.IsFreeDive = c.IsFreeDive;
    f.SampleRate = Clamped<std::uint8_t>(Num(field("SNAPSHOT")));
    f.MDepth = Num(field("MDEPTH"));
    f.TDepth = Num(field("TDEPTH"));
    f.BTimeMinutes = Long(field("BTIME"));
    f.CustData3 = Long(field("CUSTDATA3"));
    f.PsiGroupIn = field("PSIGROUPIN");
    f.PsiGroupOut = field("PSIGROUPOUT");
    f.N1 = field("N1");
    f.DiveDate = field("DIVEDATE").toString();
    f.DiveTime = field("DIVETIME").toString();
    f.FO2 = {Num(c.FO2), Num(c.FO2Gas2), Num(c.FO2Gas3), Num(c.FO2Gas4)};
    f.TankOn = {c.Tank1On, c.Tank2On, c.Tank3On, c.Tank4On};
    f.RecvOn = c.RecvOn;
    return f;
}

ProfileDive LoadProfileSamples(db::Database& log, const DiveFacts& facts) {
    ProfileDive d;
    d.Facts = facts;
    const DiveFacts& f = d.Facts;
    const std::int32_t model = f.ModelID;
    const std::uint8_t layout = Global_Functions::GetGraphModelType(model);
    const int rateUnit = MDI_Module::Nav().RateUnitFlag;
    const bool metric = Globals::UnitFlag != 1;
    d.MaxTLBG = Global_Functions::GetMaxTLBG(model);
    d.MaxO2BG = Global_Functions::GetMaxO2BG(model);
    d.IsGroupEModel = Global_Functions::IsModelGroupE(model);
    d.Captions = OpeningCaptions();
    d.Shown.fill(true);

    std::vector<Row> rows = ReadRows(log, f.DiveID);
    d.RowCount = static_cast<std::int32_t>(rows.size());
    std::vector<std::int32_t> rowTimes;
    rowTimes.reserve(rows.size());
    for (const Row& r : rows) rowTimes.push_back(r.time);
    if (navigation::NeedsMinuteTimes(f.ModelID, f.IsFreeDive, f.SampleRate, rowTimes)) {
        d.TimesRepaired = true;
        navigation::ApplyMinuteTimes(rowTimes);
        for (std::size_t r = 0; r < rows.size(); ++r) rows[r].time = rowTimes[r];
    }

    ClearDisplay(d, layout);
    if (f.IsDL7()) {
        auto rs = log.OpenRecordset(
            QStringLiteral("SELECT MAX(NEWSPSI) AS MAXTANK, MAX(TEMP) AS MAXTEMP FROM DIVEDETAILS WHERE DIVEID = ?"),
            db::RecordsetType::Snapshot, {f.DiveID});
        if (!rs->IsEOF()) {
            if (Num(rs->Field(0)) > 0) {
                SetShown(d, {5, 6}, true);
                d.HasPressureData = true;
            }
            if (Num(rs->Field(1)) > 0) {
                SetShown(d, {13}, true);
                d.HasTempData = true;
            }
        }
    }

    d.NoProfile = rows.size() < 3;
    if (d.NoProfile) return d;

    d.Samples.reserve(rows.size());
    std::size_t first = 0;
    if (!f.IsDL7()) {
        if (layout == 2) {
            d.ShowTankPressure = !f.IsFreeDive;
            d.Captions[kColATR - 1] = GetText(112);
        } else {
            d.Captions[kColATR - 1] = GetText(735);
            if (IsOneOf(model, {6789, 6790, 6870})) d.ShowTankNumber = !f.IsFreeDive && !f.IsGaugeDive;
        }
        d.Captions[kColTime - 1] =
            f.IsFreeDive ? GetText(667) + QStringLiteral(" (") + GetText(518) + u')' : GetText(243);
        if (rows.front().switched) first = 1;
    } else {
        d.ShowTankPressure = d.HasPressureData;
    }
    if (!d.ShowTankNumber && !d.ShowTankPressure)
        SetShown(d, {5}, false);
    else if (d.IsGroupEModel)
        SetShown(d, {5}, true);

    d.MaxDiveDepth = f.MDepth + f.TDepth / 16.0;
    const float maxDisplayDepth = Global_Functions::ToDisplayDepth(QVariant(d.MaxDiveDepth));
    const QString na = GetText(633);
    const QString unit = DepthUnit();
    const QString pressureUnit = metric ? QStringLiteral(" BAR") : QStringLiteral(" PSI");
    const QString upperStop = GetText(178).toUpper();
    const bool perTankGas = IsOneOf(model, {6789, 6790, 6870}) || layout == 2 || f.IsDL7();
    const bool linkModel = IsOneOf(model, {6766, 6771, 6778, 6871, 6876, 6877});
    const bool anyTankOn = std::any_of(f.TankOn.begin(), f.TankOn.end(), [](bool on) { return on; });
    double workingFO2 = 0;
    std::int32_t previousTime = 0;
    std::int32_t previousTank = 1;
    const QString text178 = GetText(178), text601 = GetText(601), text553 = GetText(553), text554 = GetText(554);
    const QString linked = GetText(380), lost = GetText(388);
    TextCache<std::uint64_t> depthTexts, pressureTexts, bandTexts, rangeTexts, minuteTexts, stopTexts, tempTexts,
        violationTexts, storedTexts;
    // A bar-graph value as stored: a stored integer shares the text of its value.
    auto storedText = [&](const QVariant& v) {
        if (v.typeId() != QMetaType::LongLong) return v.toString();
        const qlonglong n = v.toLongLong();
        return storedTexts.Get(std::uint64_t(n), [&] { return v.toString(); });
    };
    auto pressureText = [&](float psi) {
        return pressureTexts.Get(Bits(psi), [&] {
            return Runtime::Format(QVariant(Global_Functions::ToDisplayPressure(QVariant(psi))), u"###0") +
                   pressureUnit;
        });
    };
    auto minutesText = [&](std::int64_t minutes) {
        return minuteTexts.Get(minutes, [&] { return HoursMinutes(minutes, 60, 1); });
    };

    for (std::size_t r = first; r < rows.size(); ++r) {
        const Row& row = rows[r];
        // A corrupt time is no sample; the samples after it are still shown.
        if (row.time < 0 || row.time > kMaxSampleSeconds) continue;
        if (row.time < previousTime) continue;
        previousTime = row.time;

        ProfileSample s;
        s.OrdNo = row.ordNo;
        s.RowId = row.rowId;
        s.StoredTime = row.time;
        s.Time = row.time;
        const double feet = row.switched ? row.depth : row.depth + row.fo2 / 16.0;
        s.Depth = std::min(Global_Functions::ToDisplayDepth(QVariant(feet)), maxDisplayDepth);
        s.Vari = static_cast<std::uint8_t>(((row.vari % 16) + 16) % 16);
        s.TLBG = Clamped<std::uint8_t>(row.tlbg);
        s.O2BG = Clamped<std::uint8_t>(row.o2bg);
        s.ATR = Clamped<std::int16_t>(double(row.vari / 16) * 256 + row.atrm);
        s.Temp = Clamped<std::uint8_t>(row.temp);
        s.NTime = float(row.ntime);
        s.PSI = float(row.psi);
        s.SDepth = Clamped<std::uint8_t>(row.sdepth);
        s.Tank = Clamped<std::uint8_t>(row.tank);
        s.StatusCode = Clamped<std::uint8_t>(row.status);
        const bool tankOn = f.IsTankOn(row.tank);
        auto& cell = s.Cells;

        cell[0] = f.IsFreeDive ? QString::number(row.time) : HoursMinutes(row.time, 3600, 60);

        const int depthLimit = (f.IsGaugeDive || f.IsFreeDive) ? 401 : 330;
        cell[1] = row.depth < depthLimit ? depthTexts.Get(Bits(s.Depth), [&] {
            return Runtime::Format(QVariant(s.Depth), metric ? u"##0.0" : u"##0") + unit;
        })
                                         : QStringLiteral("---") + unit;

        cell[2] = storedText(row.tlbgStored);
        cell[3] = model == 6790 ? na : storedText(row.o2bgStored);

        if (f.IsDL7()) {
            cell[4] = d.HasPressureData ? QString::number(row.tank) : na;
            cell[5] = d.HasPressureData ? pressureText(s.PSI) : na;
        } else if (layout == 2) {
            if (tankOn) {
                cell[4] = QString::number(row.tank);
                cell[5] = pressureText(s.PSI);
            } else {
                cell[4] = na;
                cell[5] = na;
                d.ShowTankPressure = false;
                s.PSI = 0;
            }
        } else if (IsOneOf(model, {6789, 6790, 6870})) {
            cell[4] = QString::number(row.tank);
            cell[5] = na;
        } else if (model == 6868) {
            cell[4] = QString::number(row.tank);
            cell[5] = pressureText(s.PSI);
        } else {
            cell[4] = na;
            cell[5] = na;
        }

        if (perTankGas) {
            if (row.tank >= 1 && row.tank <= 4) workingFO2 = f.FO2[row.tank - 1];
        } else {
            workingFO2 = f.FO2[0];
        }
        if (f.IsNormalDive && workingFO2 > 20)
            cell[6] = QString::number(PartialPressure(workingFO2, s.Depth));
        else
            cell[6] = f.IsFreeDive ? na : QString();

        cell[7] = (f.IsDL7() || f.IsFreeDive)
                      ? na
                      : bandTexts.Get(Pair(s.Vari, row.depth), [&] {
                            return Global_Functions::AscentRateBandText(Globals::BarGraphZones.VARISegments, s.Vari,
                                                                        rateUnit, row.depth);
                        });

        if (f.IsDL7())
            cell[8] = na;
        else if (layout == 2)
            cell[8] = tankOn ? minutesText(s.ATR) : na;
        else
            cell[8] = rangeTexts.Get(s.ATR, [&] { return Global_Functions::RangeText(s.ATR); });

        const QString n = minutesText(row.ntime);
        const std::int32_t stop = metric ? (row.sdepth * 3) / 10 : row.sdepth;
        const QString stopText = stopTexts.Get(stop, [&] { return QString::number(stop) + unit; });
        if (f.IsDL7()) {
            cell[9] = na;
            cell[10] = na;
            cell[11] = stopText;
            s.TLBG = s.O2BG = 0;
            s.NTime = 0;
        } else if (f.IsFreeDive) {
            cell[9] = n;
            cell[10] = na;
            cell[11] = na;
        } else if (f.IsGaugeDive) {
            cell[9] = cell[10] = cell[11] = na;
            s.TLBG = s.O2BG = 0;
            s.NTime = 0;
        } else {
            cell[9] = stop == 0 ? n : QStringLiteral("0:00");
            cell[10] = stop == 0 ? QStringLiteral("0:00") : n;
            cell[11] = stopText;
        }

        if (f.IsDL7() && !d.HasTempData)
            cell[12] = na;
        else
            cell[12] = tempTexts.Get(row.temp, [&] {
                return metric ? Runtime::Format(QVariant(Global_Functions::FahrenheitToCelsius(QVariant(row.temp))),
                                                u"##0.0") +
                                    QStringLiteral(" C")
                              : QString::number(row.temp) + QStringLiteral(" F");
            });

        auto linkText = [&] {
            s.LostLink = row.lostLink;
            return row.lostLink ? lost : linked;
        };
        if (f.IsDL7())
            cell[13] = na;
        else if (linkModel)
            cell[13] = (!f.IsNormalDive && !f.IsGaugeDive) ? na : tankOn ? linkText() : na;
        else
            cell[13] = (f.RecvOn && anyTankOn) ? linkText() : na;

        if (row.time > 0 && row.switched) {
            cell[14] = text553 + u' ' + QString::number(previousTank) + u' ' + text554 + u' ' +
                       QString::number(row.tank);
            previousTank = row.tank;
        } else if (!f.IsDL7() && f.IsFreeDive) {
            cell[14] = (d.MaxTLBG != 0 && row.tlbg >= d.MaxTLBG) ? text601 : QString();
        } else if (row.status > 0) {
            const QString& violation = violationTexts.Get(
                row.status, [&] { return Global_Functions::ViolationText(row.status, rateUnit); });
            cell[14] = (row.sdepth == 0 && violation == upperStop) ? QString() : violation;
        } else {
            cell[14] = (row.sdepth > 0 && !f.IsGaugeDive) ? text178 : QString();
        }

        // An imported dive's leading surface sample (time 0, depth 0) is not a sample.
        if (f.IsDL7() && row.time == 0 && s.Depth == 0) continue;
        d.Samples.push_back(std::move(s));
    }

    if (f.SampleRate > 3) {
        std::vector<std::int32_t> times;
        times.reserve(d.Samples.size());
        for (const auto& s : d.Samples) times.push_back(s.Time);
        ResamplingTime(times);
        for (std::size_t i = 0; i < times.size(); ++i) d.Samples[i].Time = times[i];
    }

    const QVariant deepest = log.Scalar(QStringLiteral("SELECT MAX(DEPTH) FROM DIVEDETAILS WHERE DIVEID = ?"), {f.DiveID});
    if (Runtime::IsNull(deepest)) {
        d.DeepestTime = -1;
    } else {
        const float target = Global_Functions::ToDisplayDepth(deepest);
        d.DeepestTime = 0;
        for (const auto& s : d.Samples) {
            if (s.Depth >= target) {
                d.DeepestTime = s.Time;
                break;
            }
        }
    }
    // Every row skipped (all times decreasing, or only a surface sample): nothing to draw.
    if (d.Samples.empty()) d.NoProfile = true;
    return d;
}

}  // namespace profileview
