// Builds the shipped new-log template, model template and sample log from the text
// sources and the log schema:
//   tydra_templates <sources folder> <secrets.ini> <Dlg.tpl> <DC.tpl> <sample log>
// Each file is a database protected by its password and enciphered with the file
// cipher under the shipped key text, as the program stores it: the new-log template
// and the sample log in the current log format (DBPassword), the model template with
// the older password (OldDBPassword). Any problem fails the build with the problems
// listed; a file is replaced only once it has been built whole.
#include "common/file_cipher.h"
#include "log_content.h"
#include "platform/db.h"
#include "text_sources.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QSettings>
#include <QTemporaryDir>
#include <cstdio>
#include <functional>
#include <stdexcept>

namespace {

struct Output {
    QString target;
    QString password;
    std::function<void(db::Database&, const templates::Sources&)> fill;
};

int Failed(const QString& what) {
    std::fprintf(stderr, "tydra_templates: %s\n", qPrintable(what));
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 6) {
        std::fprintf(stderr, "usage: tydra_templates <sources folder> <secrets.ini> <Dlg.tpl> <DC.tpl> <sample log>\n");
        return 2;
    }

    // The shipped defaults of the key and password settings, read as the program
    // reads them.
    const QSettings secrets(args[2], QSettings::IniFormat);
    const QString key = secrets.value("Secrets/FileKeyText").toString();
    const QString oldPassword = secrets.value("Secrets/OldDBPassword").toString();
    const QString password = secrets.value("Secrets/DBPassword").toString();
    if (key.isEmpty() || oldPassword.isEmpty() || password.isEmpty())
        return Failed(args[2] + " lacks a [Secrets] FileKeyText, OldDBPassword or DBPassword");

    QStringList errors;
    const templates::Sources sources = templates::ReadSources(args[1], errors);
    if (!errors.isEmpty()) {
        std::fprintf(stderr, "tydra_templates: the template sources have %d problem(s):\n", int(errors.size()));
        for (const QString& e : errors) std::fprintf(stderr, "  %s\n", qPrintable(e));
        return 1;
    }

    const Output outputs[] = {{args[3], password, templates::FillNewLog},
                              {args[4], oldPassword, templates::FillModelTemplate},
                              {args[5], password, templates::FillSampleLog}};
    QTemporaryDir scratch;
    if (!scratch.isValid()) return Failed("no temporary folder");

    QStringList built;
    int n = 0;
    for (const Output& o : outputs) {
        const QString connect = ";PWD=" + o.password;
        const QString plain = scratch.filePath(QStringLiteral("%1.db").arg(n));
        const QString compact = scratch.filePath(QStringLiteral("%1.compact").arg(n++));
        try {
            auto d = db::Database::Create(plain, connect);
            o.fill(*d, sources);
            d->CompactTo(compact, connect);
            d->Close();
        } catch (const db::DbError& e) {
            return Failed("cannot build " + o.target + ": " + e.message());
        } catch (const std::runtime_error& e) {
            return Failed(QString::fromStdString(e.what()));
        }
        built << compact;
    }
    for (int i = 0; i < built.size(); ++i) {
        const QString& target = outputs[i].target;
        QDir().mkpath(QFileInfo(target).absolutePath());
        try {
            Global_Functions::CipherFile(built[i], target, key);
        } catch (const Global_Functions::CipherError& e) {
            return Failed("cannot write " + target + ": " + QString::fromStdString(e.what()));
        }
        std::printf("tydra_templates: %s\n", qPrintable(target));
    }
    return 0;
}
