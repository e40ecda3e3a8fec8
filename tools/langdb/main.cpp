// Builds the shipped language database from the text sources:
//   tydra_langdb <sources folder> <secrets.ini> <output file>
// The file is protected with the database password of the shipped settings. Any
// problem in the sources fails the build with every problem listed, and so does a
// language that lacks a text English has: the program would show that text in
// English to a diver who chose another language.
#include "common/language_db.h"
#include "platform/db.h"

#include <QCoreApplication>
#include <QFile>
#include <QSettings>
#include <cstdio>

namespace {

// One problem per language that lacks numbers of the first (English) file, naming them all.
QStringList MissingTranslations(const QString& dir, const LanguageDb::Sources& src) {
    QStringList problems;
    if (src.languages.empty()) return problems;
    const LanguageDb::Language& english = src.languages.front();
    for (size_t i = 1; i < src.languages.size(); ++i) {
        const LanguageDb::Language& lang = src.languages[i];
        QStringList missing;
        for (auto it = english.texts.cbegin(); it != english.texts.cend(); ++it) {
            if (!lang.texts.contains(it.key())) missing << QString::number(it.key());
        }
        if (!missing.isEmpty()) {
            problems << QString("%1/%2.tsv lacks %3 text(s) that %4.tsv has: %5")
                            .arg(dir, lang.code)
                            .arg(missing.size())
                            .arg(english.code, missing.join(", "));
        }
    }
    return problems;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 4) {
        std::fprintf(stderr, "usage: tydra_langdb <sources folder> <secrets.ini> <output file>\n");
        return 2;
    }
    const QString sources = args[1], secrets = args[2], output = args[3];

    const QString password = QSettings(secrets, QSettings::IniFormat).value("Secrets/DBPassword").toString();
    if (password.isEmpty()) {
        std::fprintf(stderr, "tydra_langdb: %s gives no [Secrets] DBPassword\n", qPrintable(secrets));
        return 1;
    }

    QStringList errors;
    const LanguageDb::Sources src = LanguageDb::ReadSources(sources, errors);
    if (errors.isEmpty()) errors << MissingTranslations(sources, src);
    if (!errors.isEmpty()) {
        std::fprintf(stderr, "tydra_langdb: the language texts have %d problem(s):\n", int(errors.size()));
        for (const QString& e : errors) std::fprintf(stderr, "  %s\n", qPrintable(e));
        return 1;
    }

    // Written beside the target and moved over it, so a failed run leaves no half file.
    const QString partial = output + ".partial";
    QFile::remove(partial);
    try {
        LanguageDb::Write(partial, ";PWD=" + password, src);
    } catch (const db::DbError& e) {
        QFile::remove(partial);
        std::fprintf(stderr, "tydra_langdb: cannot write %s: %s\n", qPrintable(partial), qPrintable(e.message()));
        return 1;
    }
    QFile::remove(output);
    if (!QFile::rename(partial, output)) {
        std::fprintf(stderr, "tydra_langdb: cannot move %s to %s\n", qPrintable(partial), qPrintable(output));
        return 1;
    }
    int texts = 0;
    for (const auto& l : src.languages) texts += int(l.texts.size());
    std::printf("tydra_langdb: %s: %d languages, %d texts\n", qPrintable(output), int(src.languages.size()), texts);
    return 0;
}
