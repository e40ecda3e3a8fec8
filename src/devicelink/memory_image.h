#pragma once
// The copy of the dive computer's memory: page by page, 17 bytes a page (16 data bytes
// and their sum mod 256), so byte k of device page p is image byte 17 * p + k. Its size
// and geometry follow the model. Every read of the image is bounds-checked: device
// pointers and page numbers that lie outside the image or their region never reach
// memory outside it.
#include <QByteArray>
#include <QString>
#include <QtGlobal>

namespace devicelink {

class Family3Link;

inline constexpr int kPageSize = 17;        // 16 data bytes and their sum
inline constexpr int kSettingsPages = 16;   // pages 0 to 15: settings and pointers
inline constexpr int kPointerPage = 4;
inline constexpr int kFirstLogPage = 36;    // the logbook ring: pages 36 to 163
inline constexpr int kLastLogPage = 163;
inline constexpr int kFirstRingPage = 164;  // the profile ring: 164 to RingEndPage

struct MemoryGeometry {
    int Pages = 4096;        // pages of the image
    int LastPage = 2047;     // last page read and archived
    int RingEndPage = 2047;  // last page of the profile ring
    int MaxDiveEntry = 63;   // last index of the dive table
};

// Pages by model ID: 2048, 8192 or (for any model not listed) 4096.
int InitialDataSize(int modelId);
// Pages and geometry of the model.
MemoryGeometry GeometryOf(int modelId);
// The connection instructions shown before a transfer (texts by number).
QString LoadInstructions(int modelId);

// The pointer block of page 4 (data bytes 4 to 11), nibble-packed.
struct PointerBlock {
    int LogStartPage = 0;
    int LogStartOffset = 0;   // 0 or 8 in a sound block
    int LogEndPage = 0;
    int LogEndOffset = 0;
    qint32 ProfileStartPage = 0;
    qint32 ProfileEndPage = 0;

    // Both logbook pointers lie on logbook pages (36 to 163) at an entry (offset 0 or 8).
    bool LogValid() const;
};

class MemoryImage {
public:
    // An image of the model's size, all zero (InitialDataSize).
    explicit MemoryImage(int modelId);

    int ModelId() const { return modelId_; }
    const MemoryGeometry& Geometry() const { return geometry_; }
    int Pages() const { return geometry_.Pages; }
    int LastPage() const { return geometry_.LastPage; }
    int RingEndPage() const { return geometry_.RingEndPage; }
    int MaxDiveEntry() const { return geometry_.MaxDiveEntry; }

    // Image bytes 0 .. Pages * 17 (the last one belongs to no page).
    const QByteArray& Bytes() const { return bytes_; }
    qsizetype Size() const { return bytes_.size(); }
    // Byte at an image offset; 0 for an offset outside the image.
    quint8 At(qsizetype offset) const;
    // The 17 bytes of page p; empty when p is not a page of the image.
    QByteArray Page(int page) const;
    bool HasPage(int page) const { return page >= 0 && page < geometry_.Pages; }
    // Pages of the profile ring, 164 to RingEndPage.
    bool IsRingPage(int page) const { return page >= kFirstRingPage && page <= geometry_.RingEndPage; }
    // Stores 17 bytes as page p; false (nothing written) when p is not a page of the
    // image or the bytes are not 17.
    bool StorePage(int page, const QByteArray& bytes17);

    // Zeroes image bytes 0 to 34816 (a 2048-page image whole; of a larger one only that
    // first part) and marks the image as not read.
    void ClearPackage();

    // The pointer block decoded (12-bit profile pointers while LastPage is 4095 or
    // less, 16-bit above).
    PointerBlock Pointers() const;
    // True when the device holds no dives: both logbook pointers on page 67 (LastPage
    // 2047) or 163 (any other LastPage).
    bool IsNewPDC() const;

    // Set by a memory read that read every page it had to (or found the device
    // empty); false after ClearPackage and after a read that gave up or was cancelled.
    // Only a read image may be listed, converted or archived.
    bool ReadComplete() const { return readComplete_; }
    void SetReadComplete(bool complete) { readComplete_ = complete; }

private:
    int modelId_;
    MemoryGeometry geometry_;
    QByteArray bytes_;
    bool readComplete_ = false;
};

// --- Family-3 memory reads ------------------------------------------------------------

enum class MemoryReadOutcome {
    Complete,   // every page read; caller: message DoneMessageText, settings saver, SaveData
    Empty,      // the device holds no dives; caller: message DoneMessageText only
    GaveUp,     // a page went unanswered or kept failing its sum: status 237 shown
    Cancelled,  // Cancelled was set: nothing shown
};

struct MemoryReadResult {
    MemoryReadOutcome Outcome = MemoryReadOutcome::GaveUp;
    // Message of a finished read (title 233, style 64): 591 for model 6877, else 588.
    int DoneMessageText = 588;
    bool ByBlocks = false;   // read with the 8-page block read
};

// Reads pages 0 to LastPage with the page read (the block read when LastPage is
// above 4095) into the image, with progress (status 238 at the start, 236 at the end).
// After page 4 the pointer block shortens the read: only page 4 itself on an empty
// device; up to the newest profile page when the profile pointers lie in the ring
// and have not wrapped. A page whose sum is wrong is asked for again; more than three
// failures in a row give up the read. Stops at the next pass once Cancelled is set.
MemoryReadResult ReadAllMemory(Family3Link& link, MemoryImage& image);
// The two readers that ReadAllMemory chooses between.
MemoryReadResult U_ReadAllEEPROM(Family3Link& link, MemoryImage& image);
MemoryReadResult U_1MB_ReadAllEEPROM(Family3Link& link, MemoryImage& image);

enum class SettingsReadOutcome {
    Read,       // pages 0 to 15 read: status 500; caller runs the settings saver
    Failed,     // a page unanswered, or Cancelled set: status 501; caller shows message
                // 501 (title 280, style 16) and closes the window
};
// Reads the settings pages 0 to 15 (status 499, progress against LastPage). Only a
// read of all sixteen pages counts, so a settings row is never written from pages
// that were not read.
SettingsReadOutcome U_ReadDCSettings(Family3Link& link, MemoryImage& image);

}  // namespace devicelink
