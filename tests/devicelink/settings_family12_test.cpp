// Page 5 of families 1 and 2: the saver's decoding with its limits, the family-2 page
// and the family-1 nibbles packed back, and read-then-write round trips.
#include "common/globals.h"
#include "common/texts.h"
#include "common/units.h"
#include "devicelink/settings_family12.h"
#include "link_fixture.h"
#include "logstore/schema.h"
#include "platform/db.h"
#include "support/scripted_dialogs.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <memory>

using namespace devicelink;
using linktest::Bytes;

namespace {

// Builds the sixteen data bytes of a page from pairs of index and value; the bytes not named are
// zero. An index must lie in 0 to 15, and no sum byte is added.
QByteArray Page(std::initializer_list<std::pair<int, int>> bytes) {
    QByteArray p(16, '\0');
    for (auto [k, v] : bytes) p[k] = char(v);
    return p;
}

}  // namespace

TEST(SettingsPage5, DecodingAndLimits) {
    // Numbers of two bytes come low byte first. The depth is in sixteenths: 0x0640 = 1600, and
    // 1600 / 16 = 100. EDT and DTR hold decimal digits in their nibbles, so 0x130 reads as 130 and
    // 0x15 as 15.
    SettingsColumns c = DecodeSettingsPage5(
        Page({{0, 0x40}, {1, 0x06}, {2, 0x30}, {3, 0x01}, {4, 0xE8}, {5, 0x03}, {6, 0xB8}, {7, 0x0B}, {8, 0x94},
              {9, 0x0C}, {10, 0x15}, {11, 14}, {12, 10}, {13, 0x53}, {15, 7}}),
        6782);
    EXPECT_EQ(c["MAXDEPTH"], 100);
    EXPECT_EQ(c["EDT"], 130);
    EXPECT_EQ(c["TURNPSI"], 1000);
    // 3000 is the highest ENDPSI kept; 3001 falls back to 300 in the second page below.
    EXPECT_EQ(c["ENDPSI"], 3000);
    EXPECT_EQ(c["WATER"], 1);
    EXPECT_EQ(c["HOUR"], 1);
    EXPECT_EQ(c["UNITS"], 1);
    EXPECT_EQ(c["AUDIBLEALARM"], 0);
    EXPECT_EQ(c["FO2"], 0);
    EXPECT_EQ(c["GAUGE"] + c["CONSERVE"] + c["RECEIVER"], 0);
    // The page holds 12, which is over the limit and becomes 8.
    EXPECT_EQ(c["MAXNIBG"], 8);
    EXPECT_EQ(c["DTR"], 15);
    EXPECT_EQ(c["BACKLIGHT"], 2);
    // Byte 13 carries two settings: 0x53 gives time 3 from its low nibble and depth 5 from its
    // high one.
    EXPECT_EQ(c["SAFETYTIME"], 3);
    EXPECT_EQ(c["SAFETYDEPTH"], 5);
    // The 7 in byte 15 is out of range and becomes 0, while the round trip below keeps a 3.
    EXPECT_EQ(c["DIVESAMPLE"], 0);
    // Asked with count, because the index operator would add the missing column.
    EXPECT_EQ(c.count("MAXATRBG"), 0u);

    // Values just past the limits: depth 0x14F0 / 16 = 335 is cut to 330, turn pressure 0x03E7 =
    // 999 is stored as 10000, and end pressure 0x0BB9 = 3001 as 300.
    c = DecodeSettingsPage5(Page({{0, 0xF0}, {1, 0x14}, {4, 0xE7}, {5, 0x03}, {6, 0xB9}, {7, 0x0B}, {8, 0x89}}), 6669);
    EXPECT_EQ(c["MAXDEPTH"], 330);
    EXPECT_EQ(c["TURNPSI"], 10000);
    EXPECT_EQ(c["ENDPSI"], 300);
    EXPECT_EQ(c["HOUR"], 1);
    EXPECT_EQ(c["UNITS"], 1);
    EXPECT_EQ(c["WATER"], 1);
    EXPECT_EQ(c["GAUGE"], 0);
    EXPECT_EQ(c.count("MAXATRBG"), 1u);
    // 10000 also marks a turn pressure that is too high, here 3001.
    EXPECT_EQ(DecodeSettingsPage5(Page({{4, 0xB9}, {5, 0x0B}}), 6669)["TURNPSI"], 10000);
}

