#pragma once
// What every family-3 settings saver and packer shares: reading the encodings of a
// settings page of the memory image, packing them into a page of the write table, the
// device's DC_SETTINGS row, the range test of the values a packer sends, and the
// program flags that a saver sets from the device.
//
// Encodings: a BCD byte holds tens in the high nibble; six digits are three BCD bytes,
// most significant first; a word is 16 bits, low byte first; a depth pair is a value
// times 16 in a word (read back as the first byte shifted right by 4 plus the second
// byte times 16, so 0-4095).
#include "devicelink/bcd.h"
#include "devicelink/memory_image.h"
#include "devicelink/settings_family3.h"

#include <QByteArray>
#include <QString>
#include <QVariant>

#include <memory>
#include <vector>

namespace db {
class Database;
class Recordset;
enum class RecordsetType;
}  // namespace db

namespace devicelink {

int ToBcd(int v);

// The 16 data bytes of one settings page of the image (bounds-checked by the image).
class SettingsPage {
public:
    SettingsPage(const MemoryImage& image, int page) : image_(image), base_(qsizetype(page) * kPageSize) {}
    int operator[](int k) const { return image_.At(base_ + k); }
    int Bit(int k, int bit) const { return ((*this)[k] >> bit) & 1; }
    int Word(int k) const { return (*this)[k] + 256 * (*this)[k + 1]; }
    int DepthPair(int k) const { return ((*this)[k] >> 4) + (*this)[k + 1] * 16; }
    // A depth pair whose high byte carries only 4 bits of the value (0-255).
    int MetricDepth(int k) const { return ((*this)[k] >> 4) + ((*this)[k + 1] & 0x0F) * 16; }
    int SixDigits(int k) const {
        return FromBcd((*this)[k]) * 10000 + FromBcd((*this)[k + 1]) * 100 + FromBcd((*this)[k + 2]);
    }

private:
    const MemoryImage& image_;
    qsizetype base_;
};

// A page of the write table being packed; Sum() sets byte 16 after packing.
class PagePacker {
public:
    explicit PagePacker(QByteArray& page) : page_(page) {}
    void Byte(int k, qint64 v) { page_[k] = char(v & 0xFF); }
    void Word(int k, qint64 v) {
        Byte(k, v & 0xFF);
        Byte(k + 1, (v >> 8) & 0xFF);
    }
    void DepthPair(int k, qint64 v) { Word(k, v * 16); }
    void SixDigits(int k, qint64 v) {
        Byte(k, ToBcd(int((v / 10000) % 100)));
        Byte(k + 1, ToBcd(int((v / 100) % 100)));
        Byte(k + 2, ToBcd(int(v % 100)));
    }
    void Sum();

private:
    QByteArray& page_;
};

// The 8-bit sum of data bytes 0-15 of a 17-byte page, written into byte 16.
void SetPageSum(QByteArray& page);

// Every page of the write table as the image holds it, sums included.
void FillPageTable(const MemoryImage& image, SettingsPageTable& table);

// The DC_SETTINGS rows of one device (DCID = modelId, DCSERIALNO = serialNo).
std::unique_ptr<db::Recordset> OpenSettingsRow(db::Database& log, int modelId, qint32 serialNo,
                                               db::RecordsetType type);

// The device's row of the open log, ready for its columns to be set by a saver: the
// first row found in edit, or a new row with DCID and DCSERIALNO set.
std::unique_ptr<db::Recordset> EditDeviceSettingsRow(int modelId, qint32 serialNo);

// RESERVED2 of a saved row: the firmware build when it lies in 1-99, else 0.
int StoredFirmwareBuild(int firmwareBuild);

// The program's unit, clock and date flags from the device's UNITS and HOUR (1 metric,
// 1 24-hour).
void SetProgramFlagsFromDevice(int units, int hour);

// A stored value and the range its place on the pages holds.
struct ValueRange {
    QString column;
    qint64 low, high;
};
// The first column whose stored value is not a whole number inside its range; "" when
// all fit. Null columns are passed over (they are packed as 0).
QString FirstOutOfRange(const db::Recordset& row, const std::vector<ValueRange>& ranges);

}  // namespace devicelink
