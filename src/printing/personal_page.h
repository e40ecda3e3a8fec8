#pragma once
// The personal page: the log owner's address, emergency contact, medical data, the
// lifetime number of the first dive and a ruled table of the owner's certifications,
// which goes on over further pages when it is long.
#include "platform/printer_surface.h"

namespace printing {

class PrintPersonalModule {
public:
    explicit PrintPersonalModule(platform::PrinterSurface& printer) : p_(printer) {}

    // The whole job, to the end of the document. A failure ends the document with what
    // was drawn and reaches the caller.
    void PrintPersonal();
    void SetupPersonalPage();
    void PrintPersonalHeader();
    void PrintPersonalFooter();
    void PrintPersonalText(double x, double y, const QString& text);

    int PageCounter = 0;
    double TableTop = 0, RowY = 0;
    double C0 = 1.075, C1 = 1.75, C2 = 3.5, C3 = 5.0, C4 = 0;
    // What the widest certification number needs of its column (0: the head decides).
    double CertWidth = 0;
    int RowsPrinted = 0;

private:
    platform::PrinterSurface& p_;
};

// The personal page of the open log's owner: asks where it goes, then prints it.
bool PrintPersonalPage();

}  // namespace printing
