/*
 * Fills a ViewState from one settings row, then keeps it in step when units or a free-dive depth
 * change. The row first becomes switch pairs and working values, the list builders turn the values
 * into entries and selections, and TakeListChoices copies those selections into the entries. The
 * order matters: imperial() reads the unit pair, so the pairs must be loaded before anything that
 * depends on the unit. ViewState outlives a load, so a list that is not rebuilt for a model keeps
 * its earlier content.
 */
#include "devicesettings/view_load.h"

#include "devicesettings/switch_pairs.h"

namespace devicesettings {

namespace {

// A selection of -1 is outside the list, for which value() returns an empty string.
QString SelectedText(const ValueList& list) { return list.entries.value(list.selected); }

void FreeDiveDepthTexts(std::int32_t m, ViewState& s) {
    // The free-dive depth lists show the alarm depths in the unit of the view.
    s.freeDepth = FreeDepthListsOf(m, s.imperial(), s.values);
}

int Position(const ValueList& l, const QString& text) { return int(l.entries.indexOf(text)); }

// Model 6776 keeps its free-dive alarms packed in one column.
void PackedFreeDiveLists(ViewState& s) {
    WorkingValues& v = s.values;
    s.fdwSrt = FdwSrtList();
    s.fdwEdt = FdwEdtList();
    s.fdwRdi = FdwRdiList(s.imperial(), v);
    s.fdwBdsi = FdwBdsiListsOf();
    // FdwBDSI is a total in seconds: 75 selects 1 minute and 15 seconds. From 120 on no minutes
    // entry is selected.
    s.fdwBdsi.minutes.selected = v.FdwBDSI / 60 <= 1 ? v.FdwBDSI / 60 : -1;
    s.fdwBdsi.seconds.selected = v.FdwBDSI % 60;
    // The entry is found by its two-digit text, 5 as "05"; a text that is not in the list gives
    // -1.
    s.fdwEdt.selected = v.FdwEDT == 0 ? 0 : Position(s.fdwEdt, QStringLiteral("%1").arg(v.FdwEDT, 2, 10, QLatin1Char('0')));
    s.fdwSrt.selected = v.FdwSRT <= 30 ? v.FdwSRT : -1;
}

}  // namespace

void LoadView(const SettingsRow& row, std::int32_t m, const QString& serialText, std::uint8_t niBarSegments,
              ViewState& s) {
    // Goes first because s.imperial() below reads the Unit_Opt pair that this sets.
    LoadSwitchPairs(row, m, s.entries);
    LoadWorkingValues(row, m, serialText, s.imperial(), s.values);
    // Needs the TID and BudTID values loaded just above for its ID boxes.
    LoadTransmitters(row, m, s.values, s.entries);
    s.safety = SafetyStopListsOf(m, s.imperial(), s.values);
    s.entries.clockFromPc = false;
    s.maxDepth = MaxDepthList(m, s.imperial(), s.values);
    s.turnPsi = TurnPsiList(m, s.imperial(), s.values);
    s.endPsi = EndPsiList(m, s.imperial(), s.values);
    s.edt = EdtList(m, s.values);
    s.dtr = DtrList(m, s.values);
    s.po2 = PO2List(s.values.PO2);
    if (m == 6877) {
        s.po2Gas2 = PO2List(s.values.PO2Gas2);
        s.po2Gas3 = PO2List(s.values.PO2Gas3);
    }
    s.niBar = NiBarList(m, niBarSegments, s.values);
    s.backlight = BacklightList(m, s.values);
    if (m == 6771) s.backlightLevel = BacklightLevelList(s.values);
    s.sampleRate = SampleRateList(m, s.imperial(), s.values);
    if (m == 6590 || m == 6669 || m == 6868) s.atr = AtrList(m, s.values);
    // The set-clock group starts unticked with the time "01:00" on every load.
    s.entries.setClock = false;
    s.entries.timeText = QStringLiteral("01:00");
    s.entries.clockDate = QDate::currentDate();
    FreeDiveDepthTexts(m, s);
    if (m == 6776) PackedFreeDiveLists(s);
    // Must stay last, since it copies the selections that the builders above have made.
    TakeListChoices(s);
}

void UnitsChanged(std::int32_t m, ViewState& s) {
    // Works from the working values without reading the row again, so choices already stored there
    // survive. The lists that do not depend on the unit are left as they are.
    s.maxDepth = MaxDepthList(m, s.imperial(), s.values);
    s.turnPsi = TurnPsiList(m, s.imperial(), s.values);
    s.endPsi = EndPsiList(m, s.imperial(), s.values);
    s.sampleRate = SampleRateList(m, s.imperial(), s.values);
    s.safety = SafetyStopListsOf(m, s.imperial(), s.values);
    FreeDiveDepthTexts(m, s);
    if (m == 6776) s.fdwRdi = FdwRdiList(s.imperial(), s.values);
    TakeListChoices(s);
}

void FreeDepthPicked(std::int32_t m, int index, const QString& text, ViewState& s) {
    FreeDepthChosen(m, s.imperial(), index, text, s.values, s.freeDepth);
    // The entries hold copies of the selections, so they are taken again after the choice.
    TakeListChoices(s);
}

// For lists with no selection the text becomes empty and the index -1, which replaces whatever an
// earlier load left in the entries.
void TakeListChoices(ViewState& s) {
    ViewEntries& e = s.entries;
    for (int n = 0; n < 3; ++n) e.freeMaxDepthText[n] = SelectedText(s.freeDepth[n]);
    e.fdwEdtText = SelectedText(s.fdwEdt);
    e.fdwSrtText = SelectedText(s.fdwSrt);
    e.fdwRdiText = SelectedText(s.fdwRdi);
    e.fdwBdsiMinutesText = SelectedText(s.fdwBdsi.minutes);
    e.fdwBdsiSecondsText = SelectedText(s.fdwBdsi.seconds);
    e.maxDepthText = SelectedText(s.maxDepth);
    e.maxDepthIndex = s.maxDepth.selected;
    e.turnPsiIndex = s.turnPsi.selected;
    e.endPsiIndex = s.endPsi.selected;
    e.edtIndex = s.edt.first.selected;
    e.edtHoursText = SelectedText(s.edt.first);
    e.edtMinutesText = SelectedText(s.edt.minutes);
    e.niBGText = SelectedText(s.niBar);
    e.dtrIndex = s.dtr.selected;
    e.atrIndex = s.atr.selected;
    e.maxPO2Text = SelectedText(s.po2);
    e.backLiteIndex = s.backlight.selected;
    e.safetyStopIndex = s.safety.mode.selected;
    e.stopTimeIndex = s.safety.time.selected;
    e.stopDepthIndex = s.safety.depth.selected;
    e.sampleRateIndex = s.sampleRate.selected;
}

}  // namespace devicesettings
