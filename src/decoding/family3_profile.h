#pragma once
// The profile of a family-3 dive: the walk over its sample pages that turns sample
// records, tank-switch records (first byte 0xAA) and gap records (0xBB) into
// DIVEDETAILS rows, and the dive summary made from the walk's running totals.
//
// Both are plain computations over the record's pages: nothing here touches the log.
#include "decoding/family3_record.h"

#include <array>
#include <optional>
#include <vector>

namespace decoding {

// One DIVEDETAILS row (feet, psi, degrees F, seconds). Columns a row kind does not set
// stay null: OLDEPSI on sample rows, ATRM and VSTATUS on switch rows.
struct DetailRow {
    int ordNo = 0;
    int bTime = 0;
    int depth = 0;
    int fo2 = 0;
    int nTime = 0;
    int sDepth = 0;
    std::optional<int> atrm;
    int tlbg = 0;
    int o2bg = 0;
    std::optional<int> vStatus;
    int newSpsi = 0;
    std::optional<int> oldEpsi;
    int tankNo = 0;
    bool switched = false;
    bool lostLink = false;
    int vari = 0;
    int temp = 0;
    // False for a row that records no sample (a tank record of the mask-mounted model):
    // FO2, NTIME, SDEPTH, TLBG, O2BG and VARI then stay null.
    bool sampleValues = true;
    // Columns a kind of row leaves to the table's default although the fields above
    // hold a value (the sample rows of the models without transmitters).
    enum Unset : unsigned { kUnsetTankNo = 1, kUnsetNewSpsi = 2, kUnsetLostLink = 4, kUnsetFo2 = 8 };
    unsigned unset = 0;
};

// The rows of the walk and the running totals it leaves.
struct ProfileResult {
    std::vector<DetailRow> rows;
    int sampleInterval = 0;
    int elapsedSeconds = 0;       // BTIME of the last row
    int rowCount = 0;             // highest ORDNO counter reached (event rows and gaps count)
    int keptSamples = 0;          // sample rows kept, the ones summed into depthSum
    double depthSum = 0;
    std::array<int, 3> tankTime{};        // seconds on tanks 1 to 3
    std::array<int, 3> tankDepthSum{};
    std::array<int, 3> tankSamples{};
    int currentTank = 1;
    int lastNewPressure = 0;              // NEWSPSI of the last switch (the start pressure without one)
    std::array<int, 3> startPsi{};        // first pressure seen on each tank
    std::array<int, 3> endPsi{};          // left by the switches away from each tank
    bool violation = false;               // a free-dive sample reached TLBG 8
    int fillerRows = 0;                   // rows that fill pauses
    int fillerSeconds = 0;                // time those rows cover
};

// Walks the sample pages of the record. modelId chooses the byte of a switch record
// that carries the new gas (byte 6 for model 6876, byte 5 for the others). CorruptDive
// for a pause record that holds no time; the filler rows of a pause end where the
// dive's recorded duration ends.
ProfileResult WalkProfile(const devicelink::MemoryImage& image, const RecordPages& pages, const DiveRecord& record,
                          int modelId);

// The DIVEDATA columns of the summary: average depths, time per tank, start and end
// pressures of the tanks, and the bottom time and violation mark where the samples
// show more than the closing page.
ColumnValues Summarize(const DiveRecord& record, const ProfileResult& profile, int modelId);

}  // namespace decoding
