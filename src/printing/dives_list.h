#pragma once
// The dives list: every dive of the open log as one line of a ruled table on landscape
// pages, in lifetime order, with fourteen columns. Every page has a title line with the
// owner's name and the page number, the column heads and the product line at its foot.
#include "platform/printer_surface.h"

#include <QString>
#include <array>
#include <vector>

namespace printing {

class PrintDivesListModule {
public:
    explicit PrintDivesListModule(platform::PrinterSurface& printer) : p_(printer) {}

    // The whole job, to the end of the document. A failure ends the document with what
    // was drawn and reaches the caller.
    void PrintDivesList();

    void SetupListPage();
    void PrintListHeader();
    void PrintListFooter();
    // Prints text at (x, y) and stays on the line.
    void PrintTextAt(double x, double y, const QString& text);

    double ListLeft = 0.125, ListRight = 10.875, ListTop = 0.375, ListBottom = 8.125;
    int ListPageNo = 0;
    std::array<double, 15> ListColumnX{};   // columns 1 to 14
    double ListTableTopY = 0, ListLineY = 0;
    int LinesPrinted = 0;
    // The size of the table's heads and rows: 7 points, or smaller when the columns
    // that the heads and values need are wider than the page.
    double ListFontSize = 7;
    double ListPageTopY = 0;   // the first row's top on the current page

private:
    struct HeadLines {
        QString first, second;
        bool twoLines = false;
    };
    struct ListRow {
        std::array<QString, 15> cells;   // columns 1 to 14 but 6 and 7
        QString location, site;
    };
    std::vector<HeadLines> Heads() const;
    // Whether a column's values wrap in it (texts) rather than being cut (numbers,
    // dates, times).
    static bool WrapsValues(int column);
    void LayOutColumns(const std::vector<ListRow>& rows);

    platform::PrinterSurface& p_;
};

// The dives list of the open log: asks where it goes, then prints it.
bool PrintDivesListJob();

}  // namespace printing
