#include "common/print_text.h"

#include "common/globals.h"
#include "platform/printer_surface.h"

#include <QFont>
#include <QFontDatabase>
#include <QFontInfo>
#include <QGuiApplication>
#include <QHash>
#include <algorithm>
#include <cmath>

namespace Global_Functions {

void PrintTextAligned(platform::PrinterSurface& surface, float x, float y, const QString& text,
                      int alignment) {
    surface.SetCurrentY(y);
    switch (alignment) {
        case 0: surface.SetCurrentX(x); break;
        case 1: surface.SetCurrentX(x - surface.TextWidth(text)); break;
        case 2: surface.SetCurrentX((x - surface.TextWidth(text)) / 2); break;
        default: break;
    }
    surface.Print(text, true);
}

float PrintWrappedText(platform::PrinterSurface& surface, const QVariant& text, float leftX,
                       float rightX, float topY, float bottomY) {
    const QString s = text.toString();
    const double limit = double(rightX) - 0.15;
    const float lineHeight = surface.TextHeight();
    surface.SetCurrentX(leftX);
    surface.SetCurrentY(topY);
    // A text that stays short of the limit goes on its line at once.
    if (s.isEmpty() || double(leftX) + surface.TextWidth(s) < limit) {
        surface.Print(s, true);
        return surface.CurrentY();
    }
    // The characters of one line are gathered and printed together; the position moves
    // on by each character's own width, as printing them one by one would.
    QHash<QString, float> widths;
    auto width = [&](const QString& piece) {
        auto it = widths.find(piece);
        if (it == widths.end()) it = widths.insert(piece, surface.TextWidth(piece));
        return *it;
    };
    QString run;
    float runX = leftX, y = topY;
    double x = leftX;
    auto flush = [&] {
        if (run.isEmpty()) return;
        surface.SetCurrentX(runX);
        surface.SetCurrentY(y);
        surface.Print(run, false);
        run.clear();
    };
    for (qsizetype i = 0; i < s.size(); ++i) {
        // A character outside the basic plane stays in one piece.
        const qsizetype len = (s[i].isHighSurrogate() && i + 1 < s.size() && s[i + 1].isLowSurrogate()) ? 2 : 1;
        const QString ch = s.mid(i, len);
        i += len - 1;
        if (x < limit) {
            run += ch;
            x += width(ch);
            continue;
        }
        flush();
        const bool lastRoom = bottomY > 0 && y + 2 * lineHeight > bottomY;
        surface.SetCurrentX(float(x));
        surface.SetCurrentY(y);
        if (lastRoom) {
            // No room for another line: the cut shows.
            surface.Print(QString(kEllipsis), true);
            surface.SetCurrentY(y + lineHeight);
            surface.SetCurrentX(0);
            return y + lineHeight;
        }
        if (ch != QLatin1String(" ")) surface.Print(QStringLiteral("-"), false);
        y += lineHeight;
        runX = leftX;
        run = u' ' + ch;
        x = double(leftX) + surface.TextWidth(run);
    }
    flush();
    surface.SetCurrentY(y);
    surface.Print(QString(), true);
    return surface.CurrentY();
}

// --- fitting ---

namespace {

bool IsBlank(QChar c) { return c == u' ' || c == u'\n' || c == u'\r' || c == u'\t'; }

// Room measured by subtracting positions is a hair short of the width measured for it.
double WithSlack(double width) { return width + std::fabs(width) * 1e-6 + 1e-9; }

// Index just past the longest start of text (from `from`) no wider than width, at a
// character boundary; at least one character so that a line always moves on.
qsizetype LongestFitting(platform::PrinterSurface& s, const QString& text, qsizetype from, double width,
                         const QString& suffix = QString()) {
    const qsizetype n = text.size() - from;
    auto fits = [&](qsizetype len) { return s.TextWidth(text.mid(from, len) + suffix) <= WithSlack(width); };
    // Grow the span by doubling, then halve it: measures never run far past the fit.
    qsizetype good = 0, bad = n + 1;
    for (qsizetype len = 8; len < bad;) {
        if (fits(std::min(len, n))) {
            good = std::min(len, n);
            if (good == n) return text.size();
            len *= 2;
        } else {
            bad = std::min(len, n);
            break;
        }
    }
    while (bad - good > 1) {
        const qsizetype mid = good + (bad - good) / 2;
        if (fits(mid)) good = mid;
        else bad = mid;
    }
    qsizetype end = from + good;
    if (end > from && end < text.size() && text[end].isLowSurrogate()) --end;
    return end;
}

struct Layout {
    QStringList lines;
    qsizetype lastStart = 0;   // where the last line starts in the text
    bool overflow = false;
    bool wrapped = false;
};

// A mark that belongs to the word before it, so a line never starts with it (a French
// " :", a closing bracket).
bool GluedToWordBefore(QChar c) {
    return c == u':' || c == u';' || c == u'!' || c == u'?' || c == u')' || c == u']' || c == u'}' ||
           c == u'\u00BB' || c == u'\uFF1A' || c == u'\uFF09' || c == u'\u3001' || c == u'\u3002';
}

// Japanese and Chinese, written without blanks, may break between two of their
// characters (but not inside a katakana word), not before a closing mark, a small kana
// or the long-vowel mark, nor after an opening bracket.
bool IsCjk(QChar c) {
    const char16_t u = c.unicode();
    return (u >= 0x3040 && u <= 0x30FF) || (u >= 0x3400 && u <= 0x9FFF) || (u >= 0xF900 && u <= 0xFAFF) ||
           (u >= 0xFF01 && u <= 0xFF60) || (u >= 0x3000 && u <= 0x303F);
}
bool BreakBetween(QChar a, QChar b) {
    if (!IsCjk(a) || !IsCjk(b)) return false;
    // A word in katakana stays whole, as a word in letters does.
    auto katakana = [](QChar c) { return c.unicode() >= 0x30A0 && c.unicode() <= 0x30FF; };
    if (katakana(a) && katakana(b)) return false;
    static const QString noneBefore = QStringLiteral(
        "\u30FC\u3041\u3043\u3045\u3047\u3049\u3063\u3083\u3085\u3087\u308E\u30A1\u30A3\u30A5\u30A7\u30A9"
        "\u30C3\u30E3\u30E5\u30E7\u30EE\u30F5\u30F6\u3001\u3002\uFF0C\uFF0E\uFF1A\uFF1B\uFF09\u300D\u300F"
        "\u3011\uFF01\uFF1F\u30FB:;,.)]!?%");
    static const QString noneAfter = QStringLiteral("\uFF08\u300C\u300E\u3010([");
    return !noneBefore.contains(b) && !noneAfter.contains(a);
}

// The text broken at blanks into at most maxLines lines of width; a word wider than a
// line is broken where it must, unless wholeWords says that it then does not fit.
// Stops at the last line.
Layout Wrap(platform::PrinterSurface& s, const QString& text, double width, int maxLines, bool wholeWords = false) {
    Layout out;
    if (maxLines <= 1) {
        out.lines << text;
        out.overflow = s.TextWidth(text) > WithSlack(width);
        return out;
    }
    const qsizetype n = text.size();
    qsizetype pos = 0;
    while (pos < n && IsBlank(text[pos])) ++pos;
    while (pos < n) {
        if (out.lines.size() == maxLines) {
            out.overflow = true;
            return out;
        }
        // The line from pos: whole words while they fit.
        qsizetype end = pos, lineEnd = pos;
        while (end < n) {
            qsizetype wordEnd = end;
            for (;;) {
                while (wordEnd < n && IsBlank(text[wordEnd])) ++wordEnd;
                while (wordEnd < n && !IsBlank(text[wordEnd])) {
                    ++wordEnd;
                    if (wordEnd < n && BreakBetween(text[wordEnd - 1], text[wordEnd])) break;
                }
                qsizetype next = wordEnd;
                while (next < n && IsBlank(text[next])) ++next;
                if (next >= n || !GluedToWordBefore(text[next])) break;
            }
            if (s.TextWidth(text.mid(pos, wordEnd - pos)) > WithSlack(width)) break;
            end = lineEnd = wordEnd;
        }
        if (lineEnd == pos) {
            if (wholeWords) {
                out.overflow = true;
                return out;
            }
            lineEnd = std::max(pos + 1, LongestFitting(s, text, pos, width));
        }
        out.lastStart = pos;
        out.lines << text.mid(pos, lineEnd - pos).trimmed();
        pos = lineEnd;
        while (pos < n && IsBlank(text[pos])) ++pos;
    }
    out.wrapped = out.lines.size() > 1;
    return out;
}

QString WithoutTrailingBlanks(const QString& text) {
    qsizetype end = text.size();
    while (end > 0 && IsBlank(text[end - 1])) --end;
    return text.left(end);
}

// The last line of a cut text: cut with an ellipsis before its last keepTail characters,
// which stay whole when they fit the line by themselves.
QString CutKeepingTail(platform::PrinterSurface& s, const QString& text, double width, int keepTail) {
    if (keepTail <= 0 || keepTail >= text.size()) return CutToWidth(s, text, width);
    const QString tail = text.right(keepTail);
    const double tailWidth = s.TextWidth(tail);
    if (tailWidth + s.TextWidth(QString(kEllipsis)) > WithSlack(width)) return CutToWidth(s, text, width);
    return CutToWidth(s, text.left(text.size() - keepTail), width - tailWidth) + tail;
}

}  // namespace

QString CutToWidth(platform::PrinterSurface& surface, const QString& text, double width) {
    if (surface.TextWidth(text) <= WithSlack(width)) return text;
    const QString bare = WithoutTrailingBlanks(text);
    if (bare.size() < text.size() && surface.TextWidth(bare) <= WithSlack(width)) return bare;
    const QString mark(kEllipsis);
    qsizetype end = LongestFitting(surface, text, 0, width, mark);
    // Not even one character and the mark fit: the mark alone says something was here.
    if (surface.TextWidth(text.left(end) + mark) > WithSlack(width)) end = 0;
    QString cut = text.left(end);
    while (!cut.isEmpty() && IsBlank(cut.back())) cut.chop(1);
    return cut + mark;
}

Fitted FitText(platform::PrinterSurface& surface, const QString& given, const FitBox& box) {
    Fitted f;
    const double start = surface.FontSize();
    f.size = start;
    const QString text = WithoutTrailingBlanks(given);
    Layout layout = Wrap(surface, text, box.width, box.maxLines, box.wholeWords);
    if (layout.overflow && box.smallestSize > 0 && box.smallestSize < start) {
        // Quarter-point steps between the smallest size and the starting one.
        const int steps = int(std::floor((start - box.smallestSize) / 0.25 + 1e-9));
        auto sizeAt = [&](int step) { return box.smallestSize + 0.25 * step; };
        surface.SetFontSize(box.smallestSize);
        Layout smallest = Wrap(surface, text, box.width, box.maxLines, box.wholeWords);
        if (smallest.overflow) {
            layout = smallest;
            f.size = box.smallestSize;
        } else {
            int good = 0, bad = steps + (sizeAt(steps) < start ? 1 : 0);
            Layout best = smallest;
            while (bad - good > 1) {
                const int mid = (good + bad) / 2;
                surface.SetFontSize(sizeAt(mid));
                Layout tried = Wrap(surface, text, box.width, box.maxLines, box.wholeWords);
                if (tried.overflow) {
                    bad = mid;
                } else {
                    good = mid;
                    best = tried;
                }
            }
            f.size = sizeAt(good);
            surface.SetFontSize(f.size);
            layout = best;
        }
        f.shrunk = true;
    }
    if (layout.overflow) {
        f.cut = true;
        const QString rest = layout.lines.size() < box.maxLines || box.maxLines <= 1 ? text : text.mid(layout.lastStart);
        QString last = rest;
        for (QChar& c : last)
            if (IsBlank(c)) c = u' ';
        if (!layout.lines.isEmpty()) layout.lines.removeLast();
        // With whole words a word wider than the box ended the layout early: what is
        // left of the box's lines takes the rest, cut.
        if (box.wholeWords && box.maxLines > 1 && layout.lines.size() < box.maxLines) {
            FitBox broken = box;
            broken.wholeWords = false;
            broken.smallestSize = 0;
            const Fitted rest = FitText(surface, text, broken);
            f.lines = rest.lines;
            f.cut = rest.cut;
            f.wrapped = rest.lines.size() > 1;
            return f;
        }
        layout.lines << CutKeepingTail(surface, last.trimmed(), box.width, box.keepTail);
    }
    f.wrapped = layout.wrapped || layout.lines.size() > 1;
    f.lines = layout.lines;
    return f;
}

Fitted FitIntoRoom(platform::PrinterSurface& surface, const QString& given, const RoomAcross& room,
                   double smallestSize) {
    const QString text = WithoutTrailingBlanks(given);
    const double start = surface.FontSize();
    constexpr int kMostLines = 6;
    // The fewest lines of whole words that the room takes at the surface's size.
    auto layoutAt = [&](double size, Layout& out) {
        surface.SetFontSize(size);
        const double lh = surface.TextHeight();
        for (int lines = 1; lines <= kMostLines; ++lines) {
            const double width = room(lines * lh);
            if (width <= 0) break;
            Layout tried = Wrap(surface, text, width, lines, true);
            if (lines == 1 && !tried.overflow && text.contains(u'\n')) tried.overflow = true;
            if (!tried.overflow) {
                out = tried;
                return true;
            }
        }
        return false;
    };
    Fitted f;
    Layout layout;
    if (layoutAt(start, layout)) {
        f.size = start;
    } else if (smallestSize > 0 && smallestSize < start && layoutAt(smallestSize, layout)) {
        // The largest quarter-point size that fits, found by halving.
        int good = 0, bad = int(std::ceil((start - smallestSize) / 0.25 - 1e-9));
        Layout best = layout;
        while (bad - good > 1) {
            const int mid = (good + bad) / 2;
            Layout tried;
            if (layoutAt(smallestSize + 0.25 * mid, tried)) {
                good = mid;
                best = tried;
            } else {
                bad = mid;
            }
        }
        f.size = smallestSize + 0.25 * good;
        f.shrunk = true;
        layout = best;
    } else {
        // Not even the smallest size takes it whole: cut it there, in the lines that give
        // it the most room.
        f.size = smallestSize > 0 && smallestSize < start ? smallestSize : start;
        f.shrunk = f.size < start;
        surface.SetFontSize(f.size);
        const double lh = surface.TextHeight();
        FitBox box;
        double most = 0;
        for (int lines = 1; lines <= kMostLines; ++lines) {
            const double width = room(lines * lh);
            if (width <= 0) break;
            if (width * lines > most) {
                most = width * lines;
                box.width = width;
                box.maxLines = lines;
            }
        }
        if (box.width <= 0) box.width = std::max(0.0, room(lh));
        const Fitted cut = FitText(surface, text, box);
        f.lines = cut.lines;
        f.cut = cut.cut;
        f.wrapped = cut.lines.size() > 1;
        surface.SetFontSize(f.size);
        return f;
    }
    surface.SetFontSize(f.size);
    f.lines = layout.lines;
    f.wrapped = layout.lines.size() > 1;
    return f;
}

bool PrintFitted(platform::PrinterSurface& surface, double x, double y, const QString& text, double width) {
    const QString shown = CutToWidth(surface, text, width);
    surface.SetCurrentX(float(x));
    surface.SetCurrentY(float(y));
    surface.Print(shown, false);
    return shown != text && shown != WithoutTrailingBlanks(text);
}

void PrintFittedLine(platform::PrinterSurface& surface, double x, double right, const QString& text, bool caption,
                     int keepTail) {
    const double size = surface.FontSize();
    const float y = surface.CurrentY();
    const float step = surface.TextHeight();
    FitBox box;
    box.width = right - x;
    box.keepTail = keepTail;
    if (caption) box.smallestSize = std::max(4.5, size * 0.7);
    const Fitted fitted = FitText(surface, text, box);
    surface.SetCurrentX(float(x));
    surface.SetCurrentY(y);
    surface.Print(fitted.lines.value(0), false);
    if (fitted.size != size) surface.SetFontSize(size);
    surface.SetCurrentX(0);
    surface.SetCurrentY(y + step);
}

double WidestText(platform::PrinterSurface& surface, const std::vector<QString>& texts) {
    QHash<QString, bool> seen;
    double widest = 0;
    for (const QString& t : texts) {
        QString shape = t;
        for (QChar& c : shape)
            if (c.isDigit()) c = u'0';
        if (seen.contains(shape)) continue;
        seen.insert(shape, true);
        widest = std::max(widest, double(surface.TextWidth(shape)));
    }
    return widest;
}

double FitColumns(std::vector<double>& widths, const std::vector<double>& minimums, double span,
                  const std::vector<double>& wanted) {
    double total = 0, reducible = 0;
    for (std::size_t i = 0; i < widths.size(); ++i) {
        total += widths[i];
        const double minimum = i < minimums.size() ? minimums[i] : widths[i];
        reducible += std::max(0.0, widths[i] - minimum);
    }
    if (widths.empty()) return 1;
    if (total <= span) {
        double lacking = 0;
        for (std::size_t i = 0; i < widths.size() && i < wanted.size(); ++i)
            lacking += std::max(0.0, wanted[i] - widths[i]);
        if (lacking > 0) {
            const double share = std::min(1.0, (span - total) / lacking);
            for (std::size_t i = 0; i < widths.size() && i < wanted.size(); ++i)
                widths[i] += std::max(0.0, wanted[i] - widths[i]) * share;
        }
        return 1;
    }
    const double excess = total - span;
    const double share = reducible > 0 ? std::min(1.0, excess / reducible) : 0;
    total = 0;
    for (std::size_t i = 0; i < widths.size(); ++i) {
        const double minimum = i < minimums.size() ? minimums[i] : widths[i];
        widths[i] -= std::max(0.0, widths[i] - minimum) * share;
        total += widths[i];
    }
    if (total <= span + 1e-9) return 1;
    const double factor = span / total;
    for (double& w : widths) w *= factor;
    return factor;
}

// --- fonts ---

QString CjkFontFamily() {
    static const QString family = [] {
        if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance())) return QString();
        const QStringList installed = QFontDatabase::families();
        for (const char* name : {"Noto Sans CJK JP", "Noto Sans CJK SC", "WenQuanYi Micro Hei"}) {
            const QString n = QString::fromLatin1(name);
            if (installed.contains(n, Qt::CaseInsensitive)) return n;
        }
        return QString();
    }();
    return family;
}

void UseCjkFont() {
    const QString cjk = CjkFontFamily();
    if (cjk.isEmpty()) return;
    // Each face keeps its own letters; what it lacks comes from the CJK family.
    platform::PrinterSurface::SetFallbackFamily(cjk);
    QFont font = QGuiApplication::font();
    if (!font.families().contains(cjk)) {
        font.setFamilies({font.family(), cjk});
        QGuiApplication::setFont(font);
    }
}

QString PrintFace() {
    static const bool substituted = [] {
        UseCjkFont();
        return true;
    }();
    (void)substituted;
    if (Globals::UILanguageID == 7 || Globals::UILanguageID == 8) {
        const QString cjk = CjkFontFamily();
        if (!cjk.isEmpty()) return cjk;
    }
    // The family that the name stands for (a generic name such as "Sans Serif" is
    // resolved), so that the CJK fallback behind it never takes its place.
    const QString name = Globals::PrintFontName.isEmpty() ? QFontDatabase::systemFont(QFontDatabase::GeneralFont).family()
                                                          : Globals::PrintFontName;
    return QFontInfo(QFont(name)).family();
}

}  // namespace Global_Functions
