#include "exchange/export_files.h"

#include "common/texts.h"
#include "common/vb_runtime.h"
#include "exchange/dl7_writer.h"
#include "exchange/text_report.h"
#include "platform/db.h"
#include "platform/durable_file.h"
#include "platform/folders.h"

#include <QDir>
#include <QFileInfo>

namespace exchange {

namespace {

// The export folder's path, without making the folder: it is asked for every file of
// an export, and the export makes its folder once, before the first.
QString ExportFolderName(ExportFormat format) {
    return platform::ProgramDir() + QStringLiteral("/Export") +
           (format == ExportFormat::Text ? QStringLiteral("/TXT") : QStringLiteral("/ZXU"));
}

}  // namespace

QString ExportFolderPath(ExportFormat format) {
    platform::ProgramSubDir(QStringLiteral("Export"));
    return ExportFolderName(format);
}

bool MakeExportFolder(ExportFormat format) {
    const QString path = ExportFolderPath(format);
    return QDir().mkpath(path) && QFileInfo(path).isDir();
}

QString SafeNamePart(const QString& name) {
    static const QString kRefused = QStringLiteral("\\/:*?\"<>|");
    QString out;
    out.reserve(name.size());
    for (qsizetype i = 0; i < name.size(); ++i) {
        const QChar c = name[i];
        const bool control = c.unicode() < 0x20 || c.unicode() == 0x7F || c.category() == QChar::Other_Control;
        if (control || kRefused.contains(c)) {
            out += u'_';
        } else if (c == u'.' && ((i + 1 < name.size() && name[i + 1] == u'.') || (i > 0 && name[i - 1] == u'.'))) {
            out += u'_';
        } else {
            out += c;
        }
    }
    return out;
}

QString ExportFileName(ExportFormat format, const QString& owner, qint64 ltd, int k, const QString& model,
                       const QString& serial) {
    QString name = SafeNamePart(owner) + u'_' + QString::number(ltd);
    if (k > 0) name += u'_' + QString::number(k);
    name += u'.' + SafeNamePart(model) + u'.' + SafeNamePart(serial) +
            (format == ExportFormat::Text ? QStringLiteral(".TXT") : QStringLiteral(".ZXU"));
    return ExportFolderName(format) + u'/' + name;
}

ExportOutcome ExportOneDive(db::Database& log, ExportFormat format, qint64 diveId, const QString& path,
                            const QString& delimiter, const QDateTime& now, ExportDiveValues& dive,
                            platform::DurableBatch* batch) {
    ExportOutcome outcome;
    ExportLines lines;
    try {
        if (format == ExportFormat::Text) {
            ExportDiveDetails(log, diveId, delimiter, dive, lines);
        } else {
            ExportDL7Level1(log, diveId, now, dive, lines);
        }
    } catch (const Runtime::ValueError& e) {
        outcome.reasonText = 5701;
        outcome.detail = QString::fromUtf8(e.what());
        return outcome;
    } catch (const db::DbError& e) {
        outcome.reasonText = 5701;
        outcome.detail = QString::fromUtf8(e.what());
        return outcome;
    }
    // The file must land in the export folder itself, whatever the names held.
    if (QFileInfo(path).absolutePath() != QFileInfo(ExportFolderName(format)).absoluteFilePath()) {
        outcome.reasonText = 5702;
        return outcome;
    }
    const QByteArray bytes = format == ExportFormat::Text ? lines.Bytes() : lines.AsciiBytes();
    const platform::FileResult r = platform::ReplaceFileWith(path, bytes, QFileDevice::ReadOwner |
                                                                               QFileDevice::WriteOwner |
                                                                               QFileDevice::ReadGroup |
                                                                               QFileDevice::ReadOther,
                                                         platform::WhenTargetExists::Replace, batch);
    if (!r.ok()) {
        outcome.reasonText = 5702;
        outcome.detail = Global_Functions::FileFailureText(r);
        return outcome;
    }
    outcome.written = true;
    return outcome;
}

}  // namespace exchange
