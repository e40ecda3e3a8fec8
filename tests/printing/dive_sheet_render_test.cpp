// Page 1 of a dive sheet with a profile and a pressure curve, rendered by pdftoppm and
// compared with a stored rendering of the same dive: the graph's box, fill, curves,
// labels and the text columns stand where they stood.
#include "page_render.h"
#include "printing_fixture.h"

#include <cmath>

namespace printingtest {
namespace {

constexpr const char* kStored = TYDRA_SOURCE_DIR "/tests/printing/data/dive_sheet_page1.png";

class DiveSheetRender : public PrintingFixture {
protected:
    // A 40-minute dive to 96 ft of model 6877 on two tanks, one sample every 20 s.
    void MakeDive() {
        const int id = AddDive({{"MODELID", 6877}, {"TANK1ON", -1}, {"TANK2ON", -1}, {"SPSI", 3000}, {"EPSI", 700},
                                {"FO2", 32}, {"MDEPTH", 96}, {"BTIME", 40}, {"MEMO", "Drift along the wall."}});
        for (int i = 0; i <= 120; ++i) {
            const double phase = i / 120.0;
            const int depth = int(96 * std::sin(std::min(1.0, phase * 5) * M_PI / 2) * (1 - 0.85 * phase));
            AddSample(id, {{"BTIME", i * 20}, {"DEPTH", depth}, {"NEWSPSI", int(3000 - 2300 * phase)},
                           {"TANKNO", i < 80 ? 1 : 2}, {"SDEPTH", i > 100 && i < 110 ? 10 : 0}, {"VARI", i % 5}});
        }
        MakeCurrent(id);
    }
};

TEST_F(DiveSheetRender, PageOneMatchesTheStoredRendering) {
    MakeDive();
    const QString pdf = dir.filePath("render.pdf");
    ASSERT_TRUE(PrintSheet(pdf));
    if (qEnvironmentVariableIsSet("TYDRA_KEEP_PDF")) QFile::copy(pdf, qEnvironmentVariable("TYDRA_KEEP_PDF"));
    const QImage page = RenderPage(pdf, dir.filePath("render"));
    ASSERT_FALSE(page.isNull());
    if (qEnvironmentVariableIsSet("TYDRA_STORE_RENDERING")) page.save(kStored);
    const QImage stored = QImage(kStored).convertToFormat(QImage::Format_Grayscale8);
    ASSERT_FALSE(stored.isNull()) << kStored;
    ASSERT_EQ(page.size(), stored.size());
    const RenderDifference d = CompareRenderings(page, stored);
    EXPECT_GT(d.inked, 0.02);     // a page with a graph, not a blank one
    EXPECT_LT(d.mean, 2.0);       // mean difference, of 255
    EXPECT_LT(d.farOff, 0.005);   // pixels that changed a lot
}

}  // namespace
}  // namespace printingtest
