// The alarm and limit lists: entries, the entry a stored value selects, the clamps.
#include "devicesettings/value_lists.h"
#include "settings_fixture.h"

#include "common/model_tables.h"
#include "common/texts.h"

#include <functional>

using namespace devicesettings;
using Global_Functions::GetText;

namespace settingstest {
namespace {

class ValueListsTest : public SettingsFixture {};

// One row of the table test: prepare sets the stored value, build makes the list from it, and the
// remaining fields are what must come out.
struct ListCase {
    const char* name;
    std::function<void(WorkingValues&)> prepare;
    // Takes the values by a non-const reference because building a list also writes a corrected
    // value back.
    std::function<ValueList(WorkingValues&)> build;
    int entries;
    // Index of the selected entry, or -1 when the stored value selects none.
    int selected;
    QString selectedText;   // "" when not checked
    std::function<bool(const WorkingValues&)> after;   // the clamp, when there is one
};

// The pattern behind the numbers is the first entry plus steps. Feet run from 30 to 330 by 10,
// which makes 31 entries, so 130 ft is entry 10. Fine metres run from 10 to 100 by 1, which makes
// 91, so 45 m is entry 35. Models with an off entry have one more, and each depth moves down by
// one place.
TEST_F(ValueListsTest, SelectionsAndClamps) {
    // What happens out of range differs by list. Depth, PO2 and dive time remaining go to the
    // nearest end, so 400 ft becomes 330 and PO2 95 becomes 120. A turn pressure of 3250 psi
    // becomes 0, which is off. An end pressure of 2000 psi also becomes 0 but shows the first
    // entry, 300 PSI. EDT 245 means 2 hours 45 minutes, so the minutes list, in steps of 5,
    // selects entry 9. A 6782 backlight of 5 selects the entry "5" and is rewritten as its index,
    // 1.
    const ListCase cases[] = {
        // Maximum depth in three unit forms.
        {"6782 imperial 20 ft", [](WorkingValues& v) { v.MaxDepth = 20; },
         [](WorkingValues& v) { return MaxDepthList(6782, true, v); }, 31, 0, "30 FT",
         [](const WorkingValues& v) { return v.MaxDepth == 30; }},
        {"6782 imperial 400 ft", [](WorkingValues& v) { v.MaxDepth = 400; },
         [](WorkingValues& v) { return MaxDepthList(6782, true, v); }, 31, 30, "330 FT",
         [](const WorkingValues& v) { return v.MaxDepth == 330; }},
        {"6782 coarse metric stores feet", [](WorkingValues& v) { v.MaxDepth = 130; },
         [](WorkingValues& v) { return MaxDepthList(6782, false, v); }, 31, 10, "40 M", nullptr},
        {"6877 fine metric 45 m", [](WorkingValues& v) { v.MaxDepthM = 45; },
         [](WorkingValues& v) { return MaxDepthList(6877, false, v); }, 91, 35, "45 M", nullptr},
        {"6877 fine metric 5 m", [](WorkingValues& v) { v.MaxDepthM = 5; },
         [](WorkingValues& v) { return MaxDepthList(6877, false, v); }, 91, 0, "10 M",
         [](const WorkingValues& v) { return v.MaxDepthM == 10; }},
        {"off-entry model 0 ft", [](WorkingValues& v) { v.MaxDepth = 0; },
         [](WorkingValues& v) { return MaxDepthList(6871, true, v); }, 32, 0, GetText(439), nullptr},
        {"off-entry model 30 ft", [](WorkingValues& v) { v.MaxDepth = 30; },
         [](WorkingValues& v) { return MaxDepthList(6871, true, v); }, 32, 1, "30 FT", nullptr},
        {"off-entry fine metric 10 m", [](WorkingValues& v) { v.MaxDepthM = 10; },
         [](WorkingValues& v) { return MaxDepthList(6871, false, v); }, 92, 1, "10 M", nullptr},
        // Pressures.
        {"turn 0 psi", [](WorkingValues& v) { v.TurnPsi = 0; },
         [](WorkingValues& v) { return TurnPsiList(6877, true, v); }, 10, 0, "OFF", nullptr},
        {"turn 3250 psi", [](WorkingValues& v) { v.TurnPsi = 3250; },
         [](WorkingValues& v) { return TurnPsiList(6877, true, v); }, 10, 0, "OFF",
         [](const WorkingValues& v) { return v.TurnPsi == 0; }},
        {"turn 72 bar", [](WorkingValues& v) { v.TurnPsiM = 72; },
         [](WorkingValues& v) { return TurnPsiList(6877, false, v); }, 29, 1, "70 BAR", nullptr},
        {"6782 coarse bar", [](WorkingValues& v) { v.TurnPsi = 1000; },
         [](WorkingValues& v) { return TurnPsiList(6782, false, v); }, 10, 1, "69 BAR", nullptr},
        {"end 2000 psi", [](WorkingValues& v) { v.EndPsi = 2000; },
         [](WorkingValues& v) { return EndPsiList(6877, true, v); }, 13, 0, "300 PSI",
         [](const WorkingValues& v) { return v.EndPsi == 0; }},
        {"end 35 bar", [](WorkingValues& v) { v.EndPsiM = 35; },
         [](WorkingValues& v) { return EndPsiList(6877, false, v); }, 18, 3, "35 BAR", nullptr},
        // Elapsed dive time.
        {"EDT 2:45 hours", [](WorkingValues& v) { v.EDT = 245; },
         [](WorkingValues& v) { return EdtList(6877, v).first; }, 4, 2, "2", nullptr},
        {"EDT 2:45 minutes", [](WorkingValues& v) { v.EDT = 245; },
         [](WorkingValues& v) { return EdtList(6877, v).minutes; }, 12, 9, "45", nullptr},
        {"minute EDT 0", [](WorkingValues& v) { v.EDT = 0; },
         [](WorkingValues& v) { return EdtList(6871, v).first; }, 36, 0, GetText(439), nullptr},
        {"minute EDT 200", [](WorkingValues& v) { v.EDT = 200; },
         [](WorkingValues& v) { return EdtList(6871, v).first; }, 36, 35, "180",
         [](const WorkingValues& v) { return v.EDT == 180; }},
        // PO2, dive time remaining, bar graph, air time, backlight, sample rate.
        {"PO2 95", [](WorkingValues& v) { v.PO2 = 95; }, [](WorkingValues& v) { return PO2List(v.PO2); }, 5, 0, "1.20",
         [](const WorkingValues& v) { return v.PO2 == 120; }},
        {"PO2 140", [](WorkingValues& v) { v.PO2 = 140; }, [](WorkingValues& v) { return PO2List(v.PO2); }, 5, 2, "1.40",
         nullptr},
        {"DTR 25", [](WorkingValues& v) { v.DTR = 25; }, [](WorkingValues& v) { return DtrList(6877, v); }, 21, 20, "20",
         [](const WorkingValues& v) { return v.DTR == 20; }},
        {"nitrogen 6877", [](WorkingValues& v) { v.MaxNiBG = 7; },
         [](WorkingValues& v) { return NiBarList(6877, 8, v); }, 7, 6, "", nullptr},
        {"nitrogen 6782, none", [](WorkingValues& v) { v.MaxNiBG = 0; },
         [](WorkingValues& v) { return NiBarList(6782, 8, v); }, 8, -1, "", nullptr},
        {"air time 6669", [](WorkingValues& v) { v.MaxAtrBG = 6; },
         [](WorkingValues& v) { return AtrList(6669, v); }, 8, 4, "30", nullptr},
        {"backlight 6782 5", [](WorkingValues& v) { v.Backlight = 5; },
         [](WorkingValues& v) { return BacklightList(6782, v); }, 3, 1, "5",
         [](const WorkingValues& v) { return v.Backlight == 1; }},
        {"backlight 6871 0", [](WorkingValues& v) { v.Backlight = 0; },
         [](WorkingValues& v) { return BacklightList(6871, v); }, 3, -1, "", nullptr},
        {"backlight level 30", [](WorkingValues& v) { v.BacklightLevel = 30; },
         [](WorkingValues& v) { return BacklightLevelList(v); }, 5, 2, "50",
         [](const WorkingValues& v) { return v.BacklightLevel == 50; }},
        {"sample rate 6782 metric", [](WorkingValues& v) { v.DiveSample = 5; },
         [](WorkingValues& v) { return SampleRateList(6782, false, v); }, 7, 5, "1.5 M", nullptr},
        {"sample rate 6877", [](WorkingValues& v) { v.DiveSample = 3; },
         [](WorkingValues& v) { return SampleRateList(6877, true, v); }, 4, 3, "60 Secs", nullptr},
    };
    for (const ListCase& c : cases) {
        SCOPED_TRACE(c.name);
        WorkingValues v;
        c.prepare(v);
        // The list has to be built before the checks below, since the values they look at may be
        // changed by it.
        const ValueList list = c.build(v);
        EXPECT_EQ(list.entries.size(), c.entries);
        EXPECT_EQ(list.selected, c.selected);
        // Skipped for bar graph lists, whose texts depend on zone names, and where nothing is
        // selected.
        if (!c.selectedText.isEmpty()) EXPECT_EQ(list.entries.value(list.selected), c.selectedText);
        // Checks the working value itself, not only the selection, because that value goes into a
        // later save.
        if (c.after) EXPECT_TRUE(c.after(v));
    }
}

TEST_F(ValueListsTest, NitrogenZonesAndHandlers) {
    // The zones are loaded before the lists are built, since some entries carry a zone name in
    // brackets.
    Global_Functions::LoadBarGraphZones(6877);
    WorkingValues v;
    const ValueList n6877 = NiBarList(6877, 8, v);
    // Entries start at bar 1, so index 4 is bar 5. For model 6877 the zone name changes between
    // bars 5 and 6.
    EXPECT_EQ(n6877.entries.value(4), QString("5 (%1)").arg(GetText(424)));
    EXPECT_EQ(n6877.entries.value(5), QString("6 (%1)").arg(GetText(731)));
    const ValueList n6782 = NiBarList(6782, 8, v);
    EXPECT_EQ(n6782.entries.value(7), QString("8 (%1)").arg(GetText(730)));

    // A pressure choice changes only the unit shown.
    v.TurnPsi = 1000;
    // Bar entries rise by 5 from 70 at index 1, so index 28 is 70 + 27 * 5 = 205. The psi value
    // stays at 1000 and is not converted.
    TurnPsiChosen(6877, false, 28, "205 BAR", v);
    EXPECT_EQ(v.TurnPsiM, 205);
    EXPECT_EQ(v.TurnPsi, 1000);
    // The text OFF has no number and is stored as 0.
    TurnPsiChosen(6782, true, 0, "OFF", v);
    EXPECT_EQ(v.TurnPsi, 0);
    EndPsiChosen(6782, true, 2, "500 PSI", v);
    EXPECT_EQ(v.EndPsi, 500);

    // Keeps the elapsed dive time between 0:10 and 3:00. With 3 hours the minutes go back to 00,
    // with 0 hours 05 is raised to 10, and with 1 hour 05 is allowed.
    EXPECT_EQ(EdtMinutesAfterChoice("3", "45"), "00");
    EXPECT_EQ(EdtMinutesAfterChoice("0", "05"), "10");
    EXPECT_EQ(EdtMinutesAfterChoice("1", "05"), "05");
}

}  // namespace
}  // namespace settingstest
