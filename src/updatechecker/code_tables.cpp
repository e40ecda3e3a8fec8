/*
 * Two constant tables are searched in both directions: from a number to its code or name, and from
 * a code back to its number. A row stores only its base number; the number of its name is that
 * plus 1000. The searches run from the top of a table and keep no state between calls. A miss
 * gives an empty string or 0, which callers have to test for.
 */
#include "updatechecker/code_tables.h"

#include "updatechecker/checker_settings.h"

namespace CheckerCodes {
namespace {

struct Row {
    int n;
    const char* code;
    const char* name;
};

// Names may repeat, as in rows 110 to 112, but codes must stay unique even when case is ignored,
// or the later row could not be found by its code.
constexpr Row kEditions[] = {
    {101, "Marvix101", "Tessivo"},
    {102, "Pendro101", "Vintrel Computer Interface"},
    {103, "Falwin101", "Brantoc Computer Interface"},
    {104, "Hemvik101", "Wyrrell Computer Interface"},
    {105, "Tydra101", "Quarvel Computer Interface"},
    {106, "Tovrel01", "Ristelle Computer Interface"},
    {107, "Tydra102", "Quarvel Computer Interface 2.x"},
    {108, "Kesmin101", "Olvask Computer Interface"},
    {109, "Jorvan101", "Yolvar DataLog"},
    {110, "Ulmaro101", "Cavanor Computer Interface"},
    {111, "Ulmaro102", "Cavanor Computer Interface"},
    {112, "Ulmaro103", "Cavanor Computer Interface"},
};

constexpr Row kFirmware[] = {
    {501, "LMTBX", "GARO3"},       {502, "LMTCB", "BRIX_2.0"},     {503, "LMTCD", "NEV"},
    {504, "LMTCG", "SPECTREL"},    {505, "LMTCN", "KAVO1"},        {506, "VNLDS", "RANO"},
    {507, "VNLBY", "SELKA_Q5"},    {508, "VNLCE", "FELKO"},        {509, "VNLCH", "GLAVIRO"},
    {510, "VNLCM", "J10"},         {511, "XJCP", "TELMIR_3"},      {512, "OLVKCO", "ZAF"},
    {513, "WYRCT", "SKORVANE"},    {514, "LMTCY", "RUNDO_2.0"},    {515, "LMTCZ", "RUNDO_3.0"},
    {516, "LMTDF", "NEV_2.0"},     {517, "LMTDD", "FENDRIX_2"},    {518, "YLVRDA", "VUX"},
    {519, "YLVRDB", "VUXAIR"},     {520, "CVNDJ", "TRENMOR_2G_AIR"}, {521, "CVNDK", "TRENMOR_2G"},
    {522, "LMTDL", "BRIX_3.0"},    {523, "LMTDG", "GARO_4.0"},     {524, "QVNDM", "TQ03"},
    {525, "LMTDP", "TEV"},         {526, "LMTDQ", "KAVO1"},        {527, "LMTDR", "GARO_4.0"},
    {528, "LMTDV", "BRIX_3.0"},    {529, "VNLDW", "K760AI"},       {530, "OLVKED", "TARVEN"},
    {531, "VNLDZ", "K760"},        {532, "VNLEA", "K760XT"},       {533, "VNLEJ", "J10_V3"},
    {534, "VNLEI", "J11"},         {535, "LMTEH", "FENDRIX_3"},
};

// The pointer leads into a constant table, so it stays valid after the return.
template <size_t N>
const Row* RowOf(const Row (&table)[N], int n) {
    for (const Row& r : table)
        if (r.n == n) return &r;
    return nullptr;
}

// 0 can mean "not found" because no row is numbered 0.
template <size_t N>
int Find(const Row (&table)[N], const QString& code) {
    const QString wanted = code.toUpper();
    for (const Row& r : table)
        if (QString::fromLatin1(r.code).toUpper() == wanted) return r.n;
    return 0;
}

}  // namespace

QString Text(int n) {
    const QString base = CheckerSettings::ServerBase();
    switch (n) {
        case 100: return base + QStringLiteral("/software/");
        case 500: return base + QStringLiteral("/firmware/");
        case 15000: return base + QStringLiteral("/download.php?f=");
        case 15001: return base + QStringLiteral("/download2.php?f=");
        default: break;
    }
    if (const Row* r = RowOf(kEditions, n)) return QString::fromLatin1(r->code);
    if (const Row* r = RowOf(kFirmware, n)) return QString::fromLatin1(r->code);
    // 1101 becomes 101 here and gives "Tessivo"; 1501 falls through to the next line and gives
    // "GARO3".
    if (const Row* r = RowOf(kEditions, n - 1000)) return QString::fromLatin1(r->name);
    if (const Row* r = RowOf(kFirmware, n - 1000)) return QString::fromLatin1(r->name);
    return {};
}

// A trailing "beta" is not cut off here; MatchProduct does that before it calls.
int FindEdition(const QString& code) { return Find(kEditions, code); }
int FindFirmware(const QString& code) { return Find(kFirmware, code); }

QString ToLanguage(int languageCode) {
    static const char* const kCodes[] = {"EN", "GE", "IT", "FR", "SP", "TU", "JA", "CH"};
    // Keeps the index below within 0 to 7: 7000 gives 2, "IT". The remainder test refuses 5500,
    // which the division would otherwise turn into "EN".
    if (languageCode < 5000 || languageCode > 12000 || languageCode % 1000 != 0) return {};
    return QString::fromLatin1(kCodes[(languageCode - 5000) / 1000]);
}

}  // namespace CheckerCodes
