/*
 * Decodes a family 2 record into rows, and holds StoreDecodedDive, the decode-then-store path that
 * family 1 uses as well. Convert hands Sorn_ConvertData to RunConversion, and that routine hands
 * DecodeDecodedDive to StoreDecodedDive. The decoder only reads the image and returns its rows, so
 * a refused record never reaches StoreDive. Within the decoder the summary page comes before the
 * samples, whose depths it caps, and the last kept sample supplies values for the dive's own row.
 */
#include "decoding/family2_converter.h"

#include "common/globals.h"
#include "common/model_tables.h"
#include "decoding/dive_store.h"
#include "navigation/nav_state.h"
#include "platform/db.h"

#include <algorithm>

namespace decoding {

namespace {

constexpr int kFirstRingPage = 96;
constexpr int kLastRingPage = 2047;
constexpr int kNotStoredText = 281;
constexpr int kNotStoredInsertText = 302;

bool InRing(int page) { return page >= kFirstRingPage && page <= kLastRingPage; }
// The page n places after page in the ring: after 2047 comes 96.
int RingPage(int page, int n) {
    const int size = kLastRingPage - kFirstRingPage + 1;
    return kFirstRingPage + (page - kFirstRingPage + n) % size;
}

QVariant YesNo(bool on) { return on ? -1 : 0; }

QString Two(int v) { return QString::number(v).rightJustified(2, QLatin1Char('0')); }

// Interval of the sample-rate codes 0 to 3; other codes do not use it.
int SampleInterval(int code) {
    switch (code) {
    case 0: return 2;
    case 1: return 15;
    case 2: return 30;
    case 3: return 60;
    default: return 0;
    }
}

// The sample pages of the record, in order.
std::vector<int> SamplePages(int firstPage, int lastPage) {
    std::vector<int> pages;
    const int f = RingPage(firstPage, 2);
    if (firstPage <= lastPage || f < firstPage) {
        for (int q = f; q < lastPage; ++q) pages.push_back(q);
    } else {
        for (int q = f; q <= kLastRingPage; ++q) pages.push_back(q);
        for (int q = kFirstRingPage; q < lastPage; ++q) pages.push_back(q);
    }
    return pages;
}

}  // namespace

// Works in three steps: columns from the first two pages and the summary page, one row for each
// sample that passes the tests, then the columns that depend on the whole walk. Throws before it
// reads a byte if the pages do not fit the ring.
DecodedDive DecodeDecodedDive(const devicelink::MemoryImage& image, const devicelink::DiveIndexEntry& entry,
                              const ConvertContext& c) {
    const int sa = entry.FirstPage, ea = entry.LastPage;
    if (!InRing(sa) || !InRing(ea) || !image.HasPage(kLastRingPage))
        throw CorruptDive("record pages outside the profile ring", kNotStoredText);
    // Bytes are taken as quint8, so shifts and sums below start from 0 to 255.
    auto at = [&](int page, int k) { return quint8(image.At(qsizetype(devicelink::kPageSize) * page + k)); };
    const int header = RingPage(sa, 1);
    const bool is6674 = c.ModelId == 6674;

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
    if (c.ModelId == 6590) {
        d.Set("TID1", 0);
        d.Set("TID2", 0);
        d.Set("TID3", 0);
    }
    for (int k = 0; k < 8; ++k) d.Set(QStringLiteral("N%1").arg(k + 1), TissueValue(at(sa, 2 * k), at(sa, 2 * k + 1)));
    d.Set("N9", TissueValue(at(header, 0), at(header, 1)));
    d.Set("N10", TissueValue(at(header, 2), at(header, 3)));
    d.Set("OTUD", at(header, 4) + 16 * at(header, 5));
    d.Set("OTUS", at(header, 6) + 16 * at(header, 7));
    // These bytes are plain numbers, not decimal digits in halves as in family 1: 9 in byte 13 and
    // 30 in byte 12 give 09:30.
    d.Set("STIME", Two(at(header, 13)) + ':' + Two(at(header, 12)));
    const int code = at(header, 15);
    d.Set("SNAPSHOT", code);
    // Twelve bits, with the lowest four in the high half of byte 0: 5 in byte 1 and 0xA0 in byte 0
    // give 90.
    const int maxDepth = 16 * at(ea, 1) + (at(ea, 0) >> 4);
    d.Set("MDEPTH", maxDepth);
    d.Set("FO2", at(ea, 6));
    d.Set("FO2GAS2", 0);
    d.Set("FO2GAS3", 0);
    for (const char* col : {"MINIMUM", "TEMP", "AIR", "SURFACE"}) d.Set(col, at(ea, 7));
    // This flag stands for the models listed at the end of the method; for others the last sample
    // decides.
    bool gauge = at(ea, 14) == 0xEE;
    int dataType = 1;
    d.Set("VIOLATION", at(ea, 15) != 0 ? 1 : 0);
    for (const char* col : {"EPSI", "EPSI2", "EPSI3", "RLOWBATT", "AIRCONSUMP", "XLOWBATT", "XLOWBATT2", "XLOWBATT3"})
        d.Set(col, 0);
    d.Set("RECVON", 0);

    const int interval = SampleInterval(code);
    const int maxTlbg = Global_Functions::GetMaxTLBG(c.ModelId);
    const int maxO2bg = Global_Functions::GetMaxO2BG(c.ModelId);
    int elapsed = 0, lastMinute = 0, lastTlbg = 0, lastVari = 0, deco = 0;
    qint64 depthSum = 0;
    for (int page : SamplePages(sa, ea)) {
        for (int off : {0, 8}) {
            quint8 b[8];
            bool empty = true;
            for (int k = 0; k < 8; ++k) {
                b[k] = at(page, off + k);
                empty = empty && b[k] == 0;
            }
            // A half page of zeros is no sample and takes no time.
            if (empty) continue;
            DetailRow r;
            // The sample rows of this family record no gas or tank pressure: FO2 and NEWSPSI
            // keep the table's default.
            r.unset = DetailRow::kUnsetFo2 | DetailRow::kUnsetNewSpsi;
            r.depth = std::min(b[2] + 256 * (b[3] & 1), maxDepth);
            // Hours in the low half of b[1], minutes in b[0]: 1 and 25 give 85.
            const int m = 60 * (b[1] & 0x0F) + b[0];
            // With codes 0 to 3 a sample may lie at most one minute from the last one kept, and
            // with every code it may not lie before the clock. After minute 10, a sample of minute
            // 40 is dropped. The test stands before the clock and lastMinute change, so a bad
            // minute costs only its own row.
            if ((code < 4 && (m > lastMinute + 1 || m < lastMinute - 1)) || elapsed / 60 > m) continue;
            // Below minute 91 the interval places samples inside their minute: at 30 seconds, a
            // first sample of minute 2 gets 120 and the next gets 150. From minute 91 on, and with
            // codes from 4 up, each sample gets the start of its minute.
            if (code < 4 && m < 91) {
                if (m != lastMinute) {
                    if (m > 0 && 60 * m != elapsed) elapsed = 60 * m;
                } else {
                    elapsed += interval;
                }
            } else {
                elapsed = 60 * m;
            }
            lastMinute = std::max(lastMinute, m);
            depthSum += r.depth;
            r.bTime = elapsed;
            r.vari = std::min((b[3] >> 1) & 7, 3);
            // Model 6674 lays out its sample differently: status in b[7], temperature in b[6] and
            // tlbg in the high half of b[3]. The others keep status in that half, temperature in
            // b[7] and both bar values in b[6]. The three is6674 choices belong together.
            r.vStatus = is6674 ? b[7] : b[3] >> 4;
            // Twelve bits: 44 in b[4] and 1 in the low half of b[5] give 300. The high half is the
            // stop depth in steps of 10, so 0x21 also means a stop at 20.
            r.nTime = b[4] + 256 * (b[5] & 0x0F);
            r.sDepth = 10 * (b[5] >> 4);
            if (r.sDepth > 0) deco = 1;
            if (is6674) {
                r.tlbg = b[3] >> 4;
                r.o2bg = 0;
            } else {
                r.tlbg = std::min(b[6] & 0x0F, maxTlbg);
                // The three bits can hold up to 7, so the value is held to 5 and then to the
                // model's own limit.
                r.o2bg = std::min(std::min((b[6] >> 4) & 7, 5), maxO2bg);
            }
            r.temp = is6674 ? b[6] : b[7];
            r.atrm = 0;
            lastTlbg = r.tlbg;
            lastVari = r.vari;
            r.ordNo = int(out.rows.size()) + 1;
            out.rows.push_back(r);
        }
    }
    // Without a kept sample there is nothing to divide by, and the column is not set.
    if (!out.rows.empty()) d.Set("AVGDEPTH", double(depthSum) / double(out.rows.size()));
    d.Set("DECOMDIVE", deco);
    d.Set("BTIME", elapsed / 60);
    d.Set("CUSTDATA3", elapsed % 60);
    const bool ownModel = c.ModelId == 6674 || c.ModelId == 6675 || c.ModelId == 6676 || c.ModelId == 6782;
    // Only models outside this list take the flag from the last kept tlbg, and only they can get
    // DATATYPE 17.
    if (!ownModel) {
        gauge = lastTlbg == 0;
        if (gauge) dataType = 17;
    }
    d.Set("GAUGEDIVE", YesNo(gauge));
    d.Set("DATATYPE", dataType);
    // Comes from the last kept sample, and is 0 if none was kept; family 1 reads it from the
    // summary page instead.
    d.Set("VARI", lastVari);
    out.elapsedSeconds = elapsed;
    return out;
}

// Has two ways to fail. Whatever goes wrong before StoreDive is Refused, and the log is untouched;
// a failure inside StoreDive is Failed, after its rollback. The caller picks the record layout
// through decode.
ConvertResult StoreDecodedDive(db::Database& log, const devicelink::MemoryImage& image,
                               const devicelink::DiveIndexEntry& entry, const ConvertContext& context,
                               DecodeFunction decode) {
    ConvertResult result;
    const bool insertMode = context.AddDiveMode == 9 || context.AddDiveMode == 11;
    DecodedDive dive;
    try {
        // Thrown inside the try, so an incomplete image takes the same way out as a bad record,
        // before decode reads it.
        if (!image.ReadComplete()) throw CorruptDive("the memory image was not read", kNotStoredText);
        dive = decode(image, entry, context);
    } catch (...) {
        // Any exception ends here, not only CorruptDive. Its own text is not used; the mode alone
        // chooses between 281 and 302.
        result.Outcome = ConvertOutcome::Refused;
        result.MessageText = insertMode ? kNotStoredInsertText : kNotStoredText;
        return result;
    }
    // No settings row is passed, because the decoded dive of these families has none.
    const StoredDive stored = StoreDive(log, insertMode, context.NextLifetimeNo, dive.dive, std::nullopt, dive.rows);
    if (!stored.Stored) {
        result.Outcome = ConvertOutcome::Failed;
        result.MessageText = insertMode ? kNotStoredInsertText : kNotStoredText;
        return result;
    }
    result.Outcome = ConvertOutcome::Stored;
    result.DiveId = stored.DiveId;
    result.DetailRows = int(dive.rows.size());
    result.StatusText = kDiveStoredText;
    return result;
}

ConvertResult Sorn_ConvertData(db::Database& log, const devicelink::MemoryImage& image,
                               const devicelink::DiveIndexEntry& entry, const ConvertContext& context) {
    return StoreDecodedDive(log, image, entry, context, &DecodeDecodedDive);
}

devicelink::ConvertResult Family2Converter::Convert(const devicelink::ConvertRequest& request) {
    return RunConversion(request, &Sorn_ConvertData);
}

// The four models share one converter without fields; DecodeDecodedDive tells them apart by the
// context's ModelId.
void RegisterFamily2Converters(devicelink::ConverterTable& table) {
    const auto converter = std::make_shared<Family2Converter>();
    for (int id : {6782, 6674, 6675, 6676}) table.Register(id, converter);
}

}  // namespace decoding
