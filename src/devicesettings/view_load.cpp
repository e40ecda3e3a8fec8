#include "devicesettings/view_load.h"

#include "devicesettings/switch_pairs.h"

namespace devicesettings {

namespace {

QString SelectedText(const ValueList& list) { return list.entries.value(list.selected); }

void FreeDiveDepthTexts(ViewState& s) {
    // The free-dive depth lists show the alarm depth in the unit of the view.
    const QVariant feet[3] = {s.values.MaxDepth1, s.values.MaxDepth2, s.values.MaxDepth3};
    const int metres[3] = {s.values.MaxDepth1M, s.values.MaxDepth2M, s.values.MaxDepth3M};
    for (int n = 0; n < 3; ++n)
        s.entries.freeMaxDepthText[n] = s.imperial() ? (feet[n].isNull() ? QString() : feet[n].toString())
                                                     : QString::number(metres[n]);
}

}  // namespace

void LoadView(const SettingsRow& row, std::int32_t m, const QString& serialText, std::uint8_t niBarSegments,
              ViewState& s) {
    LoadSwitchPairs(row, m, s.entries);
    LoadWorkingValues(row, m, serialText, s.imperial(), s.values);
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
    FreeDiveDepthTexts(s);
    TakeListChoices(s);
}

void UnitsChanged(std::int32_t m, ViewState& s) {
    s.maxDepth = MaxDepthList(m, s.imperial(), s.values);
    s.turnPsi = TurnPsiList(m, s.imperial(), s.values);
    s.endPsi = EndPsiList(m, s.imperial(), s.values);
    s.sampleRate = SampleRateList(m, s.imperial(), s.values);
    s.safety = SafetyStopListsOf(m, s.imperial(), s.values);
    FreeDiveDepthTexts(s);
    TakeListChoices(s);
}

void TakeListChoices(ViewState& s) {
    ViewEntries& e = s.entries;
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
