// The Dive Computer view's widgets offscreen: captions, what each model shows, a row
// shown and saved without an edit, the set-clock group, transmitters, free-dive alarms
// and the screens of the four-tank model.
#include "devicesettings/dc_frm.h"
#include "settings_fixture.h"

#include "common/model_tables.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QSpinBox>
#include <QTabWidget>

using namespace devicesettings;
using Global_Functions::GetText;

namespace settingstest {
namespace {

class DCFrmTest : public SettingsFixture {
protected:
    // The base class goes first, since the models are added to what it sets up.
    void SetUp() override {
        SettingsFixture::SetUp();
        AddModel(6877, "TQ03");
        AddModel(6782, "TQ02");
        AddModel(6999, "ZZ99");   // a name that maps to no model
    }
    // Columns, marks and values grow side by side, so the n-th value belongs to the n-th column.
    // The column names go into the statement as they are, while the values are bound. The row must
    // not hold DCID or DCSERIALNO itself, as they would then be named twice.
    void Insert(int model, int serial, const SettingsRow& row) {
        QStringList cols{"DCID", "DCSERIALNO"}, marks{"?", "?"};
        QVariantList values{model, serial};
        for (auto it = row.constBegin(); it != row.constEnd(); ++it) {
            cols << it.key();
            marks << "?";
            values << *it;
        }
        log->Execute(QStringLiteral("INSERT INTO DC_SETTINGS (%1) VALUES (%2)").arg(cols.join(", "), marks.join(", ")),
                     values);
    }
    // Call this just for a row known to exist, as the result is dereferenced without a check.
    SettingsRow Stored(int model, int serial) { return *ReadSettingsRow(model, serial); }
    // The view opened on `model` (by name), as the diver enters it.
    DCFrm& Open(const QString& modelName) {
        logstore::LogStore::Instance().RegLastModel = modelName;
        view = std::make_unique<DCFrm>();
        view->InitInfo();
        return *view;
    }
    template <class W = QWidget>
    W* Child(const QString& name) {
        // A missing widget is reported by name before the null pointer goes back to the caller.
        W* w = view->findChild<W*>(name);
        EXPECT_TRUE(w) << name.toStdString();
        return w;
    }
    // isHidden tells whether the widget itself was hidden. isVisible would also depend on its
    // parents being shown, which Open does not do, and on which tab is in front.
    bool Hidden(const QString& name) { return Child(name)->isHidden(); }
    bool Ticked(const QString& name) { return Child<QCheckBox>(name)->isChecked(); }

