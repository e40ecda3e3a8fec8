/*
 * Checks the CSV, HTML and XML sample writers, first on their own with a table of awkward texts,
 * then through the view's export menu and button. CSV and XML files are parsed back, so escaping
 * is tested as a round trip, while the HTML page is searched for expected fragments. In the view
 * tests the dialog answers are queued before the exports that use them. The count of graph redraws
 * then tells a reopened dive from one left alone.
 */
#include "profileview/sample_export.h"
#include "profile_fixture.h"
#include "platform/folders.h"
#include "support/recording_desktop.h"

#include <QFile>
#include <QXmlStreamReader>

using namespace profileview;
using Global_Functions::GetText;

namespace {

// RFC 4180: fields split by commas, records by CR LF; a quoted field may hold commas,
// line breaks and doubled quotes. A malformed file fails the test.
QList<QStringList> ReadCsv(const QString& text) {
    QList<QStringList> records;
    QStringList record;
    QString field;
    bool quoted = false, wasQuoted = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (quoted) {
            // A doubled quote has to be tested before the closing one. In "x""y" the quote after x
            // has another behind it, so one quote joins the field and the second is skipped,
            // giving x"y.
            if (c == u'"' && i + 1 < text.size() && text[i + 1] == u'"') {
                field += u'"';
                ++i;
            } else if (c == u'"') {
                quoted = false;
            } else {
                field += c;
            }
        } else if (c == u'"') {
            EXPECT_TRUE(field.isEmpty() && !wasQuoted) << "quote inside an unquoted field at " << i;
            quoted = wasQuoted = true;
        } else if (c == u',') {
            record << field;
            field.clear();
            wasQuoted = false;
        } else if (c == u'\r') {
            EXPECT_TRUE(i + 1 < text.size() && text[i + 1] == u'\n') << "CR without LF at " << i;
            // Steps over the LF, which would otherwise come round as a bare one and fail.
            ++i;
            record << field;
            records << record;
            record.clear();
            field.clear();
            wasQuoted = false;
        } else {
            EXPECT_NE(c, u'\n') << "bare LF at " << i;
            field += c;
        }
    }
    EXPECT_FALSE(quoted) << "unterminated quote";
    EXPECT_TRUE(field.isEmpty() && record.isEmpty()) << "last record without CR LF";
    return records;
}

// Opened without the Text flag, since ReadCsv has to see each CR LF as it stands in the file. A
// file that won't open fails the test and yields an empty text.
QString Read(const QString& path) {
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << path.toStdString();
    return QString::fromUtf8(f.readAll());
}

const SampleTable kAwkward = {{"Time", "Note, \"quoted\"", "<b>&</b>"},
                              {{"0:01", "a,b", "x < y & z"}, {"0:02", "line\r\nbreak", "\"q\" 'a'"}, {"", "", ""}}};

TEST(SampleWriters, CsvQuotesOnlyWhatNeedsItAndReadsBack) {
    // A comma, quote or line break brings quotes around the field, and inner quotes are doubled.
    // Spaces at the ends and empty text do not.
    struct Case {
        QString in, out;
    } cases[] = {{"plain", "plain"}, {"a,b", "\"a,b\""}, {"say \"hi\"", "\"say \"\"hi\"\"\""},
                 {"two\nlines", "\"two\nlines\""}, {"", ""}, {" 12 FT ", " 12 FT "}};
    for (const Case& c : cases) EXPECT_EQ(CsvField(c.in), c.out);

    QTemporaryDir dir;
    const QString path = dir.filePath("t.csv");
    ASSERT_TRUE(WriteSampleCsv(path, kAwkward));
    const auto records = ReadCsv(Read(path));
    ASSERT_EQ(records.size(), 4);
    EXPECT_EQ(records[0], kAwkward.headers);
    for (int r = 0; r < 3; ++r) EXPECT_EQ(records[r + 1], kAwkward.rows[r]);
}

