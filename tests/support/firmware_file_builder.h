#pragma once
// Writes firmware files (.FWR) with known contents: a header record and code records of 131
// bytes each.
//
// Header record (two-byte numbers high byte first):
//   0-1  model ID          masked       16-17  first-segment record count N1
//   2-3  revision, 2 chars masked       18-19  second-segment end check
//   4-5  first-segment end check, masked 20-21 second-segment record count N2
//   6-7  memory size in blocks, masked  22-23  value sent with 0xB8
//   8-15 mask bytes                     24     build number
//   25-26 lowest device revision        27     build indicator (1-99: the build is read)
//   30-31 layout selector: N1 for the first segment only; else N2 for the second only; any
//         other value for both segments
//   32-  model name, then model code text, each ended by 0; character k of each is stored
//        XOR mask byte (k mod 8). A character equal to its mask byte is stored as 0 and so
//        ends the string, as the format has it.
//   128  one byte kept by the reader and used by nothing
// Masked header bytes 0-7 are stored XOR mask byte i.
// Code record: 0-1 block address (below 0x8000), 2-129 the code bytes each XOR byte 130,
// 130 the record's mask byte. A segment's end check is the 16-bit sum of its records' byte 130.
// With both segments, the first segment's records are followed by one separator record that
// the reader skips, then the second segment's.
//
// The end checks are the true sums unless set; Build() throws std::invalid_argument for a
// value that does not fit its field.
#include <QByteArray>
#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

namespace testsupport {

enum class FwrLayout { FirstSegmentOnly, SecondSegmentOnly, BothSegments };

struct FwrBlock {
    int address = 0;
    QByteArray code;     // 128 bytes, as the device is to receive them
    uint8_t mask = 0;    // the record's byte 130: the packet's last byte and the sum's share
    // The 129 bytes the updater sends for this block.
    QByteArray Packet() const { return code + char(mask); }
};

class FirmwareFileBuilder {
public:
    explicit FirmwareFileBuilder(int modelId = 6877);

    int modelId = 6877;
    QByteArray revision = "B8";          // the revision the file brings
    int memoryBlocks = 512;
    QByteArray modelName = "TQ03";
    QByteArray modelCodes = "QVNXTQ03";  // what the device's identity must contain
    FwrLayout layout = FwrLayout::FirstSegmentOnly;
    int build = 9;                       // 0-255
    QByteArray lowestRevision = "A0";
    int buildIndicator = 1;
    int segment2Parameter = 0x0102;
    uint8_t keptByte = 0;                // header byte 128
    QByteArray mask = QByteArray("\x81\x92\xA3\xB4\xC5\xD6\xE7\xF8", 8);
    std::optional<int> segment1Check;    // empty: the first segment's true sum
    std::optional<int> segment2Check;    // empty: the second segment's true sum
    std::optional<int> layoutSelector;   // empty: the value that gives `layout`
    std::optional<int> segment1CountField;  // empty: the number of first-segment blocks
    std::optional<int> segment2CountField;
    QByteArray separator = QByteArray(131, char(0xEE));  // the record between the segments
    std::vector<FwrBlock> segment1;
    std::vector<FwrBlock> segment2;

    // Fills a segment with count blocks of pseudo-random code and masks drawn from seed, at
    // addresses firstAddress, firstAddress + step, ...
    void Fill(int segment, int count, uint32_t seed = 1, int firstAddress = 0, int step = 8);
    // The true 16-bit sums of the segments' mask bytes.
    int Segment1Sum() const;
    int Segment2Sum() const;

    QByteArray Build() const;
    // Writes Build() to path; false with the reason on failure.
    bool Write(const QString& path, QString* error = nullptr) const;

    // Bytes that are no firmware file: count pseudo-random bytes from seed.
    static QByteArray RandomBytes(int count, uint32_t seed);
    // The largest file the format allows: both segments of 1024 blocks.
    static FirmwareFileBuilder Largest(int modelId = 6877);
};

}  // namespace testsupport