TEST(SettingsPage5, Family2PackAndRoundTrip) {
    const QByteArray read = Page({{0, 0x40}, {1, 0x06}, {2, 0x30}, {3, 0x01}, {4, 0xDC}, {5, 0x05}, {6, 0xF4},
                                  {7, 0x01}, {8, 0x9F}, {9, 5}, {10, 0x16}, {11, 14}, {12, 10}, {13, 0x53}, {14, 9},
                                  {15, 3}});
    const SettingsColumns c = DecodeSettingsPage5(read, 6782);
    EXPECT_EQ(c.at("DTR"), 16);
    const QByteArray packed = PackFamily2Page5(c, read);
    EXPECT_EQ(packed, read);   // a read followed by a write changes nothing (16 minutes of DTR included)

    SettingsColumns w = c;
    w["WATER"] = 1, w["HOUR"] = 1, w["UNITS"] = 1, w["AUDIBLEALARM"] = 0, w["FO2"] = 0;
    // The page passed in has only 0x03 set in byte 8, so the remaining bits of 0x9F, 0x9C, must
    // come from the row.
    EXPECT_EQ(quint8(PackFamily2Page5(w, Page({{8, 0x03}}))[8]), 0x9F);
    w["BACKLIGHT"] = 2;
    EXPECT_EQ(quint8(PackFamily2Page5(w, read)[12]), 10);

    const QByteArray cmd = Family2PageWriteCommand(packed);
    // Three header bytes, sixteen data bytes and one sum byte. The sum covers the data alone,
    // modulo 256.
    ASSERT_EQ(cmd.size(), 20);
    EXPECT_EQ(cmd.left(3), Bytes({0x40, 0x05, 0x00}));
    unsigned sum = 0;
    for (char b : read) sum += quint8(b);
    EXPECT_EQ(quint8(cmd[19]), sum & 0xFF);
}

// Each page byte k becomes two nibbles, the low one at 2k and the high one at 2k + 1. MAXDEPTH 100
// is 0x0640 in sixteenths, which gives 0, 4, 6, 0; TURNPSI 1500 is 0x05DC, which gives C, D, 5, 0.
// What the row lacks, such as byte 14, is taken from the page as read.
TEST(SettingsPage5, Family1Nibbles) {
    SettingsColumns c{{"MAXDEPTH", 100}, {"EDT", 130}, {"TURNPSI", 1500}, {"ENDPSI", 500}, {"HOUR", 1},
                      {"UNITS", 1}, {"WATER", 1}, {"DTR", 15}, {"MAXATRBG", 4}, {"PO2", 14}, {"DIVESAMPLE", 2}};
    const QByteArray read = Page({{3, 0x70}, {13, 0x53}, {14, 0xAB}});
    std::array<quint8, 32> n = PackFamily1Nibbles(c, read, 6669);
    EXPECT_EQ(std::vector<int>(n.begin(), n.begin() + 7), (std::vector<int>{0, 4, 6, 0, 0, 3, 1}));
    EXPECT_EQ(n[7], 7);   // byte 3's high nibble as read
    EXPECT_EQ(std::vector<int>(n.begin() + 8, n.begin() + 12), (std::vector<int>{0xC, 0xD, 0x5, 0x0}));
    EXPECT_EQ(n[16], 9);
    EXPECT_EQ(n[17], 8);   // flag byte 0x89
    EXPECT_EQ(n[20], 5);
    EXPECT_EQ(n[21], 1);
    EXPECT_EQ(n[26], 4);
    EXPECT_EQ(n[27], 5);   // SAFETYDEPTH kept
    EXPECT_EQ(n[28], 0xB);
    EXPECT_EQ(n[29], 0xA);

    // For this model the nibbles of bytes 4 to 7, the two pressures, go out as zero although the
    // row holds 1500 and 500.
    const auto m = PackFamily1Nibbles(c, read, 6585);
    for (int k = 8; k <= 15; ++k) EXPECT_EQ(m[size_t(k)], 0) << k;

    // "Off" (0) reaches the device as the row holds it.
    c["TURNPSI"] = 0;
    // The page read holds 1500 here, so the zeros show that the row's 0 wins over it.
    const auto off = PackFamily1Nibbles(c, Page({{4, 0xDC}, {5, 0x05}}), 6669);
    EXPECT_EQ(std::vector<int>(off.begin() + 8, off.begin() + 12), (std::vector<int>{0, 0, 0, 0}));

    // A TURNPSI stored as out of range goes back as the device had it.
    const QByteArray odd = Page({{4, 0xE7}, {5, 0x03}});
    // 999 is decoded to the marker 10000. Packing must not send that number, so it copies 0x03E7
    // from the page read: 7, E, 3, 0.
    SettingsColumns r = DecodeSettingsPage5(odd, 6669);
    const auto o = PackFamily1Nibbles(r, odd, 6669);
    EXPECT_EQ(std::vector<int>(o.begin() + 8, o.begin() + 12), (std::vector<int>{0x7, 0xE, 0x3, 0x0}));
}

