/*
 * Loads the tab-separated tables and the JSON object that the templates are filled from.
 * ReadSources calls ReadTsv or ReadJson for each file, and both append problems to one shared list
 * instead of throwing, so a single run reports the problems of several files. The result is fit
 * for use only if that list is still empty afterwards.
 */
#include "text_sources.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonParseError>

namespace templates {
namespace {

TsvTable ReadTsv(const QString& path, const QStringList& requiredColumns, QStringList& errors) {
    TsvTable t;
    t.file = path;
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly | QIODevice::Text)) {
        errors << path + ": cannot be read";
        return t;
    }
    const QStringList lines = QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'));
    for (int i = 0; i < lines.size(); ++i) {
        QString line = lines[i];
        if (line.endsWith(QLatin1Char('\r'))) line.chop(1);
        // Skipped lines still count in i, so the line numbers in messages match the file.
        if (line.trimmed().isEmpty() || line.startsWith(QLatin1Char('#'))) continue;
        const QStringList fields = line.split(QLatin1Char('\t'));
        // The first line that is neither blank nor a comment names the columns.
        if (t.header.isEmpty()) {
            t.header = fields;
            continue;
        }
        // A row of the wrong width is reported and left out, so the rows kept can be indexed by
        // header position.
        if (fields.size() != t.header.size()) {
            errors << QStringLiteral("%1:%2: %3 fields where the header has %4")
                          .arg(path)
                          .arg(i + 1)
                          .arg(fields.size())
                          .arg(t.header.size());
            continue;
        }
        t.rows.push_back(fields);
    }
    for (const QString& c : requiredColumns)
        if (!t.header.contains(c)) errors << path + ": no column " + c;
    if (t.rows.empty()) errors << path + ": no rows";
    return t;
}

QJsonObject ReadJson(const QString& path, QStringList& errors) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        errors << path + ": cannot be read";
        return {};
    }
    QJsonParseError e;
    const QJsonDocument doc = QJsonDocument::fromJson(f.readAll(), &e);
    // Valid JSON whose root is an array is refused too, since callers get an object.
    if (e.error != QJsonParseError::NoError || !doc.isObject()) {
        errors << QStringLiteral("%1: not a JSON object (%2 at offset %3)").arg(path, e.errorString()).arg(e.offset);
        return {};
    }
    return doc.object();
}

}  // namespace

// A file that fails leaves its member empty or partly filled, and reading goes on with the next.
Sources ReadSources(const QString& folder, QStringList& errors) {
    Sources s;
    s.countries = ReadTsv(folder + "/countries.tsv", {"COUNTRYNAME"}, errors);
    s.dcProperties = ReadTsv(folder + "/dc_properties.tsv",
                             {"MODELID", "MODELNAME", "MANUFACTURING", "MAXDEPTH", "MAXATRBG"}, errors);
    s.importedDc = ReadTsv(folder + "/imported_dc.tsv", {"MODELID", "MODELNAME", "MANUFACTURING", "DCRID"}, errors);
    s.factorySettings = ReadTsv(folder + "/factory_settings.tsv", {"COLUMN"}, errors);
    s.lists = ReadTsv(folder + "/lists.tsv", {"TABLE", "COLUMN", "VALUE"}, errors);
    s.sampleLog = ReadJson(folder + "/sample_log.json", errors);
    return s;
}

}  // namespace templates
