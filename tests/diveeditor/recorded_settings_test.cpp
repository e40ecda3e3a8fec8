// The list of the settings recorded with a dive, and the flags it sets for the dive.
#include "dive_frm_fixture.h"

#include "diveeditor/recorded_settings.h"

using namespace divetest;
using Global_Functions::GetText;

namespace {

// Checks how the settings recorded with a dive become a list of captioned entries and the flags
// for units, date, hour and rate. A test typically stores a settings row in the log, gives the
// current dive its model, DATATYPE and mode, then loads the list and compares keys and texts. The
// loader draws on both the row and the current dive, so whatever a test wants read must be in
// place before Load. The current dive and the flags are globals, so values from one load are still
// there at the next.
class RecordedSettingsTest : public DiveFrmTest {
protected:
    // The dive the loader has read: its model, DATATYPE and mode.
    void Dive(int model, int dataType) {
        // Taken by reference, so the assignments reach the shared current dive and not a copy.
        auto& d = MDI_Module::CurrentDive();
        d.ModelID = model;
        d.DataType = std::uint8_t(dataType);
        // The high four bits of DATATYPE carry the mode: 0x11 >> 4 is 1, gauge; 0x21 >> 4 is 2,
        // free; 8 >> 4 is 0, normal. The three flags are set together, so no mode is left over
        // from the previous dive.
        d.IsGaugeDive = dataType >> 4 == 1;
        d.IsFreeDive = dataType >> 4 == 2;
        d.IsNormalDive = !d.IsGaugeDive && !d.IsFreeDive;
    }
    void Settings(int diveId, const Row& values) {
        QStringList columns{"DIVEID"}, marks{"?"};
        QVariantList params{diveId};
        for (const auto& [column, value] : values) {
            columns << column;
            marks << "?";
            params << value;
        }
        // Column names go into the SQL text and only the values are bound, so each key of the row
        // must be a real column name.
        log->Execute("INSERT INTO DIVE_DC_SETTINGS (" + columns.join(",") + ") VALUES (" + marks.join(",") + ")",
                     params);
    }
    void Load(int diveId) { list.Local_LoadSettings(diveId); }
    QString Value(const char* key) const { return list.Text(QString::fromLatin1(key)); }
    // An entry can be listed with an empty text, as MAXDEPTH2 is while its alarm is off, so Value
    // alone cannot tell whether a key is present.
    bool Has(const char* key) const { return list.HasItem(QString::fromLatin1(key)); }
    static std::vector<int> Flags() {
        return {Globals::UnitFlag, MDI_Module::Nav().DateFlag, Globals::HourFlag, MDI_Module::Nav().RateUnitFlag};
    }

    RecordedSettings list;
};

}  // namespace

TEST_F(RecordedSettingsTest, TheRowReadAndTheFlagsItGives) {
    struct Case {
        const char* name;
        int model, dataType;
        // ownRow says whether a row is stored at all; defaultRow then files it under DIVEID -1
        // instead of the dive's own ID.
        bool ownRow, defaultRow;
        QVariant units, hour;
        std::vector<int> flags;   // UnitFlag, DateFlag, HourFlag, RateUnitFlag
        bool listed = false;
    };
    // UNITS 1 gives 0 in the unit, date and rate flags, while 0 and 2 give 1. HourFlag is the
    // reverse of HOUR, with NULL read like 0. Without a row the flags come out as for UNITS 0 and
    // HOUR 1.
    const Case cases[] = {
        {"no row at all", 6877, 1, false, false, {}, {}, {1, 1, 0, 1}},
        {"typed by hand reads the default row", 6877, 0, true, true, 1, 0, {0, 0, 1, 0}},
        {"a model without recorded settings reads the default row", 6782, 1, true, true, 0, 1, {1, 1, 0, 1}},
        {"a DL7 dive reads its own row", 6782, 8, true, false, 1, 1, {0, 0, 0, 0}},
        {"units other than 1 are imperial", 6877, 1, true, false, 2, QVariant(), {1, 1, 1, 1}, true},
    };
    int id = 100;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ++id;
        log->Execute("DELETE FROM DIVE_DC_SETTINGS");
        Row values = {{"UNITS", c.units}, {"HOUR", c.hour}, {"NDL", 1}};
        if (c.ownRow) Settings(c.defaultRow ? -1 : id, values);
        Dive(c.model, c.dataType);
        // No case expects 7, so a load that leaves UnitFlag untouched fails the comparison. The
        // other three flags still hold the previous case's result.
        Globals::UnitFlag = 7;
        Load(id);
        EXPECT_EQ(Flags(), c.flags);
        EXPECT_EQ(list.Keys().isEmpty(), !c.listed);
        // NDL is 1 in every stored row, yet HasNDL may be set only where the settings are listed.
        EXPECT_EQ(MDI_Module::CurrentDive().HasNDL, c.listed);
    }
}

