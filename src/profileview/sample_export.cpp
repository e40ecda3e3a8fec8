/*
 * Turns a table of finished texts into CSV, HTML or XML and saves it through QSaveFile. Each
 * writer opens the target first, builds the whole document in memory and passes the bytes to
 * Commit, the one place that writes to the file. Until the commit succeeds, a file already at the
 * path keeps its content.
 */
#include "profileview/sample_export.h"

#include <QSaveFile>
#include <QXmlStreamWriter>

namespace profileview {

namespace {

// The order of the two tests matters: after a short write commit is not called, so a partial
// document cannot replace the old file.
bool Commit(QSaveFile& file, const QByteArray& bytes, QString* error) {
    if (file.write(bytes) != bytes.size() || !file.commit()) {
        if (error) *error = file.errorString();
        file.cancelWriting();
        return false;
    }
    return true;
}

bool Open(QSaveFile& file, QString* error) {
    if (file.open(QIODevice::WriteOnly)) return true;
    if (error) *error = file.errorString();
    return false;
}

}  // namespace

QString CsvField(const QString& text) {
    static const QString kSpecial = QStringLiteral(",\"\r\n");
    bool quote = false;
    for (QChar c : text)
        if (kSpecial.contains(c)) quote = true;
    if (!quote) return text;
    QString out = text;
    // Inner quotes are doubled before the outer pair is added, or the outer pair would be doubled
    // too: a"b becomes "a""b".
    out.replace(u'"', QStringLiteral("\"\""));
    return u'"' + out + u'"';
}

bool WriteSampleCsv(const QString& path, const SampleTable& table, QString* error) {
    QSaveFile file(path);
    if (!Open(file, error)) return false;
    QString text;
    auto line = [&text](const QStringList& fields) {
        QStringList quoted;
        // Fields are quoted one by one before the join, so a comma inside a text stays distinct
        // from a separator.
        for (const QString& f : fields) quoted << CsvField(f);
        text += quoted.join(u',') + QStringLiteral("\r\n");
    };
    line(table.headers);
    for (const QStringList& row : table.rows) line(row);
    return Commit(file, text.toUtf8(), error);
}

bool WriteSampleHtml(const QString& path, const QString& title, const SampleTable& table, QString* error) {
    QSaveFile file(path);
    if (!Open(file, error)) return false;
    QString html;
    // The charset declared here has to match the toUtf8 call that produces the bytes.
    html += QStringLiteral("<!DOCTYPE html>\n<html>\n<head>\n<meta charset=\"utf-8\">\n<title>");
    html += title.toHtmlEscaped() + QStringLiteral("</title>\n</head>\n<body>\n<h1>");
    html += title.toHtmlEscaped() + QStringLiteral("</h1>\n<table border=\"1\">\n<tr>");
    for (const QString& h : table.headers) html += QStringLiteral("<th>") + h.toHtmlEscaped() + QStringLiteral("</th>");
    html += QStringLiteral("</tr>\n");
    for (const QStringList& row : table.rows) {
        html += QStringLiteral("<tr>");
        for (const QString& cell : row) html += QStringLiteral("<td>") + cell.toHtmlEscaped() + QStringLiteral("</td>");
        html += QStringLiteral("</tr>\n");
    }
    html += QStringLiteral("</table>\n</body>\n</html>\n");
    return Commit(file, html.toUtf8(), error);
}

bool WriteSampleXml(const QString& path, const QString& title, const SampleTable& table, QString* error) {
    QSaveFile file(path);
    if (!Open(file, error)) return false;
    // The XML goes to memory rather than straight to the file, so hasError can be checked before a
    // byte is written.
    QByteArray bytes;
    QXmlStreamWriter xml(&bytes);
    xml.setAutoFormatting(true);
    xml.writeStartDocument();
    xml.writeStartElement(QStringLiteral("ProfileSamples"));
    xml.writeAttribute(QStringLiteral("title"), title);
    xml.writeStartElement(QStringLiteral("Columns"));
    for (int c = 0; c < table.headers.size(); ++c) {
        xml.writeStartElement(QStringLiteral("Column"));
        xml.writeAttribute(QStringLiteral("index"), QString::number(c + 1));
        xml.writeCharacters(table.headers[c]);
        xml.writeEndElement();
    }
    xml.writeEndElement();
    xml.writeStartElement(QStringLiteral("Rows"));
    for (const QStringList& row : table.rows) {
        xml.writeStartElement(QStringLiteral("Row"));
        for (int c = 0; c < row.size(); ++c) {
            xml.writeStartElement(QStringLiteral("Cell"));
            // Counted from 1 like the index attribute of Column, so a Cell with column 3 belongs
            // to the Column with index 3.
            xml.writeAttribute(QStringLiteral("column"), QString::number(c + 1));
            xml.writeCharacters(row[c]);
            xml.writeEndElement();
        }
        xml.writeEndElement();
    }
    xml.writeEndElement();
    xml.writeEndElement();
    xml.writeEndDocument();
    if (xml.hasError()) {
        // The failure lies in the XML writer, so the file's own error string would not describe
        // it.
        if (error) *error = QStringLiteral("XML");
        file.cancelWriting();
        return false;
    }
    return Commit(file, bytes, error);
}

}  // namespace profileview
