// The fixed pages of a family-3 dive record, byte by byte: where each page lies in the
// profile ring and what its bytes decode to.
#include "decoding/family3_record.h"

#include <QVariant>
#include <gtest/gtest.h>

#include <map>
#include <vector>

namespace {

using decoding::CorruptDive;
using decoding::DecodeDiveRecord;
using decoding::LocateRecord;
using devicelink::DiveIndexEntry;
using devicelink::MemoryImage;

// A byte to set in a test image. The page is numbered from the start of the memory, not from the
// record's first page, and the byte offset must be 0 to 15, since ImageWith builds pages of 16
// bytes.
struct Poke {
    int page;
    int byte;
    quint8 value;
};

// An image of the model, read completely, holding the given page bytes (zero elsewhere).
MemoryImage ImageWith(int model, const std::vector<Poke>& pokes) {
    MemoryImage image(model);
    // Pokes are gathered per page first, so that several of them on one page end up in a single
    // stored page.
    std::map<int, QByteArray> pages;
    for (const Poke& p : pokes) {
        // try_emplace leaves a page that already exists untouched, so a second poke on it keeps
        // the bytes of the first. If two pokes name the same byte, the later one wins.
        QByteArray& bytes = pages.try_emplace(p.page, QByteArray(16, '\0')).first->second;
        bytes[p.byte] = char(p.value);
    }
    // StorePage takes 17 bytes here, the 16 data bytes followed by a zero. Checking its result
    // makes a rejected page fail at this point, not later as a puzzling decoded value.
    for (auto [page, bytes] : pages) EXPECT_TRUE(image.StorePage(page, bytes + QByteArray(1, '\0')));
    image.SetReadComplete(true);
    return image;
}

// Builds the logbook entry of a record from its page range and dive mode: 0 normal, 1 gauge, 2
// free. The pages are stored as signed 16-bit numbers, so a negative page such as -3 reaches
// LocateRecord unchanged. Other fields keep their defaults.
DiveIndexEntry Entry(int first, int last, int mode) {
    DiveIndexEntry e;
    e.FirstPage = std::int16_t(first);
    e.LastPage = std::int16_t(last);
    e.Mode = std::uint8_t(mode);
    return e;
}

// A record runs opening, second opening, tissue, gas, samples, closing, and a free dive leaves out
// the second opening. After page 4063 the count goes on at 164.
TEST(Family3Record, PagesOfTheRecordInTheRing) {
    // No page is stored in this image: the places follow from the model's ring and the entry
    // alone, not from page contents.
    const MemoryImage image(6877);   // ring 164 to 4063
    struct Case {
        const char* name;
        int first, last, mode;
        int tissue, gas;
        // Sample pages in the order they are to be read, without the closing page; across the wrap
        // this is ring order.
        std::vector<int> samples;
    };
    // For pages 4062 to 170 in mode 0, the openings take 4062 and 4063, tissue and gas wrap to 164
    // and 165, samples fill 166 to 169 and 170 closes. With 200 to 204 the closing page follows
    // the gas page 203 directly, so an empty sample list is valid.
    const Case cases[] = {
        {"normal dive", 200, 208, 0, 202, 203, {204, 205, 206, 207}},
        {"free dive", 200, 208, 2, 201, 202, {203, 204, 205, 206, 207}},
        {"gauge dive, no sample page", 200, 204, 1, 202, 203, {}},
        {"tissue and gas pages past the ring end", 4062, 170, 0, 164, 165, {166, 167, 168, 169}},
        {"samples wrap", 4060, 166, 0, 4062, 4063, {164, 165}},
        {"record starts on the ring end", 4063, 168, 0, 165, 166, {167}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto p = LocateRecord(image, Entry(c.first, c.last, c.mode));
        EXPECT_EQ(p.opening, c.first);
        EXPECT_EQ(p.secondOpening.has_value(), c.mode != 2);
        // Here the second opening page is itself the one that wraps, so its number is checked as
        // well as its presence. An empty optional would also fail this comparison.
        if (c.first == 4063) {
            EXPECT_EQ(p.secondOpening, 164);
        }
        EXPECT_EQ(p.tissue, c.tissue);
        EXPECT_EQ(p.gas, c.gas);
        EXPECT_EQ(p.samples, c.samples);
        EXPECT_EQ(p.closing, c.last);
    }
}

TEST(Family3Record, RecordsThatCannotBeADiveAreRefused) {
    const MemoryImage image(6877);
    struct Case {
        const char* name;
        int first, last, mode;
    };
    // The shortest normal record has five pages: two openings, tissue, gas and closing. Pages 200
    // to 203 are four, and so are 4062, 4063, 164 and 165 across the wrap. A free record needs
    // four, so 200 to 202 is one short. Equal first and last pages mean one page, not a full lap
    // of the ring.
    const Case cases[] = {
        {"first page in the logbook", 100, 210, 0},
        {"first page 0 (no record)", 0, 210, 0},
        {"last page beyond the ring", 200, 4064, 0},
        {"last page beyond the image", 200, 5000, 0},
        {"negative page", -3, 210, 0},
        {"normal record without a closing page", 200, 203, 0},
        {"free record without a closing page", 200, 202, 2},
        {"one page", 200, 200, 0},
        {"wrapped, too short", 4062, 165, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The exception type matters: a different exception, or a result with bad page numbers,
        // fails the case.
        EXPECT_THROW(LocateRecord(image, Entry(c.first, c.last, c.mode)), CorruptDive);
    }
    EXPECT_NO_THROW(LocateRecord(image, Entry(200, 203, 2)));   // a free record has no second opening page
    // Page 163 lies just before the ring, and reading it is refused even when LocateRecord was not
    // involved.
    EXPECT_THROW(decoding::ReadRingPage(image, 163), CorruptDive);
}

// Byte values of the worked examples and the column each one gives.
TEST(Family3Record, WorkedExamples) {
    // These names fit the default range 200 to 210. Cases that set their own first and last page
    // give page numbers directly.
    constexpr int O = 200, S = 201, C = 210;   // opening, second opening, closing
    // A free dive has its tissue page on 201 and its gas page on 202, so NT and NG must not be
    // used in mode 2 cases.
    constexpr int NT = 202, NG = 203;          // tissue and gas page of a normal dive
    struct Check {
        char table;          // 'D' DIVEDATA, 'S' DIVE_DC_SETTINGS
        const char* column;
        QVariant expected;   // null: the column is not written
    };
    struct Case {
        const char* name;
        int model, mode;
        std::vector<Poke> pokes;
        std::vector<Check> checks;
        // Rows that leave these out get a record from 200 to 210, with samples on 204 to 209.
        int first = 200, last = 210;
    };
    // Some results traced: tissue 3, 255 is 3 + 255/256 = 3.996, cut to 3.99. Pressure bytes B8,
    // 0B read low byte first give 0x0BB8 = 3000. Bottom time 01, 23 holds decimal digits, so 60 +
    // 23 = 83 minutes. A depth of 0x14B0 is 0x14B = 331 ft after dropping the low four bits, and
    // is capped at 330. Tank bits are inverted: a set bit means off.
    const Case cases[] = {
        {"tissue 12, 128", 6877, 0, {{NT, 0, 12}, {NT, 1, 128}}, {{'D', "N1", 12.5}}},
        {"tissue 3, 255 is cut, not rounded", 6877, 0, {{NT, 14, 3}, {NT, 15, 255}}, {{'D', "N8", 3.99}}},
        {"tissue 7, 1", 6877, 0, {{NG, 2, 7}, {NG, 3, 1}}, {{'D', "N10", 7.0}}},
        {"free dive: tissue page P + 1, gas page P + 2", 6877, 2,
         {{O, 15, 0x10}, {201, 0, 12}, {201, 1, 128}, {202, 10, 0xB8}, {202, 11, 0x0B}},
         {{'D', "N1", 12.5}, {'D', "SPSI", 3000}}},
        {"OTUD 16 + 16 x 1", 6877, 0, {{NG, 4, 16}, {NG, 5, 1}, {NG, 6, 2}, {NG, 7, 3}},
         {{'D', "OTUD", 32}, {'D', "OTUS", 50}}},
        {"surface interval", 6877, 0, {{NG, 8, 0x45}, {NG, 9, 0x01}}, {{'D', "STIME", "01:45"}}},
        {"no surface interval", 6877, 0, {}, {{'D', "STIME", "00:00"}}},
        {"start pressure and gases", 6877, 0, {{NG, 10, 0xB8}, {NG, 11, 0x0B}, {NG, 12, 32}, {NG, 13, 50}, {NG, 14, 21}},
         {{'D', "SPSI", 3000}, {'D', "FO2", 32}, {'D', "FO2GAS2", 50}, {'D', "FO2GAS3", 21}}},
        {"ring end 4063: tissue on 164, gas on 165", 6877, 0, {{164, 0, 12}, {164, 1, 128}, {165, 11, 0x0B}},
         {{'D', "N1", 12.5}, {'D', "SPSI", 0x0B00}}, 4062, 170},
        {"record on the ring end: second opening on 164", 6877, 0, {{164, 9, 0x0E}, {164, 0, 0x12}},
         {{'D', "TANK1ON", 0}, {'D', "TID1", 120000}}, 4063, 170},
        {"metric maximum depth: three digits", 6877, 0, {{O, 8, 0x08}, {O, 1, 0x05}, {O, 0, 0x00}},
         {{'S', "MAXDEPTH_M", 50}, {'S', "MAXDEPTH", {}}, {'S', "UNITS", 1}}},
        {"imperial maximum depth: feet", 6877, 0, {{O, 1, 0x05}, {O, 0, 0x00}},
         {{'S', "MAXDEPTH", 80}, {'S', "MAXDEPTH_M", {}}}},
        {"safety stop code 5 counts as 3", 6877, 0, {{O, 12, 0x05}}, {{'S', "SAFETYTIME", 0}}},
        {"safety stop on, time code 1, depth 15 lowered", 6877, 0, {{O, 12, 0x01}, {O, 13, 0x2F}},
         {{'S', "SAFETYTIME", 17}, {'S', "SAFETYDEPTH", 2}, {'S', "SAFETYDEPTH_M", {}}}},
        {"metric safety depth lowered to 3", 6877, 0, {{O, 8, 0x08}, {O, 12, 0x02}, {O, 13, 0x0F}},
         {{'S', "SAFETYTIME", 32}, {'S', "SAFETYDEPTH_M", 3}, {'S', "SAFETYDEPTH", {}}}},
        {"6877 nitrogen bar limit 8", 6877, 0, {{O, 9, 12}}, {{'S', "MAXNIBG", 8}}},
        {"6868 nitrogen bar limit 12", 6868, 0, {{O, 9, 12}}, {{'S', "MAXNIBG", 12}}},
        {"settings flags and values", 6877, 0,
         {{O, 8, 0xF7}, {O, 2, 0x45}, {O, 3, 0x01}, {O, 5, 14}, {O, 6, 15}, {O, 7, 16}, {O, 10, 0x25}, {O, 11, 7},
          {O, 12, 0x40}, {O, 14, 0x1E}},
         {{'S', "HOUR", 1}, {'S', "AUDIBLEALARM", 1}, {'S', "UNITS", 0}, {'S', "FO2", 1}, {'S', "DEEPSTOP", 1},
          {'S', "CONSERVE", 1}, {'S', "WATER", 1}, {'S', "EDT", 145}, {'S', "PO2", 14}, {'S', "PO2GAS2", 15},
          {'S', "PO2GAS3", 16}, {'S', "DTR", 25}, {'S', "BACKLIGHT", 7}, {'S', "RESERVED3", 1}, {'S', "EDTALARM", 1},
          {'S', "DEPTH1ALARM", 1}, {'S', "DEPTH2ALARM", 1}, {'S', "DEPTH3ALARM", 1}, {'S', "NDL", 0},
          {'S', "DIVESAMPLE", 0}, {'S', "GAUGE", {}}}},
        {"all tanks on", 6877, 0, {{S, 9, 0x00}}, {{'D', "TANK1ON", -1}, {'D', "TANK2ON", -1}, {'D', "TANK3ON", -1}}},
        {"all tanks off", 6877, 0, {{S, 9, 0x0E}}, {{'D', "TANK1ON", 0}, {'D', "TANK2ON", 0}, {'D', "TANK3ON", 0}}},
        {"transmitters and metric tank alarms", 6877, 0,
         {{O, 8, 0x08}, {S, 0, 0x12}, {S, 1, 0x34}, {S, 2, 0x56}, {S, 12, 0x46}, {S, 14, 0x23}},
         {{'D', "TID1", 123456}, {'S', "TURNPSI_M", 70}, {'S', "ENDPSI_M", 35}, {'S', "TURNPSI", {}},
          {'S', "TMT23USE", 0}, {'S', "BUDTID3", 0}}},
        {"no seconds: CUSTDATA3 not written", 6877, 0, {{C, 2, 0x00}}, {{'D', "CUSTDATA3", {}}}},
        {"seconds 75 kept below a minute", 6877, 0, {{C, 2, 0x75}}, {{'D', "CUSTDATA3", 15}}},
        {"bottom time 1 h 23 min", 6877, 0, {{C, 1, 0x01}, {C, 0, 0x23}}, {{'D', "BTIME", 83}}},
        {"gauge dive deeper than 400 ft: 401", 6877, 1, {{C, 5, 0x20}, {C, 4, 0x03}},
         {{'D', "MDEPTH", 401}, {'D', "TDEPTH", 3}}},
        {"normal dive deeper than 330 ft: 330", 6877, 0, {{C, 5, 0x14}, {C, 4, 0xB0}}, {{'D', "MDEPTH", 330}}},
        {"free dive: no depth cap", 6877, 2, {{O, 15, 0x10}, {C, 5, 0x20}}, {{'D', "MDEPTH", 512}}},
        {"closing page columns", 6877, 0,
         {{C, 3, 0x80}, {C, 6, 0xBC}, {C, 7, 0x02}, {C, 8, 0x0B}, {C, 9, 0xD5}, {C, 11, 72}, {C, 12, 14}, {C, 14, 0x03}},
         {{'D', "VIOLATION", 1}, {'D', "XLOWBATT", 1}, {'D', "XLOWBATT2", 1}, {'D', "XLOWBATT3", 0},
          {'D', "RLOWBATT", 1}, {'D', "VARI", 5}, {'D', "TEMP", 72}, {'D', "MINIMUM", 72}, {'D', "AIR", 72},
          {'D', "SURFACE", 72}, {'D', "MAXPO2", 14}, {'D', "DECOMDIVE", 1}, {'D', "CUSTDATA1", {}}}},
        {"free dive bottom time: low digit of the minutes", 6877, 2, {{O, 15, 0x10}, {C, 0, 0x12}, {C, 1, 0x00}},
         {{'D', "BTIME", 2}}},
        {"free dive closing page", 6877, 2, {{O, 15, 0x10}, {C, 6, 80}, {C, 8, 7}, {C, 9, 9}},
         {{'D', "TEMP", 80}, {'D', "SURFACE", 80}, {'D', "CUSTDATA1", 7}, {'D', "CUSTDATA2", 9}, {'D', "TANK1ON", {}},
          {'D', "MAXPO2", {}}}},
        {"free dive opening: depth alarms and GAUGE", 6877, 2,
         {{O, 15, 0x13}, {O, 8, 0x20}, {O, 1, 0x02}, {O, 0, 0x10}, {O, 5, 0x04}},
         {{'D', "SNAPSHOT", 0x13}, {'S', "GAUGE", 1}, {'S', "DEEPSTOP", {}}, {'S', "MAXDEPTH1", 33},
          {'S', "MAXDEPTH3", 64}, {'S', "DIVESAMPLE", {}}, {'S', "MAXDEPTH", {}}}},
        {"metric free dive depth alarms: 8 bits", 6877, 2, {{O, 15, 0x10}, {O, 8, 0x08}, {O, 1, 0xF2}, {O, 0, 0x10}},
         {{'S', "MAXDEPTH1_M", 33}, {'S', "MAXDEPTH1", {}}}},
        {"normal dive sample code", 6877, 0, {{O, 15, 0x03}}, {{'D', "SNAPSHOT", 3}, {'S', "DIVESAMPLE", 3}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets a fresh image, so bytes poked for one case cannot leak into the next.
        const MemoryImage image = ImageWith(c.model, c.pokes);
        const auto entry = Entry(c.first, c.last, c.mode);
        const auto r = DecodeDiveRecord(image, LocateRecord(image, entry), entry, c.model);
        // Values mean nothing if the opening page was refused, so the whole test stops here. This
        // is why the mode 2 rows set 0x10 in byte 15 of the opening page; without it they would
        // end with refusal 324.
        ASSERT_EQ(r.refusalText, 0);
        for (const Check& k : c.checks) {
            SCOPED_TRACE(k.column);
            const QVariant v = k.table == 'D' ? r.dive.Value(k.column) : r.settings.Value(k.column);
            // A null expectation checks that the column was left out, which differs from a column
            // written as 0. Metric and imperial columns rely on this: filling one must leave its
            // counterpart null.
            if (k.expected.isNull())
                EXPECT_TRUE(v.isNull()) << v.toString().toStdString();
            else if (k.expected.typeId() == QMetaType::Double)
                EXPECT_DOUBLE_EQ(v.toDouble(), k.expected.toDouble());
            else
                EXPECT_EQ(v.toString(), k.expected.toString());
        }
    }
}

// A mismatch between the entry's mode and the opening page comes back as a text number in
// refusalText, unlike a bad page range, which throws CorruptDive.
TEST(Family3Record, OpeningPageOfTheWrongKindIsRefused) {
    struct Case {
        const char* name;
        int mode;
        quint8 byte15;
        int refusal;
    };
    // The upper four bits of byte 15 tell the kind and the lower four hold the sample code.
    // Outside mode 2 a set upper bit gives 436, and 0x20 does so as well as 0x10; mode 2 without
    // the mark gives 324. Code 15 in a normal dive is no reason to refuse.
    const Case cases[] = {
        {"normal dive marked as free dive", 0, 0x13, 436},
        {"gauge dive marked as free dive", 1, 0x10, 436},
        {"mode 3 counts as normal", 3, 0x20, 436},
        {"free dive not marked", 2, 0x03, 324},
        {"free dive, 1 s", 2, 0x13, 0},
        {"normal dive, code 15", 0, 0x0F, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The rest of the record is zero, so the outcome depends on byte 15 and the mode.
        const MemoryImage image = ImageWith(6877, {{200, 15, c.byte15}});
        const auto entry = Entry(200, 210, c.mode);
        EXPECT_EQ(DecodeDiveRecord(image, LocateRecord(image, entry), entry, 6877).refusalText, c.refusal);
    }
}

TEST(Family3Record, SampleIntervals) {
    // Pairs of code and seconds. Codes 0 to 3 step through 2, 15, 30 and 60 seconds, and 16, the
    // free dive mark with code 0, gives 1 second. Codes 4 and 15 yield 60, the same as code 3.
    const std::pair<int, int> cases[] = {{0, 2}, {1, 15}, {2, 30}, {3, 60}, {16, 1}, {4, 60}, {15, 60}};
    for (auto [code, seconds] : cases) EXPECT_EQ(decoding::SampleIntervalOf(code), seconds) << code;
}

}  // namespace