TEST_F(RecordedSettingsTest, ARecordedNormalDiveOfTheFourTankModel) {
    Settings(1, {{"UNITS", 0}, {"HOUR", 1}, {"NDL", 1}, {"SAFETYTIME", 48}, {"SAFETYDEPTH", 2}, {"MAXDEPTH", 130},
                 {"EDT", 0}, {"DTR", 0}, {"MAXNIBG", 4}, {"PO2", 140}, {"TURNPSI", 3001}, {"ENDPSI", 200}});
    Dive(6877, 1);
    Load(1);
    EXPECT_EQ(list.Keys(), (QStringList{"Group1", "Time", "Group2", "Units", "Water Contact", "FO2", "CONSERVE",
                                        "DeepStop", "SAFETYSTOP", "SAFETYTIME", "SAFETYDEPTH", "BACKLITE", "Sample",
                                        "Group3", "AUDIBLE", "MAXDEPTH", "EDT", "DTR", "TLBG", "PO2GAS1", "PO2GAS2",
                                        "PO2GAS3", "TURNPSI", "ENDPSI"}));
    // The list spells this key "Group2"; asking in lower case expects the lookup to ignore case.
    EXPECT_EQ(list.KindOf("group2"), RecordedSettings::kGroup);
    EXPECT_EQ(list.Caption("Group2"), GetText(689));
    EXPECT_EQ(list.KindOf("EDT"), RecordedSettings::kText);
    EXPECT_EQ(list.Caption("EDT"), GetText(667) + " (Hr:Min)\t");
    EXPECT_EQ(list.ToolTipOf("EDT"), GetText(667));
    EXPECT_EQ(list.ToolTipOf("Time"), QString());
    EXPECT_EQ(Value("Time"), "24");
    EXPECT_EQ(Value("SAFETYSTOP"), GetText(441));
    EXPECT_EQ(Value("SAFETYDEPTH"), "20 FT");
    EXPECT_EQ(Value("MAXDEPTH"), "130 FT");
    // A zero is not treated alike everywhere: EDT 0 is the time 0:00 on this model, while DTR 0
    // gives a fixed text.
    EXPECT_EQ(Value("EDT"), "0:00");
    EXPECT_EQ(Value("DTR"), GetText(439));
    EXPECT_EQ(Value("TLBG"), "4 (" + GetText(775) + ")");
    EXPECT_EQ(Value("PO2GAS1"), "1.40");
    EXPECT_EQ(Value("TURNPSI"), GetText(439));
    EXPECT_EQ(Value("ENDPSI"), "300 PSI");
    EXPECT_TRUE(MDI_Module::CurrentDive().HasNDL);

    // Metric values come from the metric columns.
    log->Execute("UPDATE DIVE_DC_SETTINGS SET UNITS = 1, SAFETYTIME = 2, ENDPSI_M = 10, TURNPSI_M = 206");
    // A load rebuilds the list: with SAFETYTIME now 2 instead of 48, the SAFETYTIME entry of the
    // first load has to disappear.
    Load(1);
    EXPECT_EQ(Value("SAFETYSTOP"), QString());
    EXPECT_FALSE(Has("SAFETYTIME"));
    EXPECT_EQ(Value("ENDPSI"), "20 BAR");
    EXPECT_EQ(Value("TURNPSI"), GetText(439));
    EXPECT_EQ(Globals::UnitFlag, 0);
}

