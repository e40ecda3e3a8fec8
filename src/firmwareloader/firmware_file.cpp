#include "firmwareloader/firmware_file.h"

#include "firmwareloader/model_table.h"

#include <stdexcept>

namespace firmwareloader {
namespace {

// A fault that stops the read at once (the file is unusable as it stands).
struct StopRead : std::runtime_error {
    // ended: the file ends before the records its header counts.
    explicit StopRead(bool ended = false) : std::runtime_error("firmware file unreadable"), ended(ended) {}
    bool ended;
};

quint8 At(const QByteArray& b, qsizetype i) {
    if (i < 0 || i >= b.size()) throw StopRead();
    return quint8(b[i]);
}

quint16 Word(const QByteArray& b, qsizetype i) { return quint16(At(b, i) << 8 | At(b, i + 1)); }

// A masked string of the header from offset `from`: character k is stored XOR header
// byte 8 + (k mod 8), up to the first stored 0. *next gets the offset after the 0.
QString MaskedString(const QByteArray& header, int from, int* next) {
    QString s;
    for (int i = from, k = 0;; ++i, ++k) {
        if (i >= kRecordSize) throw StopRead();   // no terminator inside the record
        const quint8 stored = At(header, i);
        if (stored == 0) {
            *next = i + 1;
            return s;
        }
        s += QChar(char16_t(stored ^ At(header, 8 + (k % 8))));
    }
}

// Reads count code records from record number first (1-based) and returns their sum.
quint16 ReadSegment(const QByteArray& file, int first, int count, std::vector<CodeBlock>& out) {
    if (count > kMaxSegmentRecords) throw StopRead();
    unsigned sum = 0;
    out.clear();
    out.reserve(size_t(count));
    for (int r = first; r < first + count; ++r) {
        const qsizetype base = qsizetype(r - 1) * kRecordSize;
        if (base + kRecordSize > file.size()) throw StopRead(true);   // the file ends early
        CodeBlock block;
        block.address = Word(file, base);
        if (block.address >= 0x8000) throw StopRead();
        const quint8 mask = At(file, base + 130);
        block.packet.resize(129);
        for (int c = 0; c < 128; ++c) block.packet[c] = char(At(file, base + 2 + c) ^ mask);
        block.packet[128] = char(mask);
        sum = (sum + mask) & 0xFFFF;
        out.push_back(std::move(block));
    }
    return quint16(sum);
}

}  // namespace

FirmwareReadResult ReadFirmwareFile(const QByteArray& file) {
    FirmwareReadResult result;
    FirmwareImage& f = result.image;
    bool failed = false;
    try {
        if (file.size() < kRecordSize) throw StopRead(true);
        QByteArray h = file.left(kRecordSize);
        for (int i = 0; i < 8; ++i) h[i] = char(At(h, i) ^ At(h, i + 8));
        f.modelId = Word(h, 0);
        f.newRevision = QString(QChar(char16_t(At(h, 2)))) + QChar(char16_t(At(h, 3)));
        f.memoryBlocks = Word(h, 6);

        int next = 0;
        f.firmwareName = MaskedString(h, 32, &next);
        if (f.firmwareName.isEmpty()) {
            failed = true;
            result.notedNumber = 4;
        }
        f.modelCodes = MaskedString(h, next, &next);
        if (f.modelCodes.isEmpty()) {
            failed = true;
            result.notedNumber = 5;
        }

        const quint16 selector = Word(h, 30);
        const int n1 = Word(h, 16);
        const int n2 = Word(h, 20);
        if (selector == Word(h, 16)) f.layout = SegmentLayout::FirstSegmentOnly;
        else if (selector == Word(h, 20)) f.layout = SegmentLayout::SecondSegmentOnly;
        else f.layout = SegmentLayout::BothSegments;

        f.firmwareBuild = At(h, 24);
        f.lowestRevision = QString(QChar(char16_t(At(h, 25)))) + QChar(char16_t(At(h, 26)));
        f.buildReadable = At(h, 27);
        if (f.layout != SegmentLayout::SecondSegmentOnly) f.segment1Check = Word(h, 4);
        if (f.layout != SegmentLayout::FirstSegmentOnly) {
            f.segment2Check = Word(h, 18);
            f.segment2Parameter = Word(h, 22);
        }

        switch (f.layout) {
            case SegmentLayout::FirstSegmentOnly: f.segment1Sum = ReadSegment(file, 2, n1, f.segment1); break;
            case SegmentLayout::SecondSegmentOnly: f.segment2Sum = ReadSegment(file, 2, n2, f.segment2); break;
            default:
                f.segment1Sum = ReadSegment(file, 2, n1, f.segment1);
                // Record n1 + 2 separates the segments: it must be there, its bytes are not used.
                if (qsizetype(n1 + 2) * kRecordSize > file.size()) throw StopRead(true);
                f.segment2Sum = ReadSegment(file, n1 + 3, n2, f.segment2);
                break;
        }
        // A segment that the layout sends must hold at least one block.
        if ((f.layout != SegmentLayout::SecondSegmentOnly && f.segment1.empty()) ||
            (f.layout != SegmentLayout::FirstSegmentOnly && f.segment2.empty()))
            throw StopRead();
    } catch (const StopRead& stop) {
        failed = true;
        result.truncated = stop.ended;
    }
    if (failed) {
        result.fault = FirmwareFault::ReadError;
        return result;
    }

    switch (f.layout) {
        case SegmentLayout::FirstSegmentOnly:
            if (f.segment1Sum != f.segment1Check) result.fault = FirmwareFault::SumError1;
            break;
        case SegmentLayout::SecondSegmentOnly:
            if (f.segment2Sum != f.segment2Check) result.fault = FirmwareFault::SumError1;
            break;
        default:
            if (f.segment1Sum != f.segment1Check) result.fault = FirmwareFault::SumError2;
            else if (f.segment2Sum != f.segment2Check) result.fault = FirmwareFault::SumError3;
            break;
    }
    if (!result.ok()) return result;

    // The sums are the file's own; the model it names must also be one this program
    // knows, with the same model ID and memory size, before anything is written.
    const int row = FindModelRow(f.modelCodes);
    const int rowMemory = row ? MemoryOfRow(row) : 0;
    if (row == 0 || ModelIdOfRow(row) != f.modelId || f.memoryBlocks < 1 || f.memoryBlocks > 4096 ||
        (rowMemory != 0 && rowMemory != f.memoryBlocks))
        result.fault = FirmwareFault::WrongModel;
    return result;
}

}  // namespace firmwareloader
