/*
 * Turns the builder's public fields into the bytes of a firmware file. Build checks and masks the
 * header, picks the layout selector and appends the code records; Write saves the result and turns
 * Build's exception into an error text. Fill puts repeatable pseudo-random blocks into a segment
 * beforehand. The end checks are summed from the blocks when Build runs, so later edits to a block
 * still count.
 */
#include "support/firmware_file_builder.h"

#include <QFile>
#include <QSaveFile>

#include <stdexcept>
#include <string>

namespace testsupport {

namespace {

constexpr int kRecord = 131;

void Check(bool ok, const char* what) {
    if (!ok)
        throw std::invalid_argument(what);
}

// High byte first: 6877 (0x1ADD) is stored as 0x1A, 0xDD.
void PutWord(QByteArray& r, int at, int value, const char* what) {
    Check(value >= 0 && value <= 0xFFFF, what);
    r[at] = char((value >> 8) & 0xFF);
    r[at + 1] = char(value & 0xFF);
}

// A small xorshift generator, so the same seed gives the same file everywhere.
struct Random {
    uint32_t state;
    // Xorshift never leaves state 0, so a zero seed is replaced; otherwise every byte drawn would
    // be 0.
    explicit Random(uint32_t seed) : state(seed ? seed : 0x9E3779B9u) {}
    uint8_t Next() {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return uint8_t(state >> 24);
    }
};

// The sum wraps at 16 bits: 0xFFF0 plus a mask of 0x20 gives 0x0010.
int SumOfMasks(const std::vector<FwrBlock>& blocks) {
    int sum = 0;
    for (const auto& b : blocks)
        sum = (sum + b.mask) & 0xFFFF;
    return sum;
}

QByteArray CodeRecord(const FwrBlock& b) {
    // PutWord alone would accept addresses up to 0xFFFF, so the tighter bound is checked here.
    Check(b.address >= 0 && b.address < 0x8000, "block address out of range");
    Check(b.code.size() == 128, "a block holds 128 code bytes");
    QByteArray r(kRecord, '\0');
    PutWord(r, 0, b.address, "block address out of range");
    for (int i = 0; i < 128; ++i)
        r[2 + i] = char(uint8_t(b.code[i]) ^ b.mask);
    r[130] = char(b.mask);
    return r;
}

}  // namespace

FirmwareFileBuilder::FirmwareFileBuilder(int model) : modelId(model) {}

void FirmwareFileBuilder::Fill(int segment, int count, uint32_t seed, int firstAddress, int step) {
    // Any segment number other than 2 fills the first segment.
    auto& blocks = segment == 2 ? segment2 : segment1;
    blocks.clear();
    Random random(seed);
    for (int i = 0; i < count; ++i) {
        FwrBlock b;
        b.address = firstAddress + i * step;
        b.code.resize(128);
        for (auto& c : b.code)
            c = char(random.Next());
        // Drawn after the block's 128 code bytes; another order would change the contents a seed
        // gives.
        b.mask = random.Next();
        blocks.push_back(b);
    }
}

int FirmwareFileBuilder::Segment1Sum() const { return SumOfMasks(segment1); }
int FirmwareFileBuilder::Segment2Sum() const { return SumOfMasks(segment2); }

QByteArray FirmwareFileBuilder::Build() const {
    Check(mask.size() == 8, "eight mask bytes");
    Check(revision.size() == 2 && lowestRevision.size() == 2, "revisions have two characters");
    Check(build >= 0 && build <= 255 && buildIndicator >= 0 && buildIndicator <= 255, "byte out of range");
    const bool first = layout != FwrLayout::SecondSegmentOnly;
    const bool second = layout != FwrLayout::FirstSegmentOnly;
    // An overridden count changes only the header field; the records appended below still follow
    // the vectors.
    const int n1 = segment1CountField.value_or(int(segment1.size()));
    const int n2 = segment2CountField.value_or(int(segment2.size()));

    QByteArray h(kRecord, '\0');
    PutWord(h, 0, modelId, "model ID out of range");
    h[2] = revision[0];
    h[3] = revision[1];
    PutWord(h, 4, first ? segment1Check.value_or(Segment1Sum()) : segment1Check.value_or(0),
            "first-segment check out of range");
    PutWord(h, 6, memoryBlocks, "memory size out of range");
    for (int i = 0; i < 8; ++i)
        h[8 + i] = mask[i];
    // Must run after words 0-7 are all in place. The mask bytes at 8-15 stay plain, so a reader
    // can undo the XOR.
    for (int i = 0; i < 8; ++i)
        h[i] = char(uint8_t(h[i]) ^ uint8_t(mask[i]));

    // Bytes 16-17 and 30-31 choose the layout; a field the layout leaves unread still gets a
    // value that keeps the choice.
    int selector = 0;
    int field16 = n1;
    switch (layout) {
    case FwrLayout::FirstSegmentOnly:
        selector = n1;
        break;
    case FwrLayout::SecondSegmentOnly:
        selector = n2;
        // Equal counts would make the selector match N1 and select the first segment, so an unset
        // N1 moves aside: with both counts 4, field 16 becomes 5. An N1 set by the test is kept.
        if (!segment1CountField && field16 == n2)
            field16 = (n2 + 1) & 0xFFFF;
        break;
    case FwrLayout::BothSegments:
        selector = 0xFFFF;
        // Steps down past both counts, at most twice: counts 0xFFFF and 0xFFFE give 0xFFFD.
        while (selector == n1 || selector == n2)
            --selector;
        break;
    }
    // Applied last, so a test can make the selector disagree with the records, which still follow
    // layout.
    if (layoutSelector)
        selector = *layoutSelector;
    PutWord(h, 16, field16, "first-segment count out of range");
    PutWord(h, 18, second ? segment2Check.value_or(Segment2Sum()) : segment2Check.value_or(0),
            "second-segment check out of range");
    PutWord(h, 20, n2, "second-segment count out of range");
    PutWord(h, 22, segment2Parameter, "second-segment value out of range");
    h[24] = char(build);
    h[25] = lowestRevision[0];
    h[26] = lowestRevision[1];
    h[27] = char(buildIndicator);
    PutWord(h, 30, selector, "layout selector out of range");

    int at = 32;
    for (const QByteArray* text : {&modelName, &modelCodes}) {
        // The extra 1 is the ending zero, and the limit keeps byte 128 free. By default the name
        // takes bytes 32-36 and the codes 37-45.
        Check(at + text->size() + 1 <= 128, "model texts do not fit the header");
        for (int k = 0; k < text->size(); ++k)
            h[at + k] = char(uint8_t((*text)[k]) ^ uint8_t(mask[k % 8]));
        at += int(text->size());
        h[at++] = '\0';
    }
    h[128] = char(keptByte);

    QByteArray file = h;
    if (first)
        for (const auto& b : segment1)
            file += CodeRecord(b);
    if (layout == FwrLayout::BothSegments) {
        Check(separator.size() == kRecord, "the separator is one record");
        file += separator;
    }
    if (second)
        for (const auto& b : segment2)
            file += CodeRecord(b);
    return file;
}

bool FirmwareFileBuilder::Write(const QString& path, QString* error) const {
    QByteArray bytes;
    try {
        // Built before the file is opened, so a value that does not fit leaves the path untouched.
        bytes = Build();
    } catch (const std::invalid_argument& e) {
        if (error)
            *error = QString::fromStdString(e.what());
        return false;
    }
    // QSaveFile replaces the target only on commit, so a failed write leaves an earlier file as it
    // was.
    QSaveFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size() || !f.commit()) {
        if (error)
            *error = f.errorString();
        return false;
    }
    return true;
}

QByteArray FirmwareFileBuilder::RandomBytes(int count, uint32_t seed) {
    Random random(seed);
    QByteArray out(count, '\0');
    for (auto& c : out)
        c = char(random.Next());
    return out;
}

// Gives 1 + 1024 + 1 + 1024 = 2050 records, or 268550 bytes; the two seeds make the segments
// differ.
FirmwareFileBuilder FirmwareFileBuilder::Largest(int modelId) {
    FirmwareFileBuilder b(modelId);
    b.layout = FwrLayout::BothSegments;
    b.Fill(1, 1024, 11);
    b.Fill(2, 1024, 22);
    return b;
}

}  // namespace testsupport