TEST(SampleWriters, HtmlAndXmlEscapeEveryText) {
    QTemporaryDir dir;
    const QString html = dir.filePath("t.html");
    ASSERT_TRUE(WriteSampleHtml(html, "Dive <1> & more", kAwkward));
    const QString page = Read(html);
    EXPECT_TRUE(page.contains("<title>Dive &lt;1&gt; &amp; more</title>"));
    EXPECT_TRUE(page.contains("<th>&lt;b&gt;&amp;&lt;/b&gt;</th>"));
    EXPECT_TRUE(page.contains("<td>x &lt; y &amp; z</td>"));
    EXPECT_TRUE(page.contains("<td>&quot;q&quot; 'a'</td>"));
    // The third header may appear only in escaped form, so the page can't use a bare b tag of its
    // own either.
    EXPECT_FALSE(page.contains("<b>"));

    const QString xmlPath = dir.filePath("t.xml");
    ASSERT_TRUE(WriteSampleXml(xmlPath, "Dive <1>", kAwkward));
    QXmlStreamReader xml(Read(xmlPath));
    QStringList headers, cells;
    QString title;
    while (!xml.atEnd()) {
        xml.readNext();
        if (!xml.isStartElement()) continue;
        if (xml.name() == u"ProfileSamples") title = xml.attributes().value("title").toString();
        // readElementText leaves the reader on the closing tag, whose name is still Column, so the
        // Cell test below doesn't match it.
        if (xml.name() == u"Column") headers << xml.readElementText();
        if (xml.name() == u"Cell") cells << xml.readElementText();
    }
    ASSERT_FALSE(xml.hasError()) << xml.errorString().toStdString();
    EXPECT_EQ(title, "Dive <1>");
    EXPECT_EQ(headers, kAwkward.headers);
    // Three rows of three cells in reading order: index 4 is the second row's second cell, 3 + 1.
    EXPECT_EQ(cells.size(), 9);
    EXPECT_EQ(cells[4], "line\nbreak");   // XML keeps the break, normalised
    EXPECT_EQ(cells[2], "x < y & z");
}

TEST(SampleWriters, AFileThatCannotBeWrittenIsReported) {
    QString error;
    EXPECT_FALSE(WriteSampleCsv("/nonexistent-folder/t.csv", kAwkward, &error));
    EXPECT_FALSE(error.isEmpty());
}

class ExportTest : public profiletest::ProfileFixture {
protected:
    void OpenDive() {
        const int id = AddDive({{"TANK1ON", -1}});
        AddSample(id, {{"BTIME", 60}, {"DEPTH", 20}, {"NEWSPSI", 3000}});
        AddSample(id, {{"BTIME", 120}, {"DEPTH", 40}, {"NEWSPSI", 2800}, {"SDEPTH", 10}});
        AddSample(id, {{"BTIME", 180}, {"DEPTH", 10}, {"NEWSPSI", 2700}});
        MakeCurrent(id);
        view = OpenView();
        ASSERT_EQ(view->Dive().SampleCount(), 3);
    }
    // Opening the dive counts as one draw, and each reopening adds one.
    int Reloads() const { return int(fake->calls.count("DrawGraph")); }

    // Declared before view, so that both scopes are destroyed after it.
    testsupport::DialogsScope scope;
    testsupport::DesktopScope desktop;
    std::unique_ptr<DetailsFrm> view;
};