    std::unique_ptr<DCFrm> view;
};

SettingsRow With(std::initializer_list<std::pair<const char*, QVariant>> values) {
    // Values passed in replace these defaults, since insert overwrites a key that is already
    // there.
    SettingsRow row{{"ALTTIME", 0}, {"DATES", 0}, {"NDL", 0}, {"SYSTEMCLOCK", 0}, {"TANK4ON", 1}};
    for (const auto& [k, v] : values) row.insert(QString::fromLatin1(k), v);
    return row;
}

// The switches do not share one sense: a TANKnON column holds 0 for a tank that is on, a
// DEPTHnALARM column 1 for an alarm that is on. Here tanks 1 and 2 are on, and tank 3 is off with
// ID 0; alarms 1 and 2 stand at 60 and 90 ft, and alarm 3 is off at 0. Keep such pairs in step
// when changing values, because a switched-off alarm is saved with depth 0 and the save test
// compares column by column.
const SettingsRow k6877 = With({{"HOUR", 1}, {"UNITS", 0}, {"AUDIBLEALARM", 1}, {"FO2", 0}, {"RECEIVER", 0},
                                {"GAUGE", 0}, {"WATER", 1}, {"CONSERVE", 1}, {"DEEPSTOP", 1}, {"MAXDEPTH", 130},
                                {"MAXDEPTH_M", 40}, {"EDT", 145}, {"TURNPSI", 1500}, {"TURNPSI_M", 100},
                                {"ENDPSI", 700}, {"ENDPSI_M", 50}, {"MAXNIBG", 6}, {"DTR", 5}, {"PO2", 140},
                                {"PO2GAS2", 150}, {"PO2GAS3", 160}, {"BACKLIGHT", 2}, {"SAFETYTIME", 17},
                                {"SAFETYDEPTH", 2}, {"SAFETYDEPTH_M", 1}, {"DIVESAMPLE", 2}, {"TANK1ON", 0},
                                {"TANK2ON", 0}, {"TANK3ON", 1}, {"TID1", 123456}, {"TID2", 222222}, {"TID3", 0},
                                {"TID4", 9}, {"EDTALARM", 1}, {"DEPTH1ALARM", 1}, {"DEPTH2ALARM", 1},
                                {"DEPTH3ALARM", 0}, {"MAXDEPTH1", 60}, {"MAXDEPTH2", 90}, {"MAXDEPTH3", 0},
                                {"MAXDEPTH1_M", 18}, {"MAXDEPTH2_M", 27}, {"MAXDEPTH3_M", 0}, {"TMT23USE", 0},
                                {"BUDTID1", 0}, {"BUDTID2", 0}, {"RESERVED3", 5}, {"RESERVED1", 77},
                                {"ALARMDURATION", 2}, {"FIRMWAREREV", "3G"}, {"RESERVED2", 5}});
// A metric row without the _M columns, tank IDs or depth alarms. It also serves as the factory row
// of model 0.
const SettingsRow k6782 = With({{"HOUR", 0}, {"UNITS", 1}, {"AUDIBLEALARM", 0}, {"FO2", 1}, {"RECEIVER", 0},
                                {"GAUGE", 1}, {"WATER", 0}, {"CONSERVE", 0}, {"DEEPSTOP", 0}, {"MAXDEPTH", 150},
                                {"EDT", 215}, {"TURNPSI", 1000}, {"ENDPSI", 500}, {"MAXNIBG", 8}, {"DTR", 3},
                                {"PO2", 150}, {"PO2GAS2", 0}, {"PO2GAS3", 0}, {"BACKLIGHT", 1}, {"SAFETYTIME", 0},
                                {"SAFETYDEPTH", 0}, {"DIVESAMPLE", 5}, {"TANK1ON", 1}, {"TANK2ON", 1},
                                {"TANK3ON", 1}, {"TMT23USE", 0}, {"BUDTID1", 0}, {"BUDTID2", 0}});

TEST_F(DCFrmTest, CaptionsComeByNumberInTheLanguageShown) {
    Insert(6877, 0, k6877);
    Open("TQ03");
    EXPECT_EQ(Child<QLabel>("Label1")->text(), GetText(198).toUpper());
    EXPECT_EQ(Child<QLabel>("OsenXPLabel2_18")->text(), GetText(397) + ":");
    // Widget names count from 0 but captions from 1, so TMTLbl_2 below reads "3" and BUDLbl_0
    // reads "1".
    EXPECT_EQ(Child<QLabel>("OsenXPLabel2_12")->text(), GetText(397) + " 1:");
    EXPECT_EQ(Child<QLabel>("OsenXPLabel2_14")->text(), GetText(397) + " 3:");
    EXPECT_EQ(Child<QLabel>("OsenXPLabel2_32")->text(), GetText(172) + ":\t");
    EXPECT_EQ(Child<QLabel>("TMTLbl_2")->text(), GetText(674) + " 3");
    EXPECT_EQ(Child<QLabel>("BUDLbl_0")->text(), GetText(676) + " 1");
    EXPECT_EQ(Child<QCheckBox>("GaugeTimer_Opt_1")->text(), GetText(801).toUpper());
    EXPECT_EQ(Child<QCheckBox>("Hour_Opt_0")->text(), "12");
    EXPECT_EQ(Child<QCheckBox>("NormalPreview_Opt_16")->text(), GetText(863));
    EXPECT_EQ(Child<QCheckBox>("GaugePreview_Opt_4")->text(), GetText(862));
    EXPECT_EQ(Child<QRadioButton>("FreeShortCut_Opt_1")->text(), GetText(868));
    const QString note = Child<QLabel>("InfoLbl_4")->text();
    // Six line breaks make seven lines: the heading and the points under it.
    EXPECT_EQ(note.count("\r\n"), 6);
    EXPECT_TRUE(note.startsWith(GetText(830) + "\r\n- " + GetText(831)));
    EXPECT_EQ(view->NDLOpt->count(), 2);
    EXPECT_EQ(view->NDLOpt->itemText(1), "RQ+");
    EXPECT_EQ(view->SmartTab1->tabText(1), GetText(113));

    Globals::UILanguageID = 2;
    view->ReloadCaptions();
    EXPECT_EQ(Child<QLabel>("OsenXPLabel2_1")->text(), GetText(523) + ":");
    // Without this check an empty text for number 523 would let the comparison above pass on a
    // bare colon.
    EXPECT_NE(GetText(523), QString());
    EXPECT_EQ(view->NDLOpt->count(), 2);   // rebuilt, not appended to
    EXPECT_EQ(view->DCModelID(), 6877);
    // The frames' titles too.
    EXPECT_EQ(Child<QGroupBox>("FreeDiveFrame")->title(), "Alarme (Apnoe)");
    EXPECT_EQ(Child<QGroupBox>("UtilitiesFrame")->title(), GetText(597));
    // The literal proves that the language really changed; the line above would also hold if both
    // sides had stayed in the first language.
    EXPECT_EQ(GetText(597), "Weitere Einstellungen");
}

TEST_F(DCFrmTest, EachModelShowsItsOwnControls) {
    // Serial number 0 marks a factory row. With no row of a real device the view falls back to it
    // and shows a firmware text starting with "XX".
    Insert(6877, 0, k6877);
    Insert(6782, 0, k6782);
    Insert(0, 0, k6782);   // the factory row of a name that maps to no model
    // The lists name a selection of widgets, not the whole view, so a control left out here is not
    // checked for that model.
    struct Case {
        const char* model;
        std::vector<const char*> shown, hidden;
        bool freeDiveTab;
    } cases[] = {
        {"TQ03",
         {"DeepStop_Opt_0", "OsenXPLabel2_38", "Conserve_Opt_0", "GaugeTimer_Opt_1", "Depth1_Opt_0", "Tank3_Opt_0",
          "NewTIDTxt_2", "TMTLbl_2", "SafetyStopOpt", "StopTimeOpt", "SampleRateOpt", "FO2_Opt_0", "EDTALARM_Opt_1"},
         {"Date_Opt_0", "ALTTime_Opt", "NDLOpt", "NDC_Opt_0", "Receiver_Opt_0", "Gauge_Opt_0", "OsenXPLabel2_8",
          "FDW_Audible_Opt_0", "FDW_EDT_Opt", "fdw_BDSI_Opt_0", "BUD1_Opt_0", "NewBUDTID_0", "Tank4_Opt_0",
          "TMT2_Opt_0", "MaxPO2Opt", "MaxPO2GAS2Opt", "BLiteLevelOpt", "ATROpt", "ScreensFrame"},
         true},
        {"TQ02",
         {"FO2_Opt_0", "EDTALARM_Opt_0", "MaxPO2Opt", "SampleRateOpt", "Water_Opt_0"},
         {"DeepStop_Opt_0", "Conserve_Opt_0", "GaugeTimer_Opt_0", "Depth1_Opt_0", "Gauge_Opt_0", "Tank1_Opt_0",
          "NewTIDTxt_0", "TMTLbl_0", "SafetyStopOpt", "TurnPSIOpt", "ATROpt"},
         false},
        {"ZZ99",
         {"Gauge_Opt_0", "OsenXPLabel2_8", "FO2_Opt_1"},
         {"DeepStop_Opt_0", "Depth2_Opt_0", "Tank1_Opt_0", "GaugeTimer_Opt_0", "Receiver_Opt_0"},
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.model);
        Open(c.model);
        for (const char* n : c.shown) EXPECT_FALSE(Hidden(n)) << n;
        for (const char* n : c.hidden) EXPECT_TRUE(Hidden(n)) << n;
        // Tab 1 holds the free-dive alarms. The first tab must be in front for each of these
        // models, whatever the model before it showed.
        EXPECT_EQ(view->SmartTab2->isTabVisible(1), c.freeDiveTab);
        EXPECT_EQ(view->SmartTab2->currentIndex(), 0);
        EXPECT_TRUE(view->FirmWareTxt->text().startsWith("XX"));   // no device row
    }
    // The 6877 row's stored values, as shown.
    Open("TQ03");
    EXPECT_EQ(view->MaxDepthOpt->currentText(), "130 FT");
    EXPECT_TRUE(Ticked("DeepStop_Opt_0"));
    EXPECT_TRUE(Ticked("GaugeTimer_Opt_0"));   // RESERVED3 5: bit 0 set
    EXPECT_TRUE(Ticked("Water_Opt_0"));
    EXPECT_EQ(view->NewTIDTxt[0]->text(), "123456");
    // The array counts from 0: index 1 is the second alarm, stored as on, and index 2 the third,
    // stored as off and therefore locked.
    EXPECT_TRUE(view->FreeMaxDepth[1]->isEnabled());
    EXPECT_FALSE(view->FreeMaxDepth[2]->isEnabled());
    EXPECT_EQ(view->FreeMaxDepth[0]->currentText(), "60 FT");
    // Each later alarm must lie deeper than the one before: with the first at 60 ft the list of
    // the second begins 10 ft further down.
    EXPECT_EQ(view->FreeMaxDepth[1]->itemText(0), "70 FT");
}

TEST_F(DCFrmTest, AShownRowSavedWithoutAnEditComesBackColumnByColumn) {
    // The metric variant turns off tanks 1 and 2 and the depth alarms and sets the matching IDs
    // and depths to 0, so that the row agrees with itself before it is loaded. It adds two buddy
    // IDs with TMT23USE on.
    SettingsRow metric = k6877;
    for (auto [k, v] : std::initializer_list<std::pair<const char*, QVariant>>{
             {"UNITS", 1}, {"HOUR", 0}, {"SAFETYTIME", 0}, {"TANK1ON", 1}, {"TANK2ON", 1}, {"TID1", 0}, {"TID2", 0},
             {"TID4", 0}, {"DEPTH1ALARM", 0}, {"DEPTH2ALARM", 0}, {"MAXDEPTH1", 0}, {"MAXDEPTH2", 0},
             {"MAXDEPTH1_M", 0}, {"MAXDEPTH2_M", 0}, {"TMT23USE", 1}, {"BUDTID1", 1000111}, {"BUDTID2", 1000222}})
        metric.insert(QString::fromLatin1(k), v);
    struct Case {
        const char* name;
        const char* model;
        int id, serial;
        SettingsRow row;
    } cases[] = {
        {"6877 device, imperial", "TQ03", 6877, 4711, k6877},
        {"6877 device, metric, buddies", "TQ03", 6877, 4711, metric},
        {"6877 factory row", "TQ03", 6877, 0, k6877},
        {"6782 device", "TQ02", 6782, 1234, k6782},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // This also removes the staged row of the case before, which could otherwise stand in for
        // one that this save failed to write.
        log->Execute("DELETE FROM DC_SETTINGS");
        Insert(c.id, c.serial, c.row);
        Open(c.model);
        // If the save is refused, the messages shown to the user appear in the test's output.
        ASSERT_TRUE(view->SaveSettings()) << Asked().join(" | ").toStdString();
        const SettingsRow loaded = Stored(c.id, c.serial);
        // The save writes to serial number -1 and leaves the loaded row alone, so both can be read
        // back and compared.
        const SettingsRow staged = Stored(c.id, -1);
        // Columns whose controls are hidden for the model count too: a 6877 row keeps its PO2 of
        // 140 although MaxPO2Opt is not shown. Comparing as text keeps a number and the same
        // number stored as a string from counting as a difference.
        for (auto it = loaded.constBegin(); it != loaded.constEnd(); ++it) {
            if (it.key() == "DCSERIALNO") continue;
            EXPECT_EQ(staged.value(it.key()).toString(), it->toString()) << it.key().toStdString();
        }
        // The staged row carries -1, so the device it came from is remembered here; for a factory
        // row that is 0.
        EXPECT_EQ(Globals::StagingSerialNo, c.serial);
    }
}

TEST_F(DCFrmTest, SetClockGroupShowsChecksAndResets) {
    Insert(6877, 0, With({{"HOUR", 0}, {"UNITS", 1}}));   // 12-hour clock, metric
    Open("TQ03");
    EXPECT_FALSE(view->Check1->isChecked());
    EXPECT_TRUE(view->DateSel->isHidden());
    EXPECT_TRUE(view->Time_Opt->isHidden());
    EXPECT_EQ(view->TimeTxt->text(), "01:00");
    EXPECT_EQ(view->DateSel->displayFormat(), "dd/MM/yyyy");

    // click() also emits clicked, as a user's click would; setChecked would not.
    view->Check1->click();
    EXPECT_TRUE(view->Time_Opt->isChecked());
    EXPECT_FALSE(view->DateSel->isHidden());
    // While Time_Opt is ticked the date can be seen but not changed; unticking it opens the date
    // and the time for typing.
    EXPECT_FALSE(view->DateSel->isEnabled());
    EXPECT_FALSE(view->AMPMSpin->isHidden());   // 12-hour clock
    view->Time_Opt->click();
    EXPECT_TRUE(view->DateSel->isEnabled());
    EXPECT_TRUE(view->TimeTxt->isEnabled());

    // The same text can pass or fail with the clock: 13:00 gives message 725 on the 12-hour clock
    // and is accepted on the 24-hour one. The first entry has a place still unfilled.
    struct Typed {
        const char* text;
        bool twelveHour;
        int message;   // 0: accepted
    } typed[] = {{"7_:30", true, 364}, {"13:00", true, 725}, {"13:00", false, 0}, {"24:00", false, 726},
                 {"10:75", false, 727}};
    for (const Typed& t : typed) {
        SCOPED_TRACE(t.text);
        QCheckBox* clock = view->Box("Hour_Opt", t.twelveHour ? 0 : 1);
        // Click only when needed, since clicking a check box that is already ticked would normally
        // untick it.
        if (!clock->isChecked()) clock->click();
        EXPECT_EQ(view->AMPMSpin->isHidden(), !t.twelveHour);
        // Emptied for each entry so that Asked() holds this entry's message and not an earlier
        // one.
        dialogs.dialogs.clear();
        view->TimeTxt->setText(t.text);
        // Setting the text moves no focus, so the check that runs on leaving the box is called
        // directly.
        EXPECT_EQ(view->TimeTxt_LostFocus(), t.message == 0);
        if (t.message) {
            EXPECT_EQ(Asked(), QStringList({GetText(t.message)}));
            // A refused text is replaced by 01:00, so the next entry does not start from a bad
            // time.
            EXPECT_EQ(view->TimeTxt->text(), "01:00");
        } else {
            EXPECT_TRUE(Asked().isEmpty());
            EXPECT_EQ(view->TimeTxt->text(), t.text);
        }
    }
    // The spin wraps, and the box names its half of the day.
    if (!view->Box("Hour_Opt", 0)->isChecked()) view->Box("Hour_Opt", 0)->click();
    // The spin goes from AM to PM, and one more step leads back to AM instead of stopping at the
    // end.
    view->AMPMSpin->stepUp();
    EXPECT_EQ(view->AMPM_Opt->text(), "PM");
    view->AMPMSpin->stepUp();
    EXPECT_EQ(view->AMPM_Opt->text(), "AM");

    // A typed time: the save sets the clock from what was typed.
    view->TimeTxt->setText("11:45");
    // The value 1 stands for PM, so the typed 11:45 is saved as 23:45:00.
    view->AMPMSpin->setValue(1);
    view->DateSel->setDate(QDate(2025, 3, 9));
    ASSERT_TRUE(view->SaveSettings());
    // With a typed time this flag stays off and the date and time are handed over as text. The
    // date goes out month first with a two-digit year, 9 March 2025 as 03/09/25, although the
    // picker shows the day first in metric units.
    EXPECT_FALSE(Globals::SetDCClock);
    EXPECT_EQ(Globals::DCClockDate, "03/09/25");
    EXPECT_EQ(Globals::DCClockTime, "23:45:00");
    EXPECT_EQ(Stored(6877, -1).value("SYSTEMCLOCK").toInt(), 1);

    // Switching the units gives the date picker the other format.
    view->Box("Unit_Opt", 0)->click();
    EXPECT_EQ(view->DateSel->displayFormat(), "MM/dd/yyyy");
    // Every load resets the group.
    view->GetDefaultSetting();
    // The reset holds even after a typed time has been saved, so an old time cannot go out with
    // settings loaded later.
    EXPECT_FALSE(view->Check1->isChecked());
    EXPECT_TRUE(view->TimeTxt->isHidden());
}

TEST_F(DCFrmTest, TanksFollowEachOtherAndIdsBelongToTheirDevice) {
    // In these columns 1 means off. Device 1 keeps the ID 4321 for a tank that is off, so the test
    // can see it come back once the tank is on; device 2 has no second ID at all.
    Insert(6877, 1, With({{"TANK1ON", 1}, {"TANK2ON", 0}, {"TANK3ON", 0}, {"TID1", 1111}, {"TID2", 4321}}));
    Insert(6877, 2, With({{"TANK1ON", 0}, {"TANK2ON", 1}, {"TID1", 2222}, {"TID2", 0}}));
    Open("TQ03");
    // The checks that follow describe device 1, so the test stops here if another one was chosen
    // first.
    ASSERT_EQ(view->Serial_Combo->currentText(), "1");
    // Tank 1 off: tanks 2 and 3 off and locked, their ID boxes too; tank 1's box stays open.
    EXPECT_TRUE(Ticked("Tank2_Opt_1"));
    EXPECT_FALSE(Child("Tank2_Opt_0")->isEnabled());
    EXPECT_FALSE(view->NewTIDTxt[1]->isEnabled());
    EXPECT_TRUE(view->NewTIDTxt[0]->isEnabled());
    // Each tank opens the switch of the next one and no more: with tank 1 on, tank 2 can be
    // chosen, but tank 3 stays locked until tank 2 is on as well.
    view->Box("Tank1_Opt", 0)->click();
    EXPECT_TRUE(Child("Tank2_Opt_0")->isEnabled());
    EXPECT_FALSE(Child("Tank3_Opt_0")->isEnabled());
    view->Box("Tank2_Opt", 0)->click();
    EXPECT_TRUE(Child("Tank3_Opt_0")->isEnabled());
    EXPECT_TRUE(view->NewTIDTxt[1]->isEnabled());
    EXPECT_EQ(view->NewTIDTxt[1]->text(), "4321");

    // The other device: its own IDs only.
    const int second = view->Serial_Combo->findText("2");
    view->Serial_Combo->setCurrentIndex(second);
    // setCurrentIndex does not emit activated, which Qt keeps for a choice made by the user, so
    // the test sends it itself.
    emit view->Serial_Combo->activated(second);
    EXPECT_EQ(view->NewTIDTxt[0]->text(), "2222");
    // A stored ID of 0 is shown as an empty box, and the 4321 of the first device must not remain
    // in it.
    EXPECT_EQ(view->NewTIDTxt[1]->text(), "");
    ASSERT_TRUE(view->SaveSettings());
    // The empty box is saved as 0 again, and the staged row belongs to device 2.
    EXPECT_EQ(Stored(6877, -1).value("TID2").toInt(), 0);
    EXPECT_EQ(Globals::StagingSerialNo, 2);
}

TEST_F(DCFrmTest, DepthAlarmsRiseAndFollowTheirSwitches) {
    Insert(6877, 0, With({{"UNITS", 0}, {"DEPTH1ALARM", 1}, {"DEPTH2ALARM", 1}, {"DEPTH3ALARM", 1},
                          {"MAXDEPTH1", 60}, {"MAXDEPTH2", 100}, {"MAXDEPTH3", 120}}));
    Open("TQ03");
    EXPECT_EQ(view->FreeMaxDepth[2]->currentText(), "120 FT");
    const int pick = view->FreeMaxDepth[0]->findText("100 FT");
    // Raising alarm 1 from 60 to 100 ft pushes the others. The list of alarm 2 now starts at 110,
    // so its old 100 is gone and it moves to 110; the list of alarm 3 starts at 120, so its 120
    // still fits and stays.
    view->FreeMaxDepth[0]->setCurrentIndex(pick);
    emit view->FreeMaxDepth[0]->activated(pick);
    EXPECT_EQ(view->FreeMaxDepth[1]->itemText(0), "110 FT");
    EXPECT_EQ(view->FreeMaxDepth[1]->currentText(), "110 FT");
    EXPECT_EQ(view->FreeMaxDepth[2]->itemText(0), "120 FT");
    EXPECT_EQ(view->FreeMaxDepth[2]->currentText(), "120 FT");

    view->Box("Depth1_Opt", 1)->click();   // alarm 1 off: the later ones go off with it
    EXPECT_TRUE(Ticked("Depth2_Opt_1"));
    EXPECT_TRUE(Ticked("Depth3_Opt_1"));
    // Alarm 1 is included: its own depth box is locked too while it is off.
    for (int k = 0; k < 3; ++k) EXPECT_FALSE(view->FreeMaxDepth[k]->isEnabled());
    EXPECT_FALSE(Child("Depth2_Opt_0")->isEnabled());
    // Turning alarm 1 back on does not bring back the later ones. Alarm 2 can be switched on again
    // but is still off, and alarm 3 waits for alarm 2.
    view->Box("Depth1_Opt", 0)->click();
    EXPECT_TRUE(view->FreeMaxDepth[0]->isEnabled());
    EXPECT_FALSE(view->FreeMaxDepth[1]->isEnabled());
    EXPECT_TRUE(Child("Depth2_Opt_0")->isEnabled());
    EXPECT_FALSE(Child("Depth3_Opt_0")->isEnabled());
    ASSERT_TRUE(view->SaveSettings());
    const SettingsRow staged = Stored(6877, -1);
    // The 100 ft chosen before alarm 1 was switched off and on again has been kept.
    EXPECT_EQ(staged.value("MAXDEPTH1").toInt(), 100);
    EXPECT_EQ(staged.value("DEPTH2ALARM").toInt(), 0);
    EXPECT_EQ(staged.value("MAXDEPTH2").toInt(), 0);   // an alarm switched off is stored at 0
}

// Rules of models the model names do not reach, with the model forced.
TEST_F(DCFrmTest, FourTankScreensAreShownReadOnly) {
    // The stored numbers have different offsets. NORMALSETS 3 ticks button 2 and FREESETS 4 button
    // 3, but GAUGESETS 2 ticks button 0. The bits of NORMALSETP match the box numbers directly, 0,
    // 3 and 16, while in GAUGESETP bit 0 ticks box 0, bit 5 ticks box 4 and bit 11 none of the ten
    // boxes.
    Insert(6877, 0, With({{"NORMALSETS", 3}, {"GAUGESETS", 2}, {"FREESETS", 4}, {"NORMALSETD", 6},
                          {"NORMALSETP", (1 << 0) | (1 << 3) | (1 << 16)}, {"GAUGESETP", (1 << 5) | (1 << 11) | 1},
                          {"MYINFO", "Ann Diver#+1 555 0100"}}));
    Open("TQ03");
    EXPECT_TRUE(Hidden("ScreensFrame"));
    // The model is changed on the open view, so the row loaded for 6877 is shown by the rules of
    // 6871.
    view->ForceModel(6871);
    EXPECT_FALSE(Hidden("ScreensFrame"));
    EXPECT_TRUE(view->NormalShortCut_Opt[2]->isChecked());
    EXPECT_TRUE(view->GaugeShortCut_Opt[0]->isChecked());
    EXPECT_TRUE(view->FreeShortCut_Opt[3]->isChecked());
    for (QRadioButton* b : view->NormalDive_Opt) EXPECT_FALSE(b->isChecked());   // 6 is out of range
    for (int i = 0; i < 17; ++i) EXPECT_EQ(view->NormalPreview_Opt[i]->isChecked(), i == 0 || i == 3 || i == 16) << i;
    for (int i = 0; i < 10; ++i) EXPECT_EQ(view->GaugePreview_Opt[i]->isChecked(), i == 0 || i == 4) << i;
    EXPECT_EQ(view->Info[0]->text(), "Ann Diver");
    EXPECT_EQ(view->Info[1]->text(), "+1 555 0100");
    // The # in MYINFO separates the lines. The text has one of them, so two boxes are filled and
    // the third stays empty.
    EXPECT_EQ(view->Info[2]->text(), "");
    EXPECT_FALSE(view->NormalShortCut_Opt[0]->isEnabled());
    EXPECT_FALSE(view->NormalPreview_Opt[1]->isEnabled());
    EXPECT_TRUE(view->Info[0]->isReadOnly());
    // At most four normal-mode preview screens.
    view->NormalPreview_Opt[5]->setChecked(true);
    // The box is disabled, so a click would do nothing; the test sets the tick and calls the
    // handler itself. Boxes 0, 3 and 16 are ticked from the row, and box 5 makes the fourth, which
    // is allowed.
    view->NormalPreview_Opt_Click(5);
    EXPECT_TRUE(Asked().isEmpty());
    view->NormalPreview_Opt[7]->setChecked(true);
    view->NormalPreview_Opt_Click(7);
    // Box 7 would be the fifth: the message appears and that tick alone is taken back.
    EXPECT_EQ(Asked(), QStringList({GetText(872)}));
    EXPECT_FALSE(view->NormalPreview_Opt[7]->isChecked());
    EXPECT_TRUE(view->NormalPreview_Opt[5]->isChecked());
}

TEST_F(DCFrmTest, PackedFreeDiveAlarmsHaveTheirOwnLayout) {
    // Four values share one number, a byte each from the lowest up: 45, 35, 120 and 12. With 12 in
    // the top byte the number still fits a positive int.
    const int packed = 45 | (35 << 8) | (120 << 16) | (12 << 24);
    Insert(6877, 0, With({{"UNITS", 0}, {"RESERVED1", packed}}));
    Open("TQ03");
    view->ForceModel(6776);
    // The first tab is hidden for this model, so the free-dive tab has to be the current one.
    EXPECT_FALSE(view->SmartTab2->isTabVisible(0));
    EXPECT_EQ(view->SmartTab2->currentIndex(), 1);
    for (const char* n : {"FDW_EDT_Opt", "FDW_SRT_Opt", "FDW_RDI_Opt", "fdw_BDSI_Opt_0", "FDW_Audible_Opt_0",
                          "OsenXPLabel2_26"})
        EXPECT_FALSE(Hidden(n)) << n;
    for (const char* n : {"FO2_Opt_0", "EDTALARM_Opt_0", "OsenXPLabel2_7"}) EXPECT_TRUE(Hidden(n)) << n;
    // The lowest byte is split into minutes and seconds: 45 is 0 minutes and 45 seconds, whereas
    // 75 would not fit the one-minute limit tested below.
    EXPECT_EQ(view->fdw_BDSI_Opt[0]->currentText(), "0");
    EXPECT_EQ(view->fdw_BDSI_Opt[1]->currentText(), "45");
    // What is shown need not be the stored number: 35 appears as 30 and, one line down, 120 as 100
    // FT. The top byte, 12, is shown unchanged.
    EXPECT_EQ(view->FDW_EDT_Opt->currentText(), "30");
    EXPECT_EQ(view->FDW_RDI_Opt->currentText(), "100 FT");
    EXPECT_EQ(view->FDW_SRT_Opt->currentText(), "12");
    // One minute at most: minutes 1 puts the seconds back to 00.
    view->fdw_BDSI_Opt[0]->setCurrentIndex(1);
    // Sent by hand because setCurrentIndex alone does not count as a choice by the user.
    emit view->fdw_BDSI_Opt[0]->activated(1);
    EXPECT_EQ(view->fdw_BDSI_Opt[1]->currentText(), "00");
    // The depth interval carries no unit: the metric view shows the other unit's 0.
    view->Box("Unit_Opt", 1)->click();
    // A value of 0 is shown as OFF, so the 100 FT seen before is not converted to metres.
    EXPECT_EQ(view->FDW_RDI_Opt->currentText(), "OFF");
}

}  // namespace
}  // namespace settingstest
