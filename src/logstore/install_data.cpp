/*
 * Goes through the shipped templates and then the one sample log, handing each to Install, which
 * decides from the Replace mode whether a copy is needed. A failure is added to the returned list
 * and the walk goes on, so one bad file does not keep the others from being installed.
 */
#include "logstore/install_data.h"

#include "logstore/log_store.h"
#include "logstore/schema.h"
#include "platform/durable_file.h"
#include "platform/folders.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>


namespace logstore {
namespace {

enum class Replace { IfDifferent, Never };

// Copies source to target durably. True when the target
// holds the source's content afterwards (or, with Replace::Never, when a file of that
// name was there already).
bool Install(const QString& source, const QString& target, Replace mode) {
    if (QFileInfo::exists(target)) {
        if (mode == Replace::Never) return true;
        if (Global_Functions::FilesEqual(source, target, true)) return true;
    }
    // The mode is passed on to the copy too, since a file of that name can appear after the check
    // above.
    const bool placed =
        platform::ReplaceFileWithCopy(source, target, std::nullopt,
                                      mode == Replace::Never ? platform::WhenTargetExists::Keep
                                                             : platform::WhenTargetExists::Replace)
            .ok();
    return placed;
}

}  // namespace

QString SampleLogFileName() {
    // The version is part of the name, so a sample installed under another version does not count
    // as present and stays beside the new one.
    return QStringLiteral("Sample Diver ") + QString::fromLatin1(DBUpdate::kProgramVersion) + QStringLiteral(".dlg");
}

QStringList InstallShippedFiles() {
    QStringList failed;
    const QString shipped = platform::ShippedDataDir();

    const QDir templates(shipped + QStringLiteral("/Tpls"));
    // Lists plain files directly in the folder, without subfolders or hidden files. A missing
    // folder gives an empty list just as an empty one does, so both are reported below by the
    // folder's path.
    const QStringList names = templates.entryList(QDir::Files);
    if (names.isEmpty()) {
        failed << templates.path();
    } else {
        const QString target = platform::ProgramSubDir(QStringLiteral("Tpls"));
        for (const QString& name : names)
            if (!Install(templates.filePath(name), target + QLatin1Char('/') + name, Replace::IfDifferent))
                failed << templates.filePath(name);
    }

    const QString sample = shipped + QStringLiteral("/Logs/") + SampleLogFileName();
    if (!QFileInfo(sample).isFile()) {
        failed << sample;
    } else if (!Install(sample, platform::ProgramSubDir(QStringLiteral("Logs")) + QLatin1Char('/') + SampleLogFileName(),
                        Replace::Never)) {
        failed << sample;
    }
    return failed;
}

}  // namespace logstore
