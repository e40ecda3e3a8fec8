#pragma once
// The framed stream in which the Access reading program hands the tables of an older
// log to Tydra2 over a pipe. Both sides include this header; it needs nothing but the
// standard library, because the reading program links no Qt.
//
// Every frame is one kind byte, a payload length (32 bits, little-endian) and the
// payload. A reply is a run of frames closed by one End frame whose payload (64 bits,
// little-endian) counts the Name or Row frames before it, or by one Failure frame.
//   Name     the name of one user table (a table list)
//   Column   one column of a table: its kind byte (the library's column kind), then
//            its name; all Column frames come before the first Row
//   Row      one value per column, each a tag byte and its data:
//              null; int (64 bits); real (IEEE double, 64 bits); yes/no (one byte 0/1);
//              text (32-bit length, then that many bytes of UTF-8)
//   End      the count of Name or Row frames
//   Failure  a short reason in English, for the log of a developer only
// Integers are little-endian. Nothing follows the End or Failure frame.
#include <cstdint>
#include <cstring>
#include <string>

namespace access_frames {

enum Kind : std::uint8_t {
    kName = 'N',
    kColumn = 'C',
    kRow = 'R',
    kEnd = 'E',
    kFailure = 'X',
};

enum Tag : std::uint8_t {
    kNull = 0,
    kInt = 1,
    kReal = 2,
    kYesNo = 3,
    kText = 4,
};

// Bounds both sides hold to: a frame larger than this, a table with more columns, or a
// name longer than this is not from a sound reader.
inline constexpr std::uint32_t kMaxFrameBytes = 16u * 1024 * 1024;
inline constexpr std::uint32_t kMaxColumns = 255;
inline constexpr std::uint32_t kMaxNameBytes = 1024;

inline void PutU32(std::string& out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(char((v >> (8 * i)) & 0xff));
}
inline void PutU64(std::string& out, std::uint64_t v) {
    for (int i = 0; i < 8; ++i) out.push_back(char((v >> (8 * i)) & 0xff));
}
inline std::uint32_t GetU32(const unsigned char* p) {
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[3]) << 24;
}
inline std::uint64_t GetU64(const unsigned char* p) {
    return std::uint64_t(GetU32(p)) | std::uint64_t(GetU32(p + 4)) << 32;
}

// Appends one frame to out.
inline void PutFrame(std::string& out, Kind kind, const std::string& payload) {
    out.push_back(char(kind));
    PutU32(out, std::uint32_t(payload.size()));
    out += payload;
}

// Values of a Row payload.
inline void PutNull(std::string& row) { row.push_back(char(kNull)); }
inline void PutInt(std::string& row, std::int64_t v) {
    row.push_back(char(kInt));
    PutU64(row, std::uint64_t(v));
}
inline void PutReal(std::string& row, double v) {
    row.push_back(char(kReal));
    std::uint64_t bits = 0;
    std::memcpy(&bits, &v, sizeof bits);
    PutU64(row, bits);
}
inline void PutYesNo(std::string& row, bool v) {
    row.push_back(char(kYesNo));
    row.push_back(v ? 1 : 0);
}
inline void PutText(std::string& row, const char* text, std::uint32_t length) {
    row.push_back(char(kText));
    PutU32(row, length);
    row.append(text, length);
}

}  // namespace access_frames
