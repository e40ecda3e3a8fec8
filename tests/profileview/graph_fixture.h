#pragma once
// Dives built in memory for the graph side, and a form that only records what the graph
// side asked of it.
#include "common/globals.h"
#include "profileview/profile_form.h"
#include "profileview/profile_samples.h"

#include <QList>
#include <QWidget>
#include <gtest/gtest.h>
#include <initializer_list>
#include <memory>
#include <vector>

namespace graphtest {

struct SampleSpec {
    int time;
    float depth;
    float psi = 0;
    int tank = 1;
    bool lostLink = false;
    std::uint8_t vari = 0;
    std::uint8_t sdepth = 0;
    std::uint8_t status = 0;
};

// Table texts given beforehand, one row per sample.
class FixedTexts : public profileview::SampleTexts {
public:
    profileview::SampleCells Row(const profileview::ProfileDive&, int index) const override { return rows.at(size_t(index)); }
    std::vector<profileview::SampleCells> rows;
};

// A dive of model 6877 (normal, imperial), tank 1 switched on, with these samples; the
// table cells that the read-out takes are filled from the values.
inline profileview::ProfileDive MakeDive(std::initializer_list<SampleSpec> specs, std::int32_t model = 6877) {
    profileview::ProfileDive dive;
    dive.Facts.DiveID = 1;
    dive.Facts.ModelID = model;
    dive.Facts.DataType = 1;
    dive.Facts.TankOn = {true, false, false, false};
    dive.Facts.FO2 = {32, 21, 0, 0};
    dive.HasPressureData = true;
    dive.HasTempData = true;
    dive.ShowTankPressure = true;
    dive.NoProfile = specs.size() < 3;
    int ordNo = 0;
    float deepest = 0;
    auto texts = std::make_shared<FixedTexts>();
    for (const SampleSpec& s : specs) {
        profileview::ProfileSample p;
        profileview::SampleCells& cells = texts->rows.emplace_back();
        p.OrdNo = ++ordNo;
        p.StoredTime = p.Time = s.time;
        p.Depth = s.depth;
        p.PSI = s.psi;
        p.ATR = static_cast<std::int16_t>(s.psi / 50);
        p.Temp = 70;
        p.Tank = static_cast<std::uint8_t>(s.tank);
        p.LostLink = s.lostLink;
        p.Vari = s.vari;
        p.SDepth = s.sdepth;
        p.StatusCode = s.status;
        cells[profileview::kColTime - 1] = QStringLiteral("%1:%2").arg(s.time / 3600).arg(s.time % 3600 / 60, 2, 10, QChar('0'));
        cells[profileview::kColDepth - 1] = QString::number(s.depth, 'f', 0) + QStringLiteral(" FT");
        cells[profileview::kColTank - 1] = QString::number(s.tank);
        cells[profileview::kColPressure - 1] = QString::number(s.psi, 'f', 0) + QStringLiteral(" PSI");
        cells[profileview::kColATR - 1] = QStringLiteral("1:05");
        cells[profileview::kColDTR - 1] = QStringLiteral("0:23");
        cells[profileview::kColDeco - 1] = QStringLiteral("0:04");
        cells[profileview::kColStopDepth - 1] = QString::number(s.sdepth) + QStringLiteral(" FT");
        cells[profileview::kColStatus - 1] = s.sdepth > 0 ? QStringLiteral("DECO") : QString();
        deepest = std::max(deepest, s.depth);
        dive.Samples.push_back(p);
    }
    dive.Texts = texts;
    dive.RowCount = ordNo;
    dive.Facts.MDepth = deepest;
    dive.MaxDiveDepth = deepest;
    dive.Facts.BTimeMinutes = dive.Samples.empty() ? 0 : dive.Samples.back().Time / 60;
    dive.DeepestTime = -1;
    for (const auto& p : dive.Samples)
        if (p.Depth >= deepest) {
            dive.DeepestTime = p.Time;
            break;
        }
    return dive;
}

// A 20-minute dive to 100 ft: descent, a deco stop, a too-fast ascent, a switch to tank
// 2 and a stretch without transmitter link. Tanks 1 and 2 are switched on.
inline profileview::ProfileDive KnownDive() {
    profileview::ProfileDive dive = MakeDive({{60, 30, 3000},
                     {120, 60, 2900},
                     {180, 90, 2800},
                     {240, 100, 2700},
                     {300, 100, 2600},
                     {360, 80, 2500, 1, false, 2},
                     {420, 60, 2400, 1, false, 6},
                     {480, 40, 2300},
                     {540, 30, 2200, 1, false, 0, 20},
                     {600, 30, 2150, 1, false, 0, 20},
                     {660, 30, 2100, 2},
                     {720, 25, 2050, 2, true},
                     {780, 20, 2000, 2, true},
                     {840, 15, 1950, 2},
                     {900, 15, 1900, 2},
                     {960, 10, 1850, 2},
                     {1020, 10, 1800, 2},
                     {1080, 5, 1750, 2},
                     {1140, 0, 1700, 2}});
    dive.Facts.TankOn[1] = true;
    return dive;
}

// The form's side of the view: holds the dive and the cursor, records the rest.
class RecordingForm : public profileview::ProfileFormHooks {
public:
    const profileview::ProfileDive& Dive() const override { return dive; }
    int CursorIndex() const override { return cursor; }
    void SetCursorIndex(int index) override { cursor = index; }
    void SelectTableRow(int row) override {
        if (row >= 0 && row < dive.SampleCount()) selectedRows << row;
    }
    int TableCurrentRow() const override { return selectedRows.isEmpty() ? -1 : selectedRows.last(); }
    void LoadBookmarksandPics(int which) override { markLoads << which; }
    void ShowHideBookMarks(bool show) override { bookmarksShown << show; }
    void ShowHidePics(bool show) override { photosShown << show; }
    void HidePreviewPhoto() override { ++previewHides; }
    void OpenAddPopup(const QPoint&) override { ++popups; }
    void Detail_Initinfo() override {}

    profileview::ProfileDive dive;
    int cursor = 0;
    QList<int> selectedRows, markLoads;
    QList<bool> bookmarksShown, photosShown;
    int previewHides = 0, popups = 0;
};

// Shared state back to its start values around each test.
class GraphTest : public ::testing::Test {
protected:
    void SetUp() override { Restore(); }
    void TearDown() override { Restore(); }
    static void Restore() {
        Globals::UnitFlag = 1;
        Globals::GraphMode = 2;
        Globals::ShowBookmarks = true;
        Globals::ShowPhotos = true;
        Globals::BarGraphZones = {};
    }
};

}  // namespace graphtest
