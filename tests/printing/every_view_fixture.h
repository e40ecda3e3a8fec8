#pragma once
// The main window with the real Dive and Queries views over an empty dive table, and a
// print job read back as text: for the tests that read one dive's value from every
// view, print and export.
#include "diveeditor/dive_frm.h"
#include "printing/print_output.h"
#include "queries/queries_frm.h"

#include "../mainwindow/main_window_fixture.h"

#include <QFile>
#include <QProcess>

#include <functional>

namespace printingtest {

class EveryViewTest : public mainwindowtest::MainWindowTest {
protected:
    void SetUp() override {
        MainWindowTest::SetUp();
        navigation::ViewTable views = placeholders::PlaceholderViews();
        views[navigation::kDive] = [](QWidget* p) -> navigation::ViewForm* { return new DiveFrm(p); };
        views[navigation::kQueries] = [](QWidget* p) -> navigation::ViewForm* { return new QueriesFrm(p); };
        ASSERT_TRUE(StartFrame(views));
        Globals::LogDB->Execute("DELETE FROM DIVEDATA");
    }

    // The job printed into a PDF file at path, read back by pdftotext in its layout.
    static QString PdfText(const std::function<void(platform::PrinterSurface&)>& job, const QString& path) {
        QFile::remove(path);
        platform::PrinterTarget target;
        target.pdfPath = path;
        target.landscape = true;
        EXPECT_TRUE(printing::RunPrintJob(target, job));
        QProcess p;
        p.start("pdftotext", {"-layout", path, "-"});
        p.waitForFinished(30000);
        return QString::fromUtf8(p.readAllStandardOutput());
    }
};

}  // namespace printingtest
