#pragma once
// The firmware file (.FWR): records of 131 bytes, a header record and code records,
// partly masked by exclusive or with bytes of the file itself. ReadFirmwareFile takes
// the whole file apart and checks it before a single byte goes to the dive computer:
// its strings, its record counts and addresses, its length, both segment sums and the
// model it names.
#include <QByteArray>
#include <QString>
#include <QtGlobal>
#include <vector>

namespace firmwareloader {

inline constexpr int kRecordSize = 131;
inline constexpr int kMaxSegmentRecords = 1024;

enum class SegmentLayout { None, FirstSegmentOnly, SecondSegmentOnly, BothSegments };

// One code record, unmasked: the block address and the upload packet (the 128 code
// bytes and the record's mask byte, 129 bytes).
struct CodeBlock {
    quint16 address = 0;
    QByteArray packet;
};

struct FirmwareImage {
    int modelId = 0;                 // UpdModelID
    QString newRevision;             // UpdNewRevision, two characters
    quint16 segment1Check = 0;       // UpdSegment1Check
    int memoryBlocks = 0;            // UpdMemoryBlocks
    quint16 segment2Check = 0;       // Segment2Check
    quint16 segment2Parameter = 0;   // Segment2Parameter
    quint8 firmwareBuild = 0;        // UpdFirmwareBuild
    QString lowestRevision;          // UpdLowestRevision
    quint8 buildReadable = 0;        // UpdBuildReadable
    SegmentLayout layout = SegmentLayout::None;
    QString firmwareName;            // UpdFirmwareName
    QString modelCodes;              // UpdFirmwareModelCodes
    std::vector<CodeBlock> segment1, segment2;
    quint16 segment1Sum = 0, segment2Sum = 0;

    // The device's build is read before the update (UpdBuildReadable 1 to 99).
    bool BuildReadable() const { return buildReadable >= 1 && buildReadable <= 99; }
    int TotalBlocks() const { return int(segment1.size() + segment2.size()); }
};

enum class FirmwareFault {
    None,
    ReadError,     // text 779, a blank, the noted number (4 name, 5 codes; 0 none) and "!"
    SumError1,     // "Check sum error 1!"
    SumError2,     // "Check sum error 2!"
    SumError3,     // "Check sum error 3!"
    WrongModel     // the file's model code and model ID do not name one known model
};

struct FirmwareReadResult {
    FirmwareFault fault = FirmwareFault::None;
    int notedNumber = 0;             // for ReadError: 4, 5 or 0
    bool truncated = false;          // for ReadError: the file ends before its last record
    FirmwareImage image;
    bool ok() const { return fault == FirmwareFault::None; }
};

// Reads and checks the bytes of a firmware file.
FirmwareReadResult ReadFirmwareFile(const QByteArray& file);

}  // namespace firmwareloader
