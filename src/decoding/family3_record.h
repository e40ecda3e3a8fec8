#pragma once
// The pages of one family-3 dive record (models 6877 and 6868) and what they hold
// besides the profile: the opening pages (the settings in force during the dive), the
// tissue and gas pages, and the closing page. A record lies in the profile ring
// (page 164 to the model's ring end, then on from 164) from the logbook entry's
// FirstPage to its LastPage:
//   normal and gauge dives: opening, second opening, tissue, gas, samples..., closing
//   free dives:             opening, tissue, gas, samples..., closing
//
// Everything here only reads the memory image; no page outside the ring is ever read.
#include "devicelink/dive_list_family3.h"
#include "devicelink/memory_image.h"

#include <QString>
#include <QVariant>
#include <array>
#include <optional>
#include <stdexcept>
#include <vector>

namespace decoding {

// Messages of a refused record (title 280, style 16).
inline constexpr int kPagesNotReadText = 5401;      // pages never read, or blank
inline constexpr int kRecordOutsideRingText = 5402; // pages outside the profile ring, or too few
inline constexpr int kImpossibleValuesText = 5403;  // a time that does not exist

// A record that cannot be a dive, with the message that tells the diver why: pages
// outside the profile ring, a record too short to hold its fixed pages, pages that
// were never read, or values no dive can have.
class CorruptDive : public std::runtime_error {
public:
    CorruptDive(const std::string& what, int messageText) : std::runtime_error(what), messageText_(messageText) {}
    int MessageText() const { return messageText_; }

private:
    int messageText_;
};

// Column name and value, in the order they were set; setting a column again replaces
// its value in place.
class ColumnValues {
public:
    struct Item {
        QString name;
        QVariant value;
    };
    void Set(const QString& name, const QVariant& value);
    bool Has(const QString& name) const;
    QVariant Value(const QString& name) const;  // null when not set
    const std::vector<Item>& Items() const { return items_; }

private:
    std::vector<Item> items_;
};

using PageBytes = std::array<quint8, 16>;

// The pages of one record in the ring, checked against the image.
struct RecordPages {
    int opening = 0;
    std::optional<int> secondOpening;   // normal and gauge dives only
    int tissue = 0;
    int gas = 0;
    std::vector<int> samples;           // in the order the walk reads them
    int closing = 0;
};

// Page first + k in the profile ring of the image (wrapping past the ring end to 164).
int RingPage(const devicelink::MemoryImage& image, int first, int k);
// The 16 data bytes of a ring page; CorruptDive for a page outside the ring.
PageBytes ReadRingPage(const devicelink::MemoryImage& image, int page);
// The record's pages; CorruptDive when FirstPage or LastPage lies outside the ring or
// the record is too short for its fixed pages (five for a normal or gauge dive, four
// for a free dive), or when the pages were never read: while the profile ring has not
// wrapped, the memory read ends at the newest profile page of the pointer block, so a
// record reaching past that page holds nothing the device sent.
RecordPages LocateRecord(const devicelink::MemoryImage& image, const devicelink::DiveIndexEntry& entry);
// CorruptDive when every page of the record is blank: erased memory is no dive.
void CheckNotBlank(const devicelink::MemoryImage& image, const RecordPages& pages);

// What the non-profile pages say about the dive.
struct DiveRecord {
    bool freeDive = false;   // Mode 2
    bool gaugeDive = false;  // Mode 1
    // Refusal by the mode check: 436 (a normal or gauge record that is marked as a
    // free dive), 324 (a free dive whose record is not); 0 when the record fits.
    int refusalText = 0;

    ColumnValues dive;       // DIVEDATA columns of the opening, closing, tissue and gas pages
    ColumnValues settings;   // DIVE_DC_SETTINGS columns

    int sampleCode = 0;      // sample-interval code (16 for a free dive)
    int mDepth = 0;          // MDEPTH after the caps
    int temp = 0;            // TEMP of the closing page
    int bTime = 0;           // BTIME of the closing page, minutes
    int custData3 = 0;       // CUSTDATA3 of the closing page, 0 when not written
    // The dive's own duration as its closing page records it, in seconds.
    int RecordedSeconds() const { return 60 * bTime + custData3; }
    int startPressure = 0;   // gas page, tank 1
    int startTemp = 0;       // gas page byte 15
    int endPressure = 0;     // closing page (0 for a free dive)
    // TANK1ON to TANK3ON as written; a free dive writes none.
    std::array<std::optional<bool>, 3> tankOn{};
};

// Decodes the record's opening, second opening, closing, tissue and gas pages.
// modelId chooses the limit of MAXNIBG. CorruptDive when the surface interval of the
// gas page is no time (a decimal digit above 9, or minutes above 59).
DiveRecord DecodeDiveRecord(const devicelink::MemoryImage& image, const RecordPages& pages,
                            const devicelink::DiveIndexEntry& entry, int modelId);

// Sample interval in seconds of a sample-interval code: 0 = 2 s, 1 = 15 s, 2 = 30 s,
// 3 = 60 s, 16 = 1 s (free dives); any other code is taken as 60 s, the meaning the
// program shows for such a code on a dive that is not a free dive.
int SampleIntervalOf(int code);

// A tissue value: whole part + the fraction byte in 1/256, cut to two decimals.
double TissueValue(quint8 whole, quint8 fraction);

}  // namespace decoding
