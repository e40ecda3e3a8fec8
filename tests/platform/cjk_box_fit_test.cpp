// Every Japanese and Chinese text of the dive log and of the firmware updater, shown in
// the message box on a 1024x768 screen: the box lies inside the screen and the text
// never scrolls sideways (a language without blanks wraps between its characters).
#include "platform/dialogs.h"
#include "support/screen_child.h"

#include <QFile>
#include <QGuiApplication>
#include <QLabel>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <gtest/gtest.h>

namespace {

// The texts of a language file, its escapes undone.
QList<QPair<QString, QString>> TextsOf(const QString& path) {
    QList<QPair<QString, QString>> texts;
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << path.toStdString();
    for (const QByteArray& raw : f.readAll().split('\n')) {
        const QString line = QString::fromUtf8(raw);
        if (line.isEmpty() || line.startsWith(u'#')) continue;
        const qsizetype tab = line.indexOf(u'\t');
        if (tab < 0) continue;
        QString text;
        const QString body = line.mid(tab + 1);
        for (qsizetype i = 0; i < body.size(); ++i) {
            if (body[i] == u'\\' && i + 1 < body.size()) {
                const QChar e = body[++i];
                text += e == u'n' ? QChar(u'\n') : e == u't' ? QChar(u'\t') : e;
            } else {
                text += body[i];
            }
        }
        texts.append({line.left(tab), text});
    }
    return texts;
}

TEST(CjkBoxFit, EveryJapaneseAndChineseTextFitsA1024x768ScreenWithoutScrollingSideways) {
    if (!testsupport::RunsOnScreenOfSize({1024, 768})) return;
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    ASSERT_EQ(screen.size(), QSize(1024, 768));
    const QString lang = QStringLiteral(TYDRA_SOURCE_DIR "/data/lang/");
    for (const QString file : {"ja.tsv", "zh.tsv", "kestrova/ja.tsv", "kestrova/zh.tsv"}) {
        const auto texts = TextsOf(lang + file);
        ASSERT_GT(texts.size(), 50) << file.toStdString();
        for (const auto& [number, text] : texts) {
            platform::MessageBoxForm box;
            platform::DialogRequest r;
            r.text = text;
            r.style = platform::MsgStyle::YesNoCancel | platform::MsgStyle::Question;
            r.title = QStringLiteral("Tydra2");
            box.Build(r);
            box.show();
            const QRect frame = box.frameGeometry();
            EXPECT_LE(frame.width(), screen.width()) << file.toStdString() << " " << number.toStdString();
            EXPECT_LE(frame.height(), screen.height()) << file.toStdString() << " " << number.toStdString();
            EXPECT_FALSE(box.TextArea->horizontalScrollBar()->isVisible())
                << file.toStdString() << " " << number.toStdString() << ": " << box.Lbl->width() << " px";
            EXPECT_LE(box.Lbl->width(), box.TextArea->viewport()->width())
                << file.toStdString() << " " << number.toStdString();
        }
    }
}

}  // namespace