namespace {

class SettingsSaver12 : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        testsupport::DialogsScope quiet;
        Global_Functions::OpenLanguageDatabase();
    }
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        log = db::Database::Create(dir.filePath("log.db"), QStringLiteral(";PWD=settings12-test"));
        DBUpdate::CreateCurrentSchema(*log);
        Globals::LogDB = log.get();
    }
    // LogDB is only borrowed from log, so it is cleared before the fixture destroys the database.
    void TearDown() override { Globals::LogDB = nullptr; }

    // Declared before log, so the database is closed before its folder is removed.
    QTemporaryDir dir;
    std::unique_ptr<db::Database> log;
};

}  // namespace

TEST_F(SettingsSaver12, SavedRowPacksBackIntoThePageAsRead) {
    MemoryImage image(6782);
    QByteArray p0(17, '\0');
    // Each byte holds two decimal digits: 5 x 10000 + 13 x 100 + 14 = 51314.
    p0[11] = 5, p0[12] = 13, p0[13] = 14;   // serial 51314
    image.StorePage(0, p0);
    const QByteArray p5 = Page({{0, 0x40}, {1, 0x06}, {2, 0x30}, {3, 0x01}, {4, 0xDC}, {5, 0x05}, {6, 0xF4},
                                {7, 0x01}, {8, 0x1D}, {9, 5}, {10, 0x12}, {11, 14}, {12, 5}, {13, 0x21}, {15, 3}});
    image.StorePage(5, p5 + QByteArray(1, '\0'));
    EXPECT_EQ(SaveSettingsFamily12(image, 6782, "1B"), 51314);
    EXPECT_EQ(log->Scalar("SELECT FIRMWAREREV FROM DC_SETTINGS WHERE DCSERIALNO = 51314").toString(), "1B");
    EXPECT_EQ(Globals::UnitFlag, Global_Functions::InvertSettingFlag(0));
    EXPECT_EQ(Globals::HourFlag, Global_Functions::InvertSettingFlag(1));

    SettingsColumns row;
    // Starts as true, so the check for false proves that ReadSettingsRow sets it.
    bool clock = true;
    ASSERT_TRUE(ReadSettingsRow(6782, 51314, row, clock));
    EXPECT_FALSE(clock);
    EXPECT_EQ(PackFamily2Page5(row, p5), p5);
    EXPECT_FALSE(ReadSettingsRow(6782, 7, row, clock));

    // Saved again: the same row is updated, not a second one added.
    EXPECT_EQ(SaveSettingsFamily12(image, 6782, "1C"), 51314);
    EXPECT_EQ(log->Scalar("SELECT COUNT(*) FROM DC_SETTINGS").toInt(), 1);

    // No serial number: nothing stored.
    MemoryImage blank(6782);
    // An image with no pages stored gives serial number 0, and the row saved before must stay the
    // only one.
    EXPECT_EQ(SaveSettingsFamily12(blank, 6782, "1B"), 0);
    EXPECT_EQ(log->Scalar("SELECT COUNT(*) FROM DC_SETTINGS").toInt(), 1);
}
