#pragma once
// A printed page rendered by pdftoppm and compared with a stored rendering: how much of
// the page is inked, the mean difference and the share of pixels that changed a lot.
#include <QImage>
#include <QProcess>
#include <QString>
#include <cstdlib>

namespace printingtest {

// Page `page` of the PDF at 40 dots per inch in grey, written next to stem.
inline QImage RenderPage(const QString& pdf, const QString& stem, int page = 1) {
    QProcess p;
    const QString n = QString::number(page);
    p.start("pdftoppm", {"-r", "40", "-gray", "-png", "-f", n, "-l", n, "-singlefile", pdf, stem});
    p.waitForFinished(30000);
    return QImage(stem + ".png").convertToFormat(QImage::Format_Grayscale8);
}

struct RenderDifference {
    double inked = 0;    // share of dark pixels of the page
    double mean = 255;   // mean difference, of 255
    double farOff = 1;   // share of pixels that differ by more than 96
};

// Compares two renderings of the same size (a size mismatch gives the worst result).
inline RenderDifference CompareRenderings(const QImage& page, const QImage& stored) {
    RenderDifference d;
    if (page.isNull() || stored.isNull() || page.size() != stored.size()) return d;
    long long sum = 0;
    int farOff = 0, inked = 0;
    for (int y = 0; y < page.height(); ++y) {
        const uchar* a = page.constScanLine(y);
        const uchar* b = stored.constScanLine(y);
        for (int x = 0; x < page.width(); ++x) {
            const int diff = std::abs(int(a[x]) - int(b[x]));
            sum += diff;
            if (diff > 96) ++farOff;
            if (a[x] < 128) ++inked;
        }
    }
    const double pixels = double(page.width()) * page.height();
    d.inked = inked / pixels;
    d.mean = sum / pixels;
    d.farOff = farOff / pixels;
    return d;
}

}  // namespace printingtest
