#pragma once
// An independent reader of DL7 Level 1 files as the tests need one: it checks the
// bytes (no byte-order mark, ASCII, every line ended by CR LF and no stray CR or LF),
// the segments and their order, the number of fields of each line, the declared unit
// set and the number syntax, and hands back the fields of each line. It shares no
// code with the program's writer or importer.
#include <QByteArray>
#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <vector>

namespace dl7check {

struct Sample {
    QStringList fields;   // split at "|", field 0 empty
    bool isShort() const { return fields.size() <= 5; }   // the start line or the first surface sample
};

struct File {
    QStringList fsh, zrh, zdh, zdt;
    QString zar;
    std::vector<Sample> samples;
    bool metric = false;
    QStringList problems;   // empty when the file passed every check
    bool ok() const { return problems.isEmpty(); }
};

inline bool IsNumber(const QString& s) {
    static const QRegularExpression number(QStringLiteral("^-?([0-9]+|[0-9]*\\.[0-9]+)$"));
    return number.match(s).hasMatch();
}

inline File Read(const QByteArray& bytes) {
    File f;
    auto problem = [&f](const QString& p) { f.problems << p; };
    if (bytes.startsWith("\xEF\xBB\xBF")) problem(QStringLiteral("byte-order mark"));
    for (char c : bytes)
        if (static_cast<unsigned char>(c) > 0x7E) {
            problem(QStringLiteral("a byte beyond ASCII"));
            break;
        }
    if (!bytes.endsWith("\r\n")) problem(QStringLiteral("the last line lacks CR LF"));
    QList<QByteArray> raw = bytes.split('\n');
    if (!raw.isEmpty() && raw.last().isEmpty()) raw.removeLast();
    QStringList lines;
    for (const QByteArray& r : raw) {
        if (!r.endsWith('\r')) problem(QStringLiteral("a line ended by LF alone: ") + QString::fromLatin1(r));
        const QByteArray body = r.endsWith('\r') ? r.left(r.size() - 1) : r;
        if (body.contains('\r')) problem(QStringLiteral("a lone CR inside a line"));
        lines << QString::fromLatin1(body);
    }

    // Segment order: FSH, ZRH, ZAR, ZDH, ZDP{, samples, ZDP}, ZDT.
    const QStringList order = {"FSH", "ZRH", "ZAR", "ZDH", "ZDP{"};
    if (lines.size() < 7) {
        problem(QStringLiteral("too few lines"));
        return f;
    }
    for (int i = 0; i < order.size(); ++i) {
        const QString head = lines[i].section(u'|', 0, 0);
        const bool match = order[i] == u"ZAR" ? lines[i].startsWith(QStringLiteral("ZAR{")) && !lines[i].contains(u'|')
                                              : head == order[i];
        if (!match) problem(QStringLiteral("line %1 is not %2: %3").arg(i + 1).arg(order[i], lines[i]));
    }
    if (lines[4] != u"ZDP{") problem(QStringLiteral("ZDP{ carries fields"));
    if (lines[lines.size() - 2] != u"ZDP}") problem(QStringLiteral("the sample block is not closed by ZDP}"));
    f.fsh = lines[0].split(u'|');
    f.zrh = lines[1].split(u'|');
    f.zar = lines[2];
    f.zdh = lines[3].split(u'|');
    f.zdt = lines.last().split(u'|');
    if (f.zdt[0] != u"ZDT") problem(QStringLiteral("the last line is not ZDT"));

    // FSH: 0..5, field 5 empty.
    if (f.fsh.size() != 6 || f.fsh[1] != u"^~<>{}" || f.fsh[3] != u"ZXU" || !f.fsh[5].isEmpty() ||
        !QRegularExpression(QStringLiteral("^[0-9]{14}$")).match(f.fsh[4]).hasMatch())
        problem(QStringLiteral("FSH: ") + lines[0]);
    // ZRH: 0..9, one of the two unit sets.
    // The device: five characters for the program's own models, else the name a DL7
    // file gave the device (or none), in printable ASCII.
    bool printable = true;
    if (f.zrh.size() > 2)
        for (QChar c : f.zrh[2]) printable = printable && c.unicode() >= 0x20 && c.unicode() < 0x7F;
    if (f.zrh.size() != 10 || f.zrh[1] != u"^~<>{}" || !(f.zrh[2].size() == 5 || printable) || !f.zrh[9].isEmpty()) {
        problem(QStringLiteral("ZRH: ") + lines[1]);
    } else {
        const QStringList units = f.zrh.mid(4, 5);
        if (units == QStringList{"MSWG", "ThM", "C", "bar", "L"}) f.metric = true;
        else if (units != QStringList{"FSWG", "ThFt", "F", "PSIA", "CF"}) problem(QStringLiteral("ZRH units: ") + lines[1]);
    }
    // ZDH: 0..7, field 5 twelve digits, field 7 empty.
    if (f.zdh.size() != 8 || !IsNumber(f.zdh[1]) || (f.zdh[3] != u"I" && f.zdh[3] != u"M") ||
        !QRegularExpression(QStringLiteral("^[0-9]{12}$")).match(f.zdh[5]).hasMatch() || !f.zdh[7].isEmpty() ||
        (!f.zdh[6].isEmpty() && !IsNumber(f.zdh[6])))
        problem(QStringLiteral("ZDH: ") + lines[3]);
    // ZDT: 0..5 and an empty last field, or 0..6 and an empty last field.
    if ((f.zdt.size() != 7 && f.zdt.size() != 8) || !f.zdt.last().isEmpty() || f.zdt[1] != f.zdh[1] ||
        f.zdt[2] != f.zdh[2] || !QRegularExpression(QStringLiteral("^[0-9]{12}$")).match(f.zdt[4]).hasMatch() ||
        !IsNumber(f.zdt[3]) || (!f.zdt[5].isEmpty() && !IsNumber(f.zdt[5])) || (f.zdt.size() == 8 && !IsNumber(f.zdt[6])))
        problem(QStringLiteral("ZDT: ") + lines.last());

    // Samples: a short line (time, depth, gas code), or 10 fields, or 12 with the pressure.
    for (int i = 5; i < lines.size() - 2; ++i) {
        Sample s{lines[i].split(u'|')};
        const int n = s.fields.size();
        bool good = !s.fields[0].isEmpty() ? false : s.fields.last().isEmpty();
        if (n == 5) {
            good = good && IsNumber(s.fields[1]) && IsNumber(s.fields[2]) && IsNumber(s.fields[3]);
        } else if (n == 10 || n == 12) {
            good = good && IsNumber(s.fields[1]) && IsNumber(s.fields[2]);
            for (int k : {3, 4, 7, 8})
                good = good && (s.fields[k].isEmpty() || IsNumber(s.fields[k]));
            for (int k : {5, 6}) good = good && (s.fields[k].isEmpty() || s.fields[k] == u"T");
            if (n == 12) good = good && s.fields[9].isEmpty() && IsNumber(s.fields[10]);
        } else {
            good = false;
        }
        if (!good) problem(QStringLiteral("sample line: ") + lines[i]);
        f.samples.push_back(s);
    }
    return f;
}

}  // namespace dl7check
