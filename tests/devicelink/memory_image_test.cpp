/*
 * Reads a simulated device memory over the link into a MemoryImage, which keeps 17 bytes a page
 * (16 of data and their sum) and one byte after the last page. The fixture answers page and block
 * commands through the fake line's onSend, and the pointer block in page 4 decides how far a read
 * goes. A test therefore sets the pointers, the reply hook or its own onSend before it starts a
 * read. Afterwards it compares the pages requested, the image and the status numbers shown with
 * what the device holds.
 */
#include "devicelink/memory_image.h"
#include "link_fixture.h"

#include <functional>
#include <map>

using devicelink::MemoryImage;
using devicelink::MemoryReadOutcome;
using devicelink::SettingsReadOutcome;
using namespace linktest;

namespace {

// The buffer size and the last page are separate values: 6871 has room for 8192 pages, yet its
// last page is 2047. Model 1234 gets the same figures as 6868.
TEST(MemoryGeometry, SizesAndGeometryByModel) {
    struct Case {
        int model, pages, lastPage, ringEnd, maxEntry;
    } cases[] = {{6877, 4096, 4095, 4063, 255}, {6868, 4096, 2047, 2047, 63}, {6871, 8192, 2047, 2047, 63},
                 {6782, 2048, 2047, 2047, 63},  {1234, 4096, 2047, 2047, 63}};
    for (const Case& c : cases) {
        const MemoryImage image(c.model);
        EXPECT_EQ(image.Size(), c.pages * 17 + 1) << c.model;
        EXPECT_EQ(image.LastPage(), c.lastPage) << c.model;
        EXPECT_EQ(image.RingEndPage(), c.ringEnd) << c.model;
        EXPECT_EQ(image.MaxDiveEntry(), c.maxEntry) << c.model;
    }
}

// Device memory: 16 data bytes a page, page 4 holding the pointer block.
struct Device {
    QByteArray memory;
    explicit Device(int pages) : memory(pages * 16, '\0') {
        // The i / 16 term keeps pages apart: page 1 starts with (496 + 1) & 0xFF = 241. With i *
        // 31 alone the contents would repeat every 16 pages, and a page stored in the wrong place
        // could pass unnoticed. As it is, they repeat only after 256 pages.
        for (int i = 0; i < memory.size(); ++i) memory[i] = char((i * 31 + i / 16) & 0xFF);
    }
    // Writes from byte 4 of page 4, four addresses of two bytes, low byte first. An address is
    // page * 16 + offset: 0x98, 0x02 is 0x0298 = 664, so page 41, offset 8.
    void SetPointers(std::initializer_list<int> bytes4to11) {
        int k = 4 * 16 + 4;
        for (int b : bytes4to11) memory[k++] = char(b);
    }
    QByteArray Data(int page) const { return memory.mid(page * 16, 16); }
    // The image page as stored: data and sum.
    QByteArray Stored(int page) const { return PageReply(Data(page)).mid(1); }
};

// Pointers: logbook 40/0 to 41/8, profile 164 to 248 (not wrapped).
const std::initializer_list<int> kShortRead = {0x80, 0x02, 0x98, 0x02, 0x40, 0x0A, 0x80, 0x0F};

class MemoryReadTest : public LinkFixture {
protected:
    Device device{4096};
    MemoryImage image{6877};
    std::vector<int> requested;                // pages asked for, in order
    // Gets the page and how often it was asked for before, 0 the first time. An empty array means
    // the device stays silent.
    std::function<QByteArray(int page, int nth)> reply;   // default: the page as stored
    // Counts on through all reads of a test unless the test clears it, so nth does not start again
    // at 0 with a new read.
    std::map<int, int> asked;

