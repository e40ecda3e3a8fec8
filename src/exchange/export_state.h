#pragma once
// What the export keeps while it writes: the lines of one file, held in memory until
// the file is written whole, and the working values of the dive being written. The
// writers fill one ExportLines each; the export dialog alone turns it into a file.
#include <QByteArray>
#include <QString>
#include <cstdint>

namespace exchange {

class ExportLines {
public:
    // The text, and the next write continues the same line.
    void Write(const QString& text) { text_ += text; }
    // Bytes of Latin-1 text, such as a block of lines made in one buffer.
    void Write(QLatin1StringView text) { text_ += text; }
    // The text, then CR LF.
    void WriteLine(const QString& text = {}) {
        text_ += text;
        text_ += QLatin1String("\r\n");
    }
    const QString& Text() const { return text_; }
    void Reserve(qsizetype chars) { text_.reserve(chars); }
    // The bytes of the file: the system's 8-bit encoding, no byte-order mark.
    QByteArray Bytes() const { return text_.toLocal8Bit(); }
    // The bytes of a file that holds ASCII only (DL7): one byte a character, a
    // character beyond Latin-1 as "?".
    QByteArray AsciiBytes() const { return text_.toLatin1(); }

private:
    QString text_;
};

// The working values of the dive being written. They belong to the export: the shared
// current-dive record is never written.
struct ExportDiveValues {
    std::uint8_t DiveUnitFlag = 1;   // 1 imperial, anything else metric
    bool DiveIsGauge = false;
    bool DiveIsFree = false;
    bool DiveIsNormal = true;
    bool DiveTank1On = false;
    bool DiveTank2On = false;
    bool DiveTank3On = false;
    bool DiveTank4On = false;
    bool DiveRecvOn = false;
    int AscentRateScale = 0;         // 5 gives the six-band ascent-rate texts
};

// The running program's sequence number of DL7 files: 0 at start, 1 to 99 after.
inline int DL7ExportSeqNo = 0;

}  // namespace exchange
