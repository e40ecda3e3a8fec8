#include "updatechecker/versions.h"

#include <QStringList>

namespace NimbrelModule {
namespace {

bool AllDigits(const QString& s) {
    if (s.isEmpty()) return false;
    for (QChar c : s)
        if (c < u'0' || c > u'9') return false;
    return true;
}

int ComparePart(QString a, QString b) {
    if (a.isEmpty()) a = QStringLiteral("0");
    if (b.isEmpty()) b = QStringLiteral("0");
    if (AllDigits(a) && AllDigits(b)) {
        // By value without a size limit: leading zeros off, then the longer is larger.
        while (a.size() > 1 && a.startsWith(u'0')) a.remove(0, 1);
        while (b.size() > 1 && b.startsWith(u'0')) b.remove(0, 1);
        if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
    }
    const int c = QString::compare(a, b, Qt::CaseSensitive);
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

}  // namespace

int CompareVersions(const QString& a, const QString& b) {
    const QStringList pa = a.trimmed().split(u'.');
    const QStringList pb = b.trimmed().split(u'.');
    const qsizetype n = std::max(pa.size(), pb.size());
    for (qsizetype i = 0; i < n; ++i) {
        const int c = ComparePart(i < pa.size() ? pa[i] : QString(), i < pb.size() ? pb[i] : QString());
        if (c != 0) return c;
    }
    return 0;
}

}  // namespace NimbrelModule