    void SetUp() override {
        device.SetPointers(kShortRead);
        line.onSend = [this](const QByteArray& s) {
            // Page and block commands are three bytes: the command, then the page number with its
            // high byte first. A send of any other length gets no answer here.
            if (s.size() != 3) return;
            const int page = quint8(s[1]) * 256 + quint8(s[2]);
            if (quint8(s[0]) == 0xB1) {
                requested.push_back(page);
                const int nth = asked[page]++;
                const QByteArray r = reply ? reply(page, nth) : PageReply(device.Data(page));
                if (!r.isEmpty()) line.Answer(r, 2);
            } else if (quint8(s[0]) == 0xB4) {
                requested.push_back(page);
                // A block is 128 bytes, eight pages from the page asked for, followed by a single
                // sum over all of them instead of one sum a page.
                QByteArray data = device.memory.mid(page * 16, 128);
                unsigned sum = 0;
                for (char c : data) sum += quint8(c);
                const int nth = asked[page]++;
                QByteArray r = QByteArray(1, char(0x5A)) + data + QByteArray(1, char(sum & 0xFF));
                // For a block the hook only decides between answer and silence; the bytes it
                // returns are not used.
                if (reply) r = reply(page, nth).isEmpty() ? QByteArray() : r;
                if (!r.isEmpty()) line.Answer(r, 3);
            }
        };
    }
};

TEST_F(MemoryReadTest, PointerBlockDecodingAndEmptyDevice) {
    // 0x0A30 = 2608 is page 163, offset 0, and 0x0A38 = 2616 is page 163, offset 8.
    device.SetPointers({0x30, 0x0A, 0x38, 0x0A, 0x40, 0x0A, 0x80, 0x0F});
    image.StorePage(4, device.Stored(4));
    const devicelink::PointerBlock p = image.Pointers();
    EXPECT_EQ(p.LogStartPage, 163);
    EXPECT_EQ(p.LogStartOffset, 0);
    EXPECT_EQ(p.LogEndPage, 163);
    EXPECT_EQ(p.LogEndOffset, 8);
    EXPECT_EQ(p.ProfileStartPage, 164);
    EXPECT_EQ(p.ProfileEndPage, 248);
    EXPECT_TRUE(image.IsNewPDC());

    MemoryImage small(6868);   // LastPage 2047: the empty mark is page 67
    small.StorePage(4, device.Stored(4));
    EXPECT_FALSE(small.IsNewPDC());

    // The empty device: the read ends with page 4.
    EXPECT_EQ(devicelink::ReadAllMemory(link, image).Outcome, MemoryReadOutcome::Empty);
    EXPECT_EQ(requested, (std::vector<int>{0, 1, 2, 3, 4}));
    EXPECT_TRUE(image.ReadComplete());
}

TEST_F(MemoryReadTest, ReadEndsAtTheNewestProfilePage) {
    const devicelink::MemoryReadResult r = devicelink::ReadAllMemory(link, image);
    EXPECT_EQ(r.Outcome, MemoryReadOutcome::Complete);
    EXPECT_EQ(r.DoneMessageText, 591);
    EXPECT_FALSE(r.ByBlocks);
    // Pages 0 to 248 make 249 requests, each page asked for once.
    ASSERT_EQ(requested.size(), 249u);
    EXPECT_EQ(requested.back(), 248);
    for (int page : {0, 4, 36, 163, 248}) EXPECT_EQ(image.Page(page), device.Stored(page)) << page;
    // Page 249 was not requested, so it still holds the zeros the image started with.
    EXPECT_EQ(image.Page(249), QByteArray(17, '\0'));
    EXPECT_TRUE(image.ReadComplete());
    EXPECT_EQ(reporter.statuses, (QList<int>{238, 236}));
    EXPECT_EQ(reporter.progress.last(), qMakePair(248, 248));
    EXPECT_EQ(reporter.progressShown, (QList<bool>{true, false}));
}

TEST_F(MemoryReadTest, WrappedOrOutOfRingPointersReadTheWholeMemory) {
    struct Case {
        std::initializer_list<int> pointers;
    } cases[] = {
        {{0x80, 0x02, 0x98, 0x02, 0x80, 0xBB, 0x40, 0x1F}},   // 3000 .. 500: wrapped
        {{0x80, 0x02, 0x98, 0x02, 0x40, 0x0A, 0x80, 0xFF}},   // end 4088: beyond the ring
        {{0x80, 0x02, 0x98, 0x02, 0x00, 0x00, 0x40, 0x01}},   // 0 .. 20: not ring pages
    };
    for (const Case& c : cases) {
        device.SetPointers(c.pointers);
        requested.clear();
        image.ClearPackage();
        EXPECT_EQ(devicelink::ReadAllMemory(link, image).Outcome, MemoryReadOutcome::Complete);
        // The count is the model's full 4096 pages, so the read also goes past ring end 4063 when
        // the pointers cannot limit it.
        EXPECT_EQ(requested.size(), 4096u);
        EXPECT_EQ(image.Page(4095), device.Stored(4095));
    }
}

TEST_F(MemoryReadTest, WrongChecksumIsAskedAgain) {
    reply = [this](int page, int nth) {
        QByteArray r = PageReply(device.Data(page));
        // Byte 17 is the sum, after the lead byte and 16 data bytes. The first two replies are
        // spoiled and the third is right, hence three requests; page 8 then shows that the repeats
        // did not shift the pages that follow.
        if (page == 7 && nth < 2) r[17] = char(r[17] + 1);
        return r;
    };
    EXPECT_EQ(devicelink::ReadAllMemory(link, image).Outcome, MemoryReadOutcome::Complete);
    EXPECT_EQ(asked[7], 3);
    EXPECT_EQ(image.Page(7), device.Stored(7));
    EXPECT_EQ(image.Page(8), device.Stored(8));
}

TEST_F(MemoryReadTest, FailuresGiveUpTheReadAndLeaveNoImage) {
    struct Case {
        const char* what;
        std::function<QByteArray(const Device&, int, int)> reply;
        qint64 maxMs;
    } cases[] = {
        {"checksum always wrong on page 7",
         [](const Device& d, int page, int) {
             QByteArray r = PageReply(d.Data(page));
             if (page == 7) r[17] = char(r[17] + 1);
             return r;
         },
         10000},
        {"device stops answering at page 100",
         [](const Device& d, int page, int) { return page >= 100 ? QByteArray() : PageReply(d.Data(page)); }, 10000},
        {"last page of the read unanswered",
         [](const Device& d, int page, int) { return page == 248 ? QByteArray() : PageReply(d.Data(page)); }, 10000},
    };
    for (const Case& c : cases) {
        reporter.statuses.clear();
        // The hook holds c by reference, so it may only be used while this pass of the loop runs.
        reply = [&](int page, int nth) { return c.reply(device, page, nth); };
        const qint64 start = Now();
        EXPECT_EQ(devicelink::ReadAllMemory(link, image).Outcome, MemoryReadOutcome::GaveUp) << c.what;
        // Measured on the fake clock, so the limit bounds the waiting the link asks for, not the
        // real running time of the test.
        EXPECT_LT(Now() - start, c.maxMs) << c.what;
        EXPECT_FALSE(image.ReadComplete()) << c.what;
        EXPECT_EQ(reporter.statuses.last(), 237) << c.what;
        EXPECT_EQ(reporter.progressShown.last(), false);
    }
}

TEST_F(MemoryReadTest, CancelEndsTheReadWithoutText) {
    reply = [this](int page, int) {
        // The flag goes up while page 50 is being answered. That reply still arrives, but page 51
        // must not be requested, and 237, the status of a read given up, must not appear.
        if (page == 50) flags.Cancelled = true;
        return PageReply(device.Data(page));
    };
    EXPECT_EQ(devicelink::ReadAllMemory(link, image).Outcome, MemoryReadOutcome::Cancelled);
    EXPECT_EQ(requested.back(), 50);
    EXPECT_FALSE(image.ReadComplete());
    EXPECT_FALSE(reporter.statuses.contains(237));
}

TEST_F(MemoryReadTest, LinkRepliesNeverReachTheImage) {
    ASSERT_EQ(devicelink::ReadAllMemory(link, image).Outcome, MemoryReadOutcome::Complete);
    const QByteArray before = image.Bytes();
    // From here the line answers with a wake reply or a lone 0x5A instead of pages; the whole
    // image must stay byte for byte as the read left it.
    line.onSend = [this](const QByteArray& s) {
        if (quint8(s[0]) == 0x84) line.Answer(WakeReply("QVNXTQ03 R2B7 X"), 2);
        else line.Answer(QByteArray(1, char(0x5A)), 2);
    };
    link.U_KeepAwake();
    clock.clock.Advance(20);
    EXPECT_TRUE(link.U_WakeUpRead(6877));
    link.U_Sleep();
    EXPECT_EQ(image.Bytes(), before);
}

TEST_F(MemoryReadTest, BlockReadStoresEightPagesWithTheirSums) {
    const devicelink::MemoryReadResult r = devicelink::U_1MB_ReadAllEEPROM(link, image);
    EXPECT_EQ(r.Outcome, MemoryReadOutcome::Complete);
    EXPECT_TRUE(r.ByBlocks);
    EXPECT_EQ(requested.front(), 0);
    // 248 = 31 * 8 starts the last block, which runs to page 255. That is why page 255 is stored
    // too, although the newest profile page is 248.
    EXPECT_EQ(requested.back(), 248);   // the block holding page 248
    for (int page : {0, 4, 7, 8, 255}) EXPECT_EQ(image.Page(page), device.Stored(page)) << page;

    // A block whose sum keeps failing gives up after four replies.
    image.ClearPackage();
    requested.clear();
    asked.clear();
    line.onSend = [this](const QByteArray& s) {
        requested.push_back(quint8(s[1]) * 256 + quint8(s[2]));
        // 128 bytes of 1 add up to 128, so the sum byte 0 is wrong in every reply.
        line.Answer(QByteArray(1, char(0x5A)) + QByteArray(128, '\1') + QByteArray(1, '\0'), 3);
    };
    EXPECT_EQ(devicelink::U_1MB_ReadAllEEPROM(link, image).Outcome, MemoryReadOutcome::GaveUp);
    EXPECT_EQ(requested, (std::vector<int>{0, 0, 0, 0}));
}

TEST_F(MemoryReadTest, SettingsReadNeedsAllSixteenPages) {
    EXPECT_EQ(devicelink::U_ReadDCSettings(link, image), SettingsReadOutcome::Read);
    EXPECT_EQ(requested.size(), 16u);
    EXPECT_EQ(image.Page(15), device.Stored(15));
    EXPECT_EQ(reporter.statuses.last(), 500);

    // Pages 11 to 15 unanswered: the read fails, so no settings are saved from them.
    for (int stopAt : {11, 3}) {
        image.ClearPackage();
        // With stopAt 11 the pointer block in page 4 still arrives, with 3 it does not; both must
        // fail.
        reply = [&](int page, int) { return page >= stopAt ? QByteArray() : PageReply(device.Data(page)); };
        EXPECT_EQ(devicelink::U_ReadDCSettings(link, image), SettingsReadOutcome::Failed) << stopAt;
        EXPECT_EQ(reporter.statuses.last(), 501);
    }
}

TEST(MemoryImageBounds, OutsideOffsetsAndPagesAreRefused) {
    MemoryImage image(6877);
    EXPECT_EQ(image.At(-1), 0);
    EXPECT_EQ(image.At(image.Size()), 0);
    EXPECT_TRUE(image.Page(4096).isEmpty());
    EXPECT_TRUE(image.Page(-1).isEmpty());
    EXPECT_FALSE(image.StorePage(4096, QByteArray(17, '\1')));
    // A page is taken only with its sum, so 16 bytes are refused even for a valid page number.
    EXPECT_FALSE(image.StorePage(3, QByteArray(16, '\1')));
    EXPECT_TRUE(image.StorePage(4095, QByteArray(17, '\1')));
    EXPECT_EQ(image.At(4096 * 17), 0);   // the last byte belongs to no page

    // ClearPackage clears the first 2048 pages and the byte after them only.
    image.StorePage(2047, QByteArray(17, '\2'));
    image.StorePage(2048, QByteArray(17, '\3'));
    image.ClearPackage();
    EXPECT_EQ(image.Page(2047), QByteArray(17, '\0'));
    // 2048 * 17 = 34816 is the first byte of page 2048. Clearing takes that one byte with it, and
    // the page keeps its other 16.
    EXPECT_EQ(image.At(2048 * 17), 0);
    EXPECT_EQ(image.Page(2048).mid(1), QByteArray(16, '\3'));
    EXPECT_EQ(image.Page(4095), QByteArray(17, '\1'));
}

}  // namespace
