/*
 * Answers which known model a code names and what its row says, and decides whether a woken device
 * fits the firmware file. Rows are counted from 1, so 0 can stand for "not found"; the text lookup
 * turns it into an empty text and the lookups built on that into 0. IdentifyModel first tidies the
 * identity, then searches the table with the file's code and copies the values of the row found.
 */
#include "firmwareloader/model_table.h"

#include <QStringList>

namespace firmwareloader {

const std::vector<UpdaterModel>& UpdaterModels() {
    // Order counts, because the search stops at the first hit: KAVO1 stands in rows 2 and 17 and
    // finds row 2.
    static const std::vector<UpdaterModel> rows = {
        {"TELMIR R3|TELMIR|512|6780|3A", 0x100, 0x33},
        {"LMWATCH|KAVO1|1024|6778|1A", 0x100, 0x33},
        {"OLVASK|ZAF|512|6779|1B", 0x100, 0x33},
        {"2M BRIX|BRIX 2.0|512|6766|3G", 0x100, 0x33},
        {"RANO1|RANO|512|6883|2A", 0x100, 0x33},
        {"HALVERN2|HALVERN (Metal Button)|6783|1A", 0x100, 0x33},
        {"SKORVAN2|SKORVANE (White)|6784|1A", 0x100, 0x33},
        {"LMTRUN20|RUNDO 2.0|512|6789|1A", 0x100, 0x33},
        {"LMTRUN30|RUNDO 3.0|512|6790|1A", 0x100, 0x33},
        {"LMTNEV20|NEV 2.0|512|6870|1A", 0x10, 0x33},
        {"LMTBRIX3|BRIX 3.0|1024|6876|1A", 0x100, 0x33},
        {"LUMATGR4|GARO4|1024|6871|1A", 0x100, 0x33},
        {"FREEWVNL|J10|512|6777|2A", 0x100, 0x1},
        {"QVNXTQ03|TQ03|512|6877|1A", 0x10, 0x33},
        {"VINTRAIR|K760AI|1024|6887|1A", 0x100, 0x33},
        {"TEVWATCH|TEV|1024|6880|1A", 0x100, 0x33},
        {"KA1WATCH|KAVO1|1024|6881|2A", 0x100, 0x33},
        {"BRIX31|BRIX 3.0|1024|6886|2A", 0x100, 0x33},
        {"LUMAGR41|GARO4|1024|6882|2A", 0x100, 0x33},
        {"OLTARVEN|TARVEN|512|6894|1A", 0x10, 0x33},
        {"YLVRVUX|VUX|512|6865|1A", 0x100, 0x33},
        {"YOVUXAIR|VUX AIR|512|6866|1A", 0x10, 0x33},
        {"VINTK760|K760|512|6890|1A", 0x10, 0x33},
        {"VNK760XT|K760XT|512|6891|1A", 0x10, 0x33},
        {"FENDRIX2|FENDRIX 2|512|6868|3A", 0x100, 0x33},
        {"FENDRIX3|FENDRIX3|512|6972|1A", 0x10, 0x33},
        {"VINTRJ11|J11|1024|6973|1A", 0x10, 0x1},
        {"VINTRJ10|J10|512|6974|3A", 0x100, 0x1},
    };
    return rows;
}

QString UpdaterModelText(int i) {
    const auto& rows = UpdaterModels();
    if (i < 1 || i > int(rows.size())) return {};
    return QString::fromLatin1(rows[size_t(i - 1)].text);
}

int FindModelRow(const QString& code) {
    // Any text contains the empty string, so without this test an empty code would find row 1.
    if (code.isEmpty()) return 0;
    const int n = int(UpdaterModels().size());
    for (int i = 1; i <= n; ++i)
        if (UpdaterModelText(i).contains(code, Qt::CaseInsensitive)) return i;
    return 0;
}

int ModelIdOfRow(int i) {
    // The field count tells the two row shapes apart: TELMIR R3 has five fields with its ID 6780
    // at index 3, HALVERN2 has four with its ID 6783 at index 2.
    const QStringList f = UpdaterModelText(i).split(u'|');
    if (f.size() == 5) return f[3].toInt();
    if (f.size() == 4) return f[2].toInt();
    return 0;
}

int MemoryOfRow(int i) {
    const QStringList f = UpdaterModelText(i).split(u'|');
    return f.size() == 5 ? f[2].toInt() : 0;
}

bool IdentifyModel(QString& identity, const QString& modelCodes, Identification& id) {
    // One pass from left to right: each pair of blanks becomes one blank.
    QString folded;
    folded.reserve(identity.size());
    for (qsizetype i = 0; i < identity.size(); ++i) {
        // The blank written here is not looked at again, so three blanks leave two, and the split
        // below then gives an empty token that counts.
        if (identity[i] == u' ' && i + 1 < identity.size() && identity[i + 1] == u' ') {
            folded += u' ';
            ++i;
        } else {
            folded += identity[i];
        }
    }
    identity = folded;

    const QStringList tokens = identity.split(u' ');
    if (tokens.size() < 3) return false;
    if (modelCodes.isEmpty() || !identity.contains(modelCodes, Qt::CaseInsensitive)) return false;
    const int row = FindModelRow(modelCodes);
    if (row == 0) return false;
    const UpdaterModel& m = UpdaterModels()[size_t(row - 1)];
    id.profileFirstPage = m.profileFirstPage;
    id.profileEndMargin = m.profileEndMargin;
    // The revision is the end of the token before the last one.
    if (tokens.size() == 3) id.deviceRevision = tokens[1].right(2);
    else if (tokens.size() == 4) id.deviceRevision = tokens[2].right(2);
    return true;
}

}  // namespace firmwareloader
