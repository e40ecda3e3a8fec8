/*
 * Turns one dive record of the memory image into rows and hands them to the storing path that
 * family 2 also uses. Convert gives ConvertData to RunConversion, which opens the log and builds
 * the context; ConvertData gives DecodeFamily1Dive to StoreDecodedDive, which runs it and writes
 * what it returns. Decoding touches no database. It reads the header and summary pages before the
 * samples, because the summary's greatest depth caps the depth of each sample, and what the walk
 * over the samples collects decides the columns set at the end.
 */
#include "decoding/family1_converter.h"

#include "common/globals.h"
#include "common/model_tables.h"
#include "decoding/dive_store.h"
#include "navigation/nav_state.h"
#include "platform/db.h"

#include <algorithm>

namespace decoding {

namespace {

constexpr int kFirstRingPage = 68;
constexpr int kLastRingPage = 2047;
constexpr int kNotStoredText = 281;
constexpr int kNotStoredInsertText = 302;

bool InRing(int page) { return page >= kFirstRingPage && page <= kLastRingPage; }
// Brings a page past the end back to the start of the ring: 2048 becomes 68 and 2049 becomes 69.
// One wrap is enough for the steps of 1 and 2 taken here.
int Wrap(int page) { return page > kLastRingPage ? page - kLastRingPage + kFirstRingPage - 1 : page; }
int Hi(int x) { return x >> 4; }
int Lo(int x) { return x & 0x0F; }
// Reads two decimal digits, one in each half of the byte: 0x47 gives 47.
int Bcd(int x) { return 10 * Hi(x) + Lo(x); }
QVariant YesNo(bool on) { return on ? -1 : 0; }
QString Two(int v) { return QString::number(v).rightJustified(2, QLatin1Char('0')); }

// Seconds between samples. The 0 of the other codes is not added to the clock, since the decoder
// then takes the time from the minute in each sample.
int SampleInterval(int code) {
    switch (code) {
    case 0: return 2;
    case 1: return 15;
    case 2: return 30;
    case 3: return 60;
    default: return 0;
    }
}

// Starts behind the two header pages and stops before lastPage, which holds the summary. If the
// start has itself wrapped, one run is enough: 2046 to 70 gives 68 and 69. Otherwise a wrapped
// record takes two runs: 2040 to 70 gives 2042 to 2047, then 68 and 69.
std::vector<int> SamplePages(int firstPage, int lastPage) {
    std::vector<int> pages;
    const int s = Wrap(firstPage + 2);
    if (firstPage <= lastPage || s < firstPage) {
        for (int q = s; q < lastPage; ++q) pages.push_back(q);
    } else {
        for (int q = s; q <= kLastRingPage; ++q) pages.push_back(q);
        for (int q = kFirstRingPage; q < lastPage; ++q) pages.push_back(q);
    }
    return pages;
}

}  // namespace

DecodedDive DecodeFamily1Dive(const devicelink::MemoryImage& image, const devicelink::DiveIndexEntry& entry,
                              const ConvertContext& c) {
    const int sa = entry.FirstPage, ea = entry.LastPage;
    // Tested before the first byte is read, because Wrap and SamplePages count on pages inside the
    // ring.
    if (!InRing(sa) || !InRing(ea) || !image.HasPage(kLastRingPage))
        throw CorruptDive("record pages outside the profile ring", kNotStoredText);
    auto at = [&](int page, int k) { return int(image.At(qsizetype(devicelink::kPageSize) * page + k)); };
    const int k2 = Wrap(sa + 1);

    DecodedDive out;
    ColumnValues& d = out.dive;
    d.Set("LIFETIMEDIVENO", c.NextLifetimeNo);
    d.Set("DIVENO", int(entry.DiveNo));
    d.Set("MODELID", c.ModelId);
    d.Set("MODELSERNO", c.DeviceSerialNo);
    d.Set("FIRMWAREREV", c.FirmwareRev.left(2));
    d.Set("DIVEDATE", entry.DiveDate);
    d.Set("DIVETIME", entry.DiveTime);
    d.Set("DATATYPE", 1);
    d.Set("CUSTDATA5", 10);
    if (c.ModelId == 6585 || c.ModelId == 6590) {
        d.Set("TID1", 0), d.Set("TID2", 0), d.Set("TID3", 0);
    } else if (c.ModelId == 6669) {
        // These three bytes lie at fixed places in the image, not in the dive's record. Each holds
        // two decimal digits: 0x12, 0x34 and 0x56 give 123456.
        d.Set("TID1", 10000 * Bcd(image.At(115)) + 100 * Bcd(image.At(116)) + Bcd(image.At(117)));
        d.Set("TID2", 0), d.Set("TID3", 0);
    }
    for (int i = 1; i <= 8; ++i)
        d.Set(QStringLiteral("N%1").arg(i), TissueValue(quint8(at(sa, 2 * i - 2)), quint8(at(sa, 2 * i - 1))));
    d.Set("N9", TissueValue(quint8(at(k2, 0)), quint8(at(k2, 1))));
    d.Set("N10", TissueValue(quint8(at(k2, 2)), quint8(at(k2, 3))));
    d.Set("OTUD", at(k2, 4) + 16 * at(k2, 5));
    d.Set("OTUS", at(k2, 6) + 16 * at(k2, 7));
    d.Set("STIME", Two(Bcd(at(k2, 13))) + ':' + Two(Bcd(at(k2, 12))));
    // A 12-bit count in steps of 2: 220 in byte 14 and 5 in the low half of byte 15 give 2 * (220
    // + 1280) = 3000. The high half of byte 15 is the sample code read below.
    const int spsi = 2 * (at(k2, 14) + 256 * Lo(at(k2, 15)));
    d.Set("SPSI", spsi), d.Set("SPSI2", 0), d.Set("SPSI3", 0);
    const int code = Hi(at(k2, 15));
    d.Set("SNAPSHOT", code);
    // Nine bits: 44 with the extra bit set gives 300.
    const int maxDepth = at(ea, 0) + 256 * (at(ea, 1) & 1);
    d.Set("MDEPTH", maxDepth);
    d.Set("VIOLATION", (at(ea, 1) & 0x08) ? 1 : 0);
    d.Set("VARI", std::min(Hi(at(ea, 1)), 5));
    d.Set("FO2", at(ea, 3)), d.Set("FO2GAS2", 0), d.Set("FO2GAS3", 0);
    for (const char* col : {"MINIMUM", "TEMP", "AIR", "SURFACE"}) d.Set(col, at(ea, 4));
    const int epsi = 2 * (at(ea, 5) + 256 * Lo(at(ea, 6)));
    d.Set("EPSI", epsi), d.Set("EPSI2", 0), d.Set("EPSI3", 0);
    d.Set("RLOWBATT", 0);
    d.Set("AIRCONSUMP", at(ea, 7));
    for (const char* col : {"XLOWBATT", "XLOWBATT2", "XLOWBATT3"}) d.Set(col, 0);

    const int interval = SampleInterval(code);
    const int maxTlbg = Global_Functions::GetMaxTLBG(c.ModelId);
    const int maxO2bg = Global_Functions::GetMaxO2BG(c.ModelId);
    int elapsed = 0, lastMinute = 0, lastTlbg = 0, deco = 0;
    bool anyNTime = false, anyAtrm = false;
    qint64 depthSum = 0;
    for (int page : SamplePages(sa, ea)) {
        for (int off : {0, 8}) {
            int s[8];
            int sum = 0;
            for (int k = 0; k < 8; ++k) sum += (s[k] = at(page, off + k));
            // An empty half page makes no row and leaves the clock alone.
            if (sum == 0) continue;
            DetailRow r;
            // The sample rows of this family record no gas or tank pressure: FO2 and NEWSPSI
            // keep the table's default.
            r.unset = DetailRow::kUnsetFo2 | DetailRow::kUnsetNewSpsi;
            r.depth = std::min(s[3] + 256 * ((s[5] >> 3) & 1), maxDepth);
            // Minute of the dive, with the hours in the low half of s[1]: 1 hour and 0x25 give 85.
            const int m = 60 * Lo(s[1]) + Bcd(s[0]);
            // A sample from before the clock's minute is dropped here, before it can change the
            // clock or the sums, so BTIME never runs backwards.
            if (elapsed / 60 > m) continue;
            // From code 4 on, the time is the sample's minute alone. Below that, a new minute sets
            // the clock to its start and further samples of the same minute add the interval: at
            // 15 seconds, three samples of minute 0 get 15, 30 and 45, and the first of minute 1
            // gets 60.
            if (code >= 4) {
                elapsed = 60 * m;
            } else if (m != lastMinute) {
                if (m > 0 && elapsed != 60 * m) elapsed = 60 * m;
            } else {
                elapsed += interval;
            }
            lastMinute = std::max(lastMinute, m);
            depthSum += r.depth;
            r.bTime = elapsed;
            r.tlbg = std::min(Hi(s[1]), maxTlbg);
            r.o2bg = std::min(Lo(s[2]), maxO2bg);
            r.vari = std::min(Hi(s[2]), 5);
            r.nTime = 256 * Lo(s[5]) + s[4];
            if (r.nTime > 0) anyNTime = true;
            // A stop depth counts only at the model's highest tlbg; three bits in steps of 10 give
            // 0 to 70.
            r.sDepth = r.tlbg >= maxTlbg ? 10 * ((s[5] >> 4) & 7) : 0;
            if (r.sDepth > 0) deco = 1;
            r.temp = s[6];
            r.vStatus = Lo(s[7]);
            r.atrm = Hi(s[7]);
            if (*r.atrm > 0) anyAtrm = true;
            lastTlbg = r.tlbg;
            // Numbered from the rows kept so far, so dropped samples leave no holes.
            r.ordNo = int(out.rows.size()) + 1;
            out.rows.push_back(r);
        }
    }
    // Guards the division; without a kept sample these two columns are not set.
    if (elapsed > 0 && !out.rows.empty()) {
        d.Set("AVGDEPTH", double(depthSum) / double(out.rows.size()));
        d.Set("BTIME1", elapsed);
    }
    // The transmitter flags follow the dive's own start and end pressures.
    const bool pressures = spsi > 0 || epsi > 0;
    d.Set("RECVON", YesNo(pressures));
    d.Set("TANK1ON", YesNo(pressures));
    d.Set("DECOMDIVE", deco);
    // The clock is split into minutes and the seconds left over: 2730 gives 45 and 30.
    d.Set("BTIME", elapsed / 60);
    d.Set("CUSTDATA3", elapsed % 60);
    // Needs the whole walk: the last kept tlbg must be 0 and no kept sample may have shown an
    // nTime or atrm above 0.
    const bool gauge = lastTlbg == 0 && !anyNTime && !anyAtrm;
    d.Set("GAUGEDIVE", YesNo(gauge));
    d.Set("DATATYPE", gauge ? 17 : 1);
    out.elapsedSeconds = elapsed;
    return out;
}

ConvertResult ConvertData(db::Database& log, const devicelink::MemoryImage& image,
                          const devicelink::DiveIndexEntry& entry, const ConvertContext& context) {
    return StoreDecodedDive(log, image, entry, context, &DecodeFamily1Dive);
}

devicelink::ConvertResult Family1Converter::Convert(const devicelink::ConvertRequest& request) {
    return RunConversion(request, &ConvertData);
}

// One converter object serves all three models; it has no fields, so nothing is shared between
// dives.
void RegisterFamily1Converters(devicelink::ConverterTable& table) {
    const auto converter = std::make_shared<Family1Converter>();
    for (int id : {6585, 6590, 6669}) table.Register(id, converter);
}

}  // namespace decoding
