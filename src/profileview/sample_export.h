#pragma once
// The sample table written out as a comma-separated file (RFC 4180: fields holding a
// comma, a quote or a line break are quoted, quotes doubled, lines ended by CR LF), an
// HTML page (every text escaped) or an XML document (written by an escaping writer).
// Each file is written whole through a temporary file beside it, so a failed export
// never leaves half a file behind.
#include <QList>
#include <QString>
#include <QStringList>

namespace profileview {

struct SampleTable {
    QStringList headers;       // one caption per column
    QList<QStringList> rows;   // one cell per column
};

// The field as RFC 4180 writes it.
QString CsvField(const QString& text);

// Write the table; false with the reason in error when the file could not be written.
bool WriteSampleCsv(const QString& path, const SampleTable& table, QString* error = nullptr);
bool WriteSampleHtml(const QString& path, const QString& title, const SampleTable& table, QString* error = nullptr);
bool WriteSampleXml(const QString& path, const QString& title, const SampleTable& table, QString* error = nullptr);

}  // namespace profileview