TEST_F(RecordedSettingsTest, GaugeAndFreeDivesShowTheirOwnEntries) {
    Settings(1, {{"UNITS", 0}, {"RESERVED3", 1}});
    // Mode 1 in the high four bits over 1 in the low ones: a recorded gauge dive, unlike the
    // hand-typed 0x10.
    Dive(6877, 0x11);
    Load(1);
    for (const char* key : {"GAUGETIMER", "TURNPSI", "ENDPSI"}) EXPECT_TRUE(Has(key)) << key;
    for (const char* key : {"FO2", "CONSERVE", "DeepStop", "SAFETYSTOP", "DTR", "TLBG", "PO2GAS1", "PO2"})
        EXPECT_FALSE(Has(key)) << key;

    // A free dive of the model that packs four values into RESERVED1.
    Settings(2, {{"UNITS", 0}, {"RESERVED1", 75}, {"DEPTH1ALARM", 1}, {"MAXDEPTH1", 60}, {"DEPTH2ALARM", 0},
                 {"MAXDEPTH2", 80}});
    Dive(6776, 0x21);
    Load(2);
    EXPECT_EQ(list.Keys(), (QStringList{"Group1", "Time", "Group2", "Units", "BDSI", "Group3", "DEPTH1ALARM",
                                        "MAXDEPTH1", "DEPTH2ALARM", "MAXDEPTH2", "DEPTH3ALARM", "MAXDEPTH3",
                                        "EDTALARM", "FDWEDT", "SRTALARM", "SRT", "RDIALARM", "RDI"}));
    // 75 minutes are shown as hours and minutes, 60 + 15.
    EXPECT_EQ(Value("BDSI"), "1:15");
    EXPECT_EQ(Value("MAXDEPTH1"), "60 FT");
    EXPECT_EQ(list.Caption("MAXDEPTH2"), GetText(397) + " 2\t");
    // DEPTH2ALARM is 0, so the stored 80 is not shown although its entry stays in the list.
    EXPECT_EQ(Value("MAXDEPTH2"), QString());
    EXPECT_EQ(Value("FDWEDT"), QString());
    EXPECT_EQ(Value("SRTALARM"), GetText(439));
    EXPECT_EQ(Value("RDIALARM"), GetText(439));
}

TEST_F(RecordedSettingsTest, ModelEntriesOfTheOtherRecordingModels) {
    // Values up to 23 stand as they are; above that 256 is taken off, so 24 becomes 24 - 256 =
    // -232 and 255 becomes -1.
    for (auto [alt, shown] : {std::pair{255, "-1"}, {23, "23"}, {24, "-232"}}) {
        log->Execute("DELETE FROM DIVE_DC_SETTINGS");
        Settings(1, {{"UNITS", 0}, {"ALTTIME", alt}, {"EDT", 0}});
        Dive(6876, 1);
        Load(1);
        EXPECT_EQ(Value("ALT Time"), shown);
        EXPECT_EQ(Value("EDT"), GetText(439));
        EXPECT_TRUE(Has("Date") && Has("Main Time"));
    }
    // The row of the last pass is still stored; only the model differs, which is enough to drop
    // "Main Time".
    Dive(6871, 1);
    Load(1);
    EXPECT_EQ(Value("EDT"), GetText(439));
    EXPECT_FALSE(Has("Main Time"));
}

TEST_F(RecordedSettingsTest, AGaugeDiveTypedByHandGetsTheHandEnteredLayout) {
    Settings(1, {{"UNITS", 1}, {"HOUR", 0}});
    // The low four bits are 0, typed by hand, but the gauge mode still gives a list, where a
    // hand-typed normal dive gets none.
    Dive(6877, 0x10);
    Load(1);
    EXPECT_EQ(list.Keys(), (QStringList{"Group1", "Units", "Time"}));
    EXPECT_EQ(list.KindOf("Units"), RecordedSettings::kDropDown);
    EXPECT_EQ(Value("Units"), GetText(405));
    EXPECT_EQ(list.ChoicesOf("Units"), (std::vector<std::pair<QString, QString>>{{"Imperial", GetText(347)},
                                                                                  {"Metric", GetText(405)}}));
    EXPECT_EQ(Value("Time"), "12");
    EXPECT_EQ(list.ListEntries("Time"), (QStringList{"12", "24"}));
}

TEST_F(RecordedSettingsTest, AFailureIsReportedAndLeavesTheFlags) {
    log->Execute("DROP TABLE DIVE_DC_SETTINGS");
    Dive(6877, 1);
    // Both values are the opposite of what a missing row gives (1 and 0), so a failed read handled
    // as "no row" would be noticed.
    Globals::UnitFlag = 0;
    Globals::HourFlag = 1;
    testsupport::DialogsScope scope;
    Load(1);
    ASSERT_EQ(scope.dialogs.asked().size(), 1u);
    EXPECT_EQ(scope.dialogs.asked()[0].request.text, GetText(293));
    EXPECT_EQ(scope.dialogs.asked()[0].request.title, GetText(280));
    EXPECT_EQ(Globals::UnitFlag, 0);
    EXPECT_EQ(Globals::HourFlag, 1);
}
