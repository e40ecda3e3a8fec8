#pragma once
// Hand-made records for the converters of the models without tank transmitters, and
// a log that refuses its Nth write.
#include "mask_four_tank_fixture.h"

namespace ringtest {

// Makes the log refuse the Nth insert into DIVEDATA, DIVE_DC_SETTINGS or DIVEDETAILS
// after FailAt(n); FailAt(0) lets every write through.
class WriteCounter {
public:
    explicit WriteCounter(db::Database& log) : log_(log) {
        log_.Execute("CREATE TABLE WRITES (N INTEGER, FAILAT INTEGER)");
        log_.Execute("INSERT INTO WRITES VALUES (0, 0)");
        for (const char* table : {"DIVEDATA", "DIVE_DC_SETTINGS", "DIVEDETAILS"})
            log_.Execute(QStringLiteral("CREATE TRIGGER count_%1 BEFORE INSERT ON %1 BEGIN "
                                        "UPDATE WRITES SET N = N + 1; "
                                        "SELECT RAISE(ABORT, 'full') WHERE (SELECT N FROM WRITES) = "
                                        "(SELECT FAILAT FROM WRITES); END")
                             .arg(table));
    }
    void FailAt(int n) { log_.Execute("UPDATE WRITES SET N = 0, FAILAT = ?", {n}); }

private:
    db::Database& log_;
};

// An 8-byte sample record of models 6789, 6790 and 6870.
struct RundoSample {
    int depth = 0, fo2 = 0, tlbg = 0, o2bg = 0, temp = 60, vari = 0, nTime = 0, sDepth = 0;
    bool status1 = false, status2 = false;
    Bytes Record() const {
        return {0,
                (tlbg << 4) | (status1 ? 0x80 : 0),
                o2bg,
                temp & 0x7F,
                ((depth & 15) << 4) | fo2,
                ((depth >> 4) & 0x1F) | (vari << 5),
                nTime & 0xFF,
                ((nTime >> 8) & 15) | ((sDepth / 10) << 4) | (status2 ? 0x80 : 0)};
    }
};
inline Bytes RundoSwitch(int tank, int o2, int depth) {
    return {0xAA, tank, 0, 0, 0, o2, (depth & 15) << 4, (depth >> 4) & 0x1F};
}
// A 4-byte free-dive sample of models 6789, 6790 and 6870.
inline Bytes RundoFree(int depth, int fo2 = 0, int nTime = 0, int tlbg = 0, bool status = false) {
    return {((depth & 15) << 4) | fo2, (depth >> 4) & 0xFF, nTime & 0xFF,
            ((nTime >> 8) & 3) | (tlbg << 4) | (status ? 0x80 : 0)};
}

// An 8-byte sample record of model 6768.
struct SedwatchSample {
    int depth = 0, fo2 = 0, tlbg = 0, o2bg = 0, vari = 0, nTime = 0, sDepth = 0, temp = 60, vStatus = 0;
    Bytes Record() const {
        return {tlbg | (o2bg << 4),
                vari,
                ((depth & 15) << 4) | fo2,
                (depth >> 4) & 0x1F,
                nTime & 0xFF,
                ((nTime >> 8) & 15) | ((sDepth / 10) << 4),
                temp,
                vStatus};
    }
};
// A 4-byte free-dive sample of model 6768.
inline Bytes SedwatchFree(int depth, int fo2 = 0, int nTime = 0, int tlbg = 0) {
    return {((depth & 15) << 4) | fo2, (depth >> 4) & 0xFF, nTime & 0xFF, ((nTime >> 8) & 3) | (tlbg << 4)};
}

// A depth in whole feet and sixteenths as the end pages hold it: (feet × 16 + 16ths),
// low byte first.
inline std::pair<int, int> EndDepth(int feet, int sixteenths) {
    const int v = feet * 16 + sixteenths;
    return {v & 0xFF, (v >> 8) & 0xFF};
}

}  // namespace ringtest
