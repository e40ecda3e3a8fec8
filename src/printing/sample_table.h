#pragma once
// The sample table: every profile sample of the current dive as one line of a ruled
// table on landscape pages. The first page starts with the dive's summary and tank
// blocks; every page has the title, the frame with the column heads and a footer with
// its number. Which columns a table has follows from the dive; heads and cells come
// from one column list, so every value stands under its own head.
#include "platform/printer_surface.h"

#include <QString>
#include <functional>
#include <vector>

namespace printing {

class PrintDetailsModule {
public:
    explicit PrintDetailsModule(platform::PrinterSurface& printer) : p_(printer) {}

    // The whole job, to the end of the document. A failure ends the document with what
    // was drawn and reaches the caller.
    void PrintDetails();
    void SetupDetailsPage();
    void PrintDetailsHeader();
    void PrintDetailsFooter();
    void PrintDetailsText(double x, double y, const QString& text);

    double DetailsLeftX = 0.375, DetailsRightX = 10.5, DetailsTopY = 0.125, DetailsBottomY = 8.125;
    bool DetailsFirstPage = false;
    int DetailsPageNo = 0;
    double DetailsBlockTopY = 0, DetailsHeaderBottomY = 0, DetailsRowY = 0;
    bool DetailsHasTankPressure = false, DetailsHasTemperature = false;
    std::vector<double> DetailsColumnX;
    // Where each column ends (its rule), and the size of the table's heads and rows:
    // the job's size, or smaller when the columns are wider than the page.
    std::vector<double> DetailsColumnEnd;
    double TableFontSize = 6;
    double FirstTableTopY = 0;   // the top of the first page's table, under the dive's header
    // The numbers (1 to 15) of the columns the table has, in print order.
    std::vector<int> Columns() const;
    int RowsPrinted = 0;

private:
    struct HeadText {
        QString one, two;
        bool twoLines = true;
    };
    std::vector<HeadText> HeadTexts() const;
    void LayOutColumns();
    void PrintDiveHeader();
    void PrintColumnHeads();
    std::vector<std::vector<QString>> Cells;

    platform::PrinterSurface& p_;
};

// The sample table of the current dive: asks where it goes, then prints it.
bool PrintSampleTable();

}  // namespace printing