TEST_F(ExportTest, MenuExportsProposeTheDivesDateAndTimeAndReopenTheDive) {
    OpenDive();
    const QString csv = dir.filePath("out.cvs");
    const QString html = dir.filePath("out.html");
    const QString xml = dir.filePath("out.xml");
    // Answers are handed out in this order, so the exports below have to run as CSV, HTML, XML.
    scope.dialogs.ThenText(csv).ThenText(html).ThenText(xml);
    view->SetCursorIndex(2);
    view->Exporting(kExportCsv);
    const auto& asked = scope.dialogs.asked();
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].request.kind, platform::DialogKind::SaveFile);
    EXPECT_EQ(asked[0].request.defaultText, "20120315_1032.cvs");
    EXPECT_EQ(asked[0].request.directory, platform::ProgramDir());
    EXPECT_EQ(view->CursorIndex(), 0);   // reopened on the first sample
    EXPECT_EQ(Reloads(), 2);

    const SampleTable table = view->TableContents();
    EXPECT_EQ(table.rows.size(), 3);
    EXPECT_EQ(table.headers.first(), GetText(243));
    const auto records = ReadCsv(Read(csv));
    ASSERT_EQ(records.size(), 4);
    EXPECT_EQ(records[0], table.headers);
    for (int r = 0; r < 3; ++r) EXPECT_EQ(records[r + 1], table.rows[r]);
    // Record 0 is the headers, so record 2 is the second sample, at depth 40.
    EXPECT_EQ(records[2][1], "40 FT");

    view->Exporting(kExportHtml);
    EXPECT_EQ(scope.dialogs.asked().back().request.defaultText, "20120315_1032.html");
    EXPECT_TRUE(Read(html).contains("<title>" + GetText(224).toHtmlEscaped() + "</title>"));
    // Still one address after two exports: the HTML page was opened, the CSV file was not.
    ASSERT_EQ(desktop.desktop.urls.size(), 1u);
    EXPECT_EQ(desktop.desktop.urls[0], QUrl::fromLocalFile(html));

    view->Exporting(kExportXml);
    QXmlStreamReader reader(Read(xml));
    int cells = 0;
    while (!reader.atEnd())
        if (reader.readNext() == QXmlStreamReader::StartElement && reader.name() == u"Cell") ++cells;
    EXPECT_FALSE(reader.hasError());
    EXPECT_EQ(cells, 3 * table.headers.size());
}

TEST_F(ExportTest, CancelledOrBlankNamesWriteNothing) {
    OpenDive();
    const QString path = dir.filePath("20120315_1032.cvs");
    // One answer for each of the three calls below: a refused one that still carries a path, a
    // name of spaces, and a cancel. The path must not be used.
    scope.dialogs.Then({-1, false, path, {}}).ThenText("   ").ThenCancel();
    view->Exporting(kExportCsv);
    view->Exporting(kExportXml);
    view->csvCmd_Click();
    EXPECT_FALSE(QFile::exists(path));
    for (const QString& name : QDir(dir.path()).entryList(QDir::Files))
        EXPECT_TRUE(name.startsWith("log.db")) << name.toStdString();
    EXPECT_EQ(Reloads(), 3);   // the menu reopens the dive either way, the button does not
    EXPECT_TRUE(desktop.desktop.urls.empty());

    // Kind 1 and unknown kinds write nothing and still reopen the dive.
    view->Exporting(kExportSpreadsheet);
    view->Exporting(7);
    // Still the three requests from before: these two kinds don't even ask for a name. Their two
    // reopenings take the count from 3 to 5.
    EXPECT_EQ(scope.dialogs.asked().size(), 3u);
    EXPECT_EQ(Reloads(), 5);
}

TEST_F(ExportTest, TheButtonWritesACsvFileAndKeepsTheView) {
    OpenDive();
    const QString path = dir.filePath("button.csv");
    scope.dialogs.ThenText(path);
    // Here the cursor must stay at 2, which shows that the button doesn't reopen the dive as the
    // menu does.
    view->SetCursorIndex(2);
    view->csvCmd_Click();
    EXPECT_EQ(scope.dialogs.asked().back().request.defaultText, QString());
    EXPECT_EQ(scope.dialogs.asked().back().request.filter, "CSV Files (*.csv)");
    EXPECT_EQ(view->CursorIndex(), 2);
    EXPECT_EQ(ReadCsv(Read(path)).size(), 4);
}

}  // namespace
