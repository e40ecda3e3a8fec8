#include "updatechecker/update_list.h"

#include "common/vb_runtime.h"
#include "updatechecker/code_tables.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QUrlQuery>
#include <cmath>

namespace NimbrelModule {
namespace {

const QRegularExpression& VersionPattern() {
    static const QRegularExpression re(QStringLiteral("^[0-9A-Za-z]{1,10}(\\.[0-9A-Za-z]{1,10}){0,4}$"));
    return re;
}
const QRegularExpression& FolderPattern() {
    static const QRegularExpression re(QStringLiteral("^[0-9A-Za-z_-]{1,40}$"));
    return re;
}
const QRegularExpression& ShaPattern() {
    static const QRegularExpression re(QStringLiteral("^[0-9A-Fa-f]{64}$"));
    return re;
}

QString WithCrLf(QString s) {
    s.replace(QStringLiteral("\n"), QStringLiteral("\r\n"));
    return s;
}

}  // namespace

UpdateRecord JudgeUpdateList(const QByteArray& body) {
    UpdateRecord r;
    r.fields = QString::fromLatin1(body).split(u'|');
    // A list in UTF-16 or with a byte-order mark is in no form the checker reads.
    const bool encoded = body.startsWith("\xEF\xBB\xBF") || body.startsWith("\xFF\xFE") ||
                         body.startsWith("\xFE\xFF") || body.contains('\0');
    if (encoded) {
        r.verdict = ListVerdict::Refused;
        r.refusedText = 6880;
        return r;
    }
    if (r.fields.size() < 4) return r;
    r.verdict = ListVerdict::Refused;
    r.version = r.fields[0].trimmed();
    r.folder = r.fields[2].trimmed();
    if (!VersionPattern().match(r.version).hasMatch() || !FolderPattern().match(r.folder).hasMatch()) return r;
    // The checksum, in whichever field it stands; two different ones are no list.
    for (int i = 1; i < r.fields.size(); ++i) {
        if (i == 2) continue;
        const QString field = r.fields[i].trimmed();
        if (!ShaPattern().match(field).hasMatch()) continue;
        const QByteArray sum = QByteArray::fromHex(field.toLatin1());
        if (!r.sha256.isEmpty() && sum != r.sha256) {
            r.refusedText = 6879;
            return r;
        }
        if (r.sha256.isEmpty()) r.sha256Field = i;
        r.sha256 = sum;
    }
    const auto isSum = [&r](int i) {
        return !r.sha256.isEmpty() && ShaPattern().match(r.fields[i].trimmed()).hasMatch();
    };
    if (!isSum(1))
        for (QChar c : r.fields[1])
            if (c.unicode() >= 32 && c.unicode() != 127) r.date += c;
    if (r.date.size() > 64) r.date.truncate(64);
    if (r.fields.size() >= 5 && !isSum(4)) {
        const double kb = Runtime::Val(r.fields[4]);
        const double bytes = Runtime::RoundHalfEven(kb * 1024.0);
        if (!std::isfinite(bytes) || bytes < 0 || bytes > double(kMaxDownloadBytes)) return r;
        r.sizeGiven = true;
        r.expectedSize = qint64(bytes);
    }
    // The seventh field is the checksum's own: anything else there is refused.
    if (r.fields.size() >= 7 && !r.fields[6].trimmed().isEmpty() && !isSum(6)) {
        r.refusedText = 6879;
        return r;
    }
    r.verdict = ListVerdict::Usable;
    return r;
}

QUrl DownloadUrl(bool firmware, const QString& productCode, const UpdateRecord& record) {
    QUrl url(CheckerCodes::Text(firmware ? 15001 : 15000).section(u'?', 0, 0));
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("f"), u'/' + record.folder + u'/' + productCode + u'.' + record.version +
                                                (firmware ? QStringLiteral(".FWR") : QStringLiteral(".exe")));
    url.setQuery(query);
    return url;
}

QString TargetFileName(bool firmware, const QString& productName, const UpdateRecord& record) {
    if (firmware) return productName + u'.' + record.version + QStringLiteral(".FWR");
    return QString(productName).replace(u' ', u'_') + u'_' + record.version + QStringLiteral("_Setup.exe");
}

QString NotesFileName(const QString& productName, const UpdateRecord& record) {
    return productName + u'.' + record.version + QStringLiteral(".Release.txt");
}

QString PathInside(const QString& folder, const QString& name) {
    if (name.isEmpty() || name.contains(u'/') || name == QLatin1String(".") || name == QLatin1String(".."))
        return {};
    const QString base = QDir(folder).absolutePath();
    const QString path = QDir(base).filePath(name);
    return QFileInfo(path).absolutePath() == base ? path : QString();
}

QString NotesText(bool firmware, const UpdateRecord& record) {
    // A checksum is never notes.
    const auto field = [&](int i) {
        if (i >= record.fields.size()) return QString();
        if (!record.sha256.isEmpty() && ShaPattern().match(record.fields[i].trimmed()).hasMatch()) return QString();
        return record.fields[i];
    };
    if (firmware) return WithCrLf(field(4));
    return WithCrLf(field(3)) + WithCrLf(field(5));
}

QString MyStrConv(const QByteArray& body) {
    QString text;
    text.reserve(body.size());
    for (char b : body) {
        if (b == '\r' || b == '\n')
            text += QStringLiteral("\r\n");
        else
            text += QChar(uchar(b));
    }
    return text;
}

QString AgreementText(const QByteArray& body) {
    return MyStrConv(body).replace(QStringLiteral("\r\n\r\n"), QStringLiteral("\r\n"));
}

}  // namespace NimbrelModule
