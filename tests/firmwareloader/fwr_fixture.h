/*
 * Builds a firmware file in memory from a few settings, so a test can spoil one field and keep the
 * rest consistent. The code records are generated first because the header carries their sums; the
 * header is then filled, partly masked and put in front.
 */
#pragma once
// Hand-made firmware files, laid out and masked byte by byte as the file format says.
#include <QByteArray>
#include <QString>

namespace kestrovatest {

struct FwrSpec {
    int modelId = 6877;
    QByteArray revision = "1B";
    int memoryBlocks = 512;
    QByteArray name = "TQ03";
    QByteArray codes = "QVNXTQ03";
    int n1 = 3, n2 = 0;
    int layout = 1;             // 1 first only, 2 second only, 3 both
    int build = 7;
    QByteArray lowest = "1A";
    int buildReadable = 0;
    int sumDelta1 = 0, sumDelta2 = 0;   // added to the stored end checks
};

inline QByteArray MakeFwr(const FwrSpec& s) {
    QByteArray h(131, '\0');
    const char mask[8] = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, char(0x88)};
    for (int i = 0; i < 8; ++i) h[8 + i] = mask[i];
    auto word = [&](QByteArray& r, int at, int v) {
        r[at] = char((v >> 8) & 0xFF);
        r[at + 1] = char(v & 0xFF);
    };
    QByteArray records;
    unsigned sum1 = 0, sum2 = 0;
    // Record r gets address base + 8r and masks its 128 bytes with its own last byte, m. The check
    // sums those m values, not the code: r = 1 and base 0x100 add 0x4D.
    auto code = [&](int count, int base, unsigned& sum) {
        for (int r = 0; r < count; ++r) {
            QByteArray rec(131, '\0');
            word(rec, 0, base + r * 8);
            const quint8 m = quint8(0x40 + r * 13 + base);
            for (int c = 0; c < 128; ++c) rec[2 + c] = char(quint8((c + r + base) & 0xFF) ^ m);
            rec[130] = char(m);
            sum += m;
            records += rec;
        }
    };
    const bool first = s.layout != 2, second = s.layout != 1;
    if (first) code(s.n1, 0x100, sum1);
    if (s.layout == 3) records += QByteArray(131, char(0xEE));   // the separator record
    if (second) code(s.n2, 0x2000, sum2);
    word(h, 0, s.modelId);
    h[2] = s.revision[0];
    h[3] = s.revision[1];
    word(h, 4, int((sum1 + s.sumDelta1) & 0xFFFF));
    word(h, 6, s.memoryBlocks);
    // Masks bytes 0 to 7 only, so their fields must be written before this loop.
    for (int i = 0; i < 8; ++i) h[i] = char(quint8(h[i]) ^ quint8(h[i + 8]));
    word(h, 16, s.n1);
    word(h, 18, int((sum2 + s.sumDelta2) & 0xFFFF));
    word(h, 20, s.n2);
    word(h, 22, 0x1234);
    h[24] = char(s.build);
    h[25] = s.lowest[0];
    h[26] = s.lowest[1];
    h[27] = char(s.buildReadable);
    const int sel = s.layout == 1 ? s.n1 : s.layout == 2 ? s.n2 : 0x7FFF;
    word(h, 30, sel);
    int at = 32;
    // The mask restarts for each string and the closing zero stays plain; both strings with their
    // zeros must fit in 99 bytes.
    for (const QByteArray& str : {s.name, s.codes}) {
        for (int k = 0; k < str.size(); ++k) h[at++] = char(quint8(str[k]) ^ quint8(h[8 + k % 8]));
        h[at++] = 0;
    }
    return h + records;
}

}  // namespace kestrovatest
