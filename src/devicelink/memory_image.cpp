/*
 * Keeps the local copy of the device's memory: sizes it by model, fills it over the link and
 * decodes the pointer block that tells how far a read must go. ReadAllMemory hands over to a page
 * reader or a block reader; both store pages as they arrive, shorten the read once page 4 is in,
 * go back when ProvenRead names an earlier page, and leave through Finish, which settles the
 * complete mark. U_ReadDCSettings takes just the first sixteen pages and leaves that mark as it
 * was.
 */
#include "devicelink/memory_image.h"

#include "common/texts.h"
#include "devicelink/link_family3.h"
#include "devicelink/link_helpers.h"

#include <algorithm>
#include <initializer_list>
#include <optional>

namespace devicelink {

namespace {

bool OneOf(int id, std::initializer_list<int> ids) { return std::find(ids.begin(), ids.end(), id) != ids.end(); }

// 2048 pages of 17 bytes and the one byte the constructor adds behind the last page: 2048 * 17 + 1
// = 34817.
constexpr int kClearedBytes = 34817;   // image bytes 0 to 34816: a 2048-page image whole
constexpr int kMaxSumFailures = 3;     // a page or block whose sum fails more often in a row gives up the read

int DoneMessage(int modelId) { return modelId == 6877 ? 591 : 588; }

// After the page holding the pointer block: how far the read has to go. An empty
// device ends after this page; profile pointers inside the ring that have not
// wrapped end it at the newest profile page; any other pointers read everything.
int ReadLimit(const MemoryImage& image, int& page, bool& empty) {
    empty = image.IsNewPDC();
    if (empty) {
        // Moves the caller's position to the last page, so that its next step lies past the limit
        // and the loop goes on to prove the line instead of reading further pages.
        page = image.LastPage();
        return image.LastPage();
    }
    const PointerBlock p = image.Pointers();
    // Profile pages 200 to 900 end the read at 900. A start of 1500 with an end of 300 means the
    // ring has wrapped, so the whole range is read.
    if (image.IsRingPage(p.ProfileStartPage) && image.IsRingPage(p.ProfileEndPage) &&
        p.ProfileStartPage <= p.ProfileEndPage)
        return std::min<int>(p.ProfileEndPage, image.LastPage());
    return image.LastPage();
}

// Every way out of both full readers passes here, so the progress display is hidden and the
// complete mark settled in each case. An empty device counts as complete; a cancelled read shows
// no status.
MemoryReadResult Finish(LinkReporter& r, MemoryImage& image, MemoryReadOutcome outcome, bool byBlocks) {
    r.SetProgressVisible(false);
    if (outcome == MemoryReadOutcome::GaveUp) r.ShowStatus(237);
    if (outcome == MemoryReadOutcome::Complete || outcome == MemoryReadOutcome::Empty) r.ShowStatus(236);
    image.SetReadComplete(outcome == MemoryReadOutcome::Complete || outcome == MemoryReadOutcome::Empty);
    return {outcome, DoneMessage(image.ModelId()), byBlocks};
}

// One page with its sum checked: the page is asked for again while the sum is wrong,
// at most kMaxSumFailures times more.
WaitEnd ReadCheckedPage(Family3Link& link, int page) {
    for (int failures = 0;; ++failures) {
        const WaitEnd end = link.ReadPage(page);
        if (end != WaitEnd::Complete) return end;
        if (!link.IsCheckSumError()) return WaitEnd::Complete;
        if (failures >= kMaxSumFailures) return WaitEnd::GaveUp;
        if (link.flags().Cancelled) return WaitEnd::Cancelled;
    }
}

}  // namespace

// Pages 0 to 15, each with its sum checked (status 499, then 500; 501 when one failed).
SettingsReadOutcome ReadSettingsPages(Family3Link& link, MemoryImage& image);

int InitialDataSize(int modelId) {
    if (OneOf(modelId, {6585, 6588, 6590, 6668, 6669, 6674, 6675, 6676, 6679, 6683, 6782})) return 2048;
    if (OneOf(modelId, {6778, 6871, 6876})) return 8192;
    return 4096;
}

MemoryGeometry GeometryOf(int modelId) {
    MemoryGeometry g;
    g.Pages = InitialDataSize(modelId);
    if (modelId == 6877) {
        g.LastPage = 4095;
        g.RingEndPage = 4063;
        g.MaxDiveEntry = 255;
    }
    return g;
}

QString LoadInstructions(int modelId) {
    using Global_Functions::GetText;
    const QString br = QStringLiteral("\n");
    // Each numbered step is appended on its own, so that the counter follows the text order.
    int step = 4;
    // Steps 1 to 3 carry their numbers in the text and the counter takes over at 4. Texts added
    // without it belong to step 5; model 6877 ends at step 8, the others at step 9.
    QString t = QStringLiteral("1. ") + GetText(640) + br + br + QStringLiteral("2. ") + GetText(641) + br + br +
                QStringLiteral("3. ") + GetText(642) + br + br;
    auto numbered = [&](int text, const QString& after) {
        t += QString::number(step++) + QStringLiteral(". ") + GetText(text) + after;
    };
    numbered(649, br + br);
    numbered(643, br);
    if (modelId == 6877) {
        t += GetText(876) + br + br;
        numbered(646, br + br);
        numbered(647, br + br);
        numbered(648, QString());
    } else {
        t += modelId == 6782 ? GetText(876) + br + br : GetText(650) + br + GetText(651) + br + br;
        numbered(652, br + br);
        numbered(653, br + br);
        numbered(647, br + br);
        numbered(modelId == 6778 ? 787 : 648, QString());
    }
    return t;
}

bool PointerBlock::LogValid() const {
    auto onEntry = [](int page, int offset) {
        return page >= kFirstLogPage && page <= kLastLogPage && (offset == 0 || offset == 8);
    };
    return onEntry(LogStartPage, LogStartOffset) && onEntry(LogEndPage, LogEndOffset);
}

// The buffer is sized from geometry_, which must stay declared before bytes_ in the class, as
// members are initialised in that order. A 4096-page image takes 4096 * 17 + 1 = 69633 bytes.
MemoryImage::MemoryImage(int modelId)
    : modelId_(modelId), geometry_(GeometryOf(modelId)), bytes_(qsizetype(geometry_.Pages) * kPageSize + 1, '\0') {}

quint8 MemoryImage::At(qsizetype offset) const {
    return offset >= 0 && offset < bytes_.size() ? quint8(bytes_[offset]) : 0;
}

QByteArray MemoryImage::Page(int page) const {
    return HasPage(page) ? bytes_.mid(qsizetype(page) * kPageSize, kPageSize) : QByteArray();
}

bool MemoryImage::StorePage(int page, const QByteArray& bytes17) {
    // A reply cut short yields fewer than 17 bytes and is turned away here, so a page is replaced
    // whole or not at all and the image keeps its size.
    if (!HasPage(page) || bytes17.size() != kPageSize) return false;
    std::copy(bytes17.begin(), bytes17.end(), bytes_.begin() + qsizetype(page) * kPageSize);
    return true;
}

void MemoryImage::ClearPackage() {
    std::fill(bytes_.begin(), bytes_.begin() + std::min<qsizetype>(kClearedBytes, bytes_.size()), '\0');
    readComplete_ = false;
}

PointerBlock MemoryImage::Pointers() const {
    const qsizetype base = qsizetype(kPointerPage) * kPageSize;
    auto b = [&](int k) { return int(At(base + k)); };
    PointerBlock p;
    // Twelve bits reach page 4095 and no further, so a larger device uses two full bytes per
    // profile pointer. In the packed form, bytes 9 and 8 holding 0x0A and 0x40 give 10 * 16 + 4 =
    // page 164.
    if (geometry_.LastPage > 4095) {
        p.ProfileStartPage = b(9) * 256 + b(8);
        p.ProfileEndPage = b(11) * 256 + b(10);
    } else {
        p.ProfileStartPage = b(9) * 16 + (b(8) >> 4);
        p.ProfileEndPage = b(11) * 16 + (b(10) >> 4);
    }
    // Bytes 5 and 4 holding 0x02 and 0x48 give page 2 * 16 + 4 = 36 and offset 8. Masking the high
    // byte keeps a logbook page within 0 to 255, whatever the device sent.
    p.LogStartPage = (b(5) & 0x0F) * 16 + (b(4) >> 4);
    p.LogStartOffset = b(4) & 0x0F;
    p.LogEndPage = (b(7) & 0x0F) * 16 + (b(6) >> 4);
    p.LogEndOffset = b(6) & 0x0F;
    return p;
}

bool MemoryImage::IsNewPDC() const {
    const PointerBlock p = Pointers();
    const int emptyPage = geometry_.LastPage == 2047 ? 67 : 163;
    return p.LogStartPage == emptyPage && p.LogEndPage == emptyPage;
}

// --- Reads ---------------------------------------------------------------------------

MemoryReadResult ReadAllMemory(Family3Link& link, MemoryImage& image) {
    return image.LastPage() > 4095 ? U_1MB_ReadAllEEPROM(link, image) : U_ReadAllEEPROM(link, image);
}

MemoryReadResult U_ReadAllEEPROM(Family3Link& link, MemoryImage& image) {
    LinkReporter& r = link.reporter();
    image.SetReadComplete(false);
    r.ShowStatus(238);
    r.SetProgressVisible(true);
    int last = image.LastPage();
    bool empty = false;
    // The settings are saved from the first pages: they are read as settings pages are.
    std::optional<SettingsPagesScope> settings(std::in_place, link.line().Timing());
    // Pages are kept only as far as the line is proven in step after them.
    ProvenRead proven(link.line(), link.flags().Cancelled, 0);
    for (int page = 0;;) {
        if (page > last) {
            // Reaching the limit is not yet the end: Done either proves the line or names the page
            // from which everything has to be read again.
            const int again = proven.Done();
            if (again == ProvenRead::kProven) break;
            if (again == ProvenRead::kGiveUp) return Finish(r, image, MemoryReadOutcome::GaveUp, false);
            page = again;
        }
        const WaitEnd end = ReadCheckedPage(link, page);
        if (end == WaitEnd::GaveUp) return Finish(r, image, MemoryReadOutcome::GaveUp, false);
        if (end == WaitEnd::Cancelled) return Finish(r, image, MemoryReadOutcome::Cancelled, false);
        image.StorePage(page, link.ReplyBuffer().mid(1, kPageSize));
        // Checked at page 4 as well as at page 15, because ReadLimit is about to rely on the
        // pointer block and an empty device never gets to page 15. Once the scope has been reset,
        // a rewind to these pages skips this.
        if (settings && (page == kSettingsPages - 1 || page == kPointerPage)) {
            if (settings->MustReadAgain()) {
                // Pages read once before the line needed a resend: each again, until two reads agree.
                settings->ConfirmAll();
                for (int q = 0; q <= page; ++q) {
                    const WaitEnd again = ReadCheckedPage(link, q);
                    if (again == WaitEnd::GaveUp) return Finish(r, image, MemoryReadOutcome::GaveUp, false);
                    if (again == WaitEnd::Cancelled) return Finish(r, image, MemoryReadOutcome::Cancelled, false);
                    image.StorePage(q, link.ReplyBuffer().mid(1, kPageSize));
                }
            }
            if (page == kSettingsPages - 1) settings.reset();
        }
        // Must stand before Taken: on an empty device it moves page to the last one, and Taken has
        // to be given the position that results.
        if (page == kPointerPage) last = ReadLimit(image, page, empty);
        page = proven.Taken(page, page + 1);
        if (page == ProvenRead::kGiveUp) return Finish(r, image, MemoryReadOutcome::GaveUp, false);
        if (page <= last) r.ShowProgress(page, last);
        if (link.flags().Cancelled) return Finish(r, image, MemoryReadOutcome::Cancelled, false);
    }
    return Finish(r, image, empty ? MemoryReadOutcome::Empty : MemoryReadOutcome::Complete, false);
}

MemoryReadResult U_1MB_ReadAllEEPROM(Family3Link& link, MemoryImage& image) {
    LinkReporter& r = link.reporter();
    image.SetReadComplete(false);
    r.ShowStatus(238);
    r.ShowProgress(0, image.LastPage());
    r.SetProgressVisible(true);
    int last = image.LastPage();
    bool empty = false;
    int failures = 0;
    // Blocks are kept only as far as the line is proven in step after them.
    ProvenRead proven(link.line(), link.flags().Cancelled, 0);
    for (int page = 0;;) {
        if (page > last) {
            const int again = proven.Done();
            if (again == ProvenRead::kProven) break;
            if (again == ProvenRead::kGiveUp) return Finish(r, image, MemoryReadOutcome::GaveUp, true);
            page = again;
        }
        const WaitEnd end = link.ReadBlock(page);
        if (end == WaitEnd::GaveUp) return Finish(r, image, MemoryReadOutcome::GaveUp, true);
        if (end == WaitEnd::Cancelled) return Finish(r, image, MemoryReadOutcome::Cancelled, true);
        if (link.IsCheckSum128Error()) {
            // The page number stays put on a bad sum, so the same block is asked for again. A good
            // block sets the count back to 0; the fourth failure in a row ends the read.
            if (++failures > kMaxSumFailures) return Finish(r, image, MemoryReadOutcome::GaveUp, true);
            r.ShowProgress(page, last);
        } else {
            failures = 0;
            const QByteArray& reply = link.ReplyBuffer();
            for (int j = 0; j < 8; ++j) {
                // The eight pages come as plain data, so each gets its sum computed here to match
                // the 17-byte form. Page j = 7 is taken from reply bytes 113 to 128; sixteen bytes
                // of 0xFF add up to 4080 and get the sum 0xF0.
                QByteArray bytes = reply.mid(1 + 16 * j, 16);
                unsigned sum = 0;
                for (char c : bytes) sum += quint8(c);
                bytes.append(char(sum & 0xFF));
                image.StorePage(page + j, bytes);
            }
            int from = page;
            // The first block brings pages 0 to 7, so the pointer block is already stored.
            // ReadLimit works on a copy of the position because Taken still needs the page really
            // read.
            if (page == 0) last = ReadLimit(image, from, empty);
            // Steps go by whole blocks, so with a limit of 900 the block at 896 also stores pages
            // 901 to 903.
            page = proven.Taken(page, from + 8);
            if (page == ProvenRead::kGiveUp) return Finish(r, image, MemoryReadOutcome::GaveUp, true);
            if (page <= last) r.ShowProgress(page, last);
        }
        if (link.flags().Cancelled) return Finish(r, image, MemoryReadOutcome::Cancelled, true);
    }
    return Finish(r, image, empty ? MemoryReadOutcome::Empty : MemoryReadOutcome::Complete, true);
}

SettingsReadOutcome U_ReadDCSettings(Family3Link& link, MemoryImage& image) {
    // Two kinds of repeat are nested here. A resend within one run leads to a second pass inside
    // it; a line that could not be proven leads to a new run, which starts from the image as it
    // was at first.
    const SettingsReadOutcome read = link_detail::ReadProvenInto(
        link.line(), link.flags().Cancelled, image,
        [&] {
            SettingsPagesScope settings(link.line().Timing());
            SettingsReadOutcome once = ReadSettingsPages(link, image);
            if (once == SettingsReadOutcome::Read && settings.MustReadAgain()) {
                // Pages read once before the line needed a resend: all again, each until two reads agree.
                settings.ConfirmAll();
                once = ReadSettingsPages(link, image);
            }
            return once;
        },
        [](SettingsReadOutcome r) { return r == SettingsReadOutcome::Read; }, SettingsReadOutcome::Failed);
    return read;
}

SettingsReadOutcome ReadSettingsPages(Family3Link& link, MemoryImage& image) {
    LinkReporter& r = link.reporter();
    r.ShowStatus(499);
    r.SetProgressVisible(true);
    r.ShowProgress(0, image.LastPage());
    for (int page = 0; page < kSettingsPages;) {
        if (link.flags().Cancelled || ReadCheckedPage(link, page) != WaitEnd::Complete) {
            r.SetProgressVisible(false);
            r.ShowStatus(501);
            return SettingsReadOutcome::Failed;
        }
        image.StorePage(page, link.ReplyBuffer().mid(1, kPageSize));
        if (++page <= image.LastPage()) r.ShowProgress(page, image.LastPage());
    }
    r.SetProgressVisible(false);
    r.ShowStatus(500);
    return SettingsReadOutcome::Read;
}

}  // namespace devicelink
