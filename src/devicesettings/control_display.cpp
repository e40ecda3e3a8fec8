/*
 * Works out which settings controls are shown and enabled for a model, and keeps the choices that
 * depend on one another consistent. The choices live in the view entries and the result in the
 * display object. The click handler for depth alarms updates both, but the one for slot roles
 * changes the entries alone, so the tank display has to be updated after it. A recurring rule is
 * the chain: an item opens only when the one before it is on, and switching one off switches off
 * those behind it.
 */
#include "devicesettings/control_display.h"

#include "devicesettings/settings_choice.h"

#include <algorithm>
#include <initializer_list>

namespace devicesettings {

namespace {

bool In(std::int32_t m, std::initializer_list<int> models) {
    return std::find(models.begin(), models.end(), m) != models.end();
}

// Box 0 is the on side of a pair and box 1 the off side, so Tank1_Opt_0 set means that tank 1 is
// on.
QString Box(const QString& pair, int i) { return pair + u'_' + QString::number(i); }
QString Label(int i) { return QStringLiteral("OsenXPLabel2_%1").arg(i); }

// Writes both boxes, so a pair does not end up with both set or both clear.
void SetOn(ViewEntries& e, const QString& pair, bool on) {
    e.SetBox(pair, 0, on);
    e.SetBox(pair, 1, !on);
}
QString Tank(int n) { return QStringLiteral("Tank%1_Opt").arg(n); }
QString Bud(int k) { return QStringLiteral("BUD%1_Opt").arg(k); }
// The on side of this pair means that slot n serves tank n, the off side that it serves buddy n -
// 1. BuddyUse picks the off side.
QString Use(int n) { return QStringLiteral("TMT%1_Opt").arg(n); }
void BuddyUse(ViewEntries& e, int n) { SetOn(e, Use(n), false); }

}  // namespace

void ControlDisplay::ShowPair(const QString& pair, bool shown) {
    Show(Box(pair, 0), shown);
    Show(Box(pair, 1), shown);
}
void ControlDisplay::EnablePair(const QString& pair, bool on) {
    Enable(Box(pair, 0), on);
    Enable(Box(pair, 1), on);
}
// A control that was never given a state counts as hidden, and asking for it adds no entry.
// Enabled() treats unknown names the same way.
bool ControlDisplay::Shown(const QString& name) const {
    const auto it = visible.find(name);
    return it != visible.end() && it->second;
}
bool ControlDisplay::Enabled(const QString& name) const {
    const auto it = enabled.find(name);
    return it != enabled.end() && it->second;
}

bool On(const ViewEntries& e, const QString& pair) { return e.Box(pair, 0); }

// Sets the controls that depend on the model, reading the entries without changing them. The depth
// alarms are hidden and locked first and opened again further down for free-dive models, so those
// steps must keep their order.
void FlagDisplay(std::int32_t m, const ViewEntries& e, ControlDisplay& d) {
    // Settings that no model of the view carries.
    for (const char* p : {"Date_Opt", "HomeAway_Opt", "DualTime_Opt"}) d.ShowPair(QString::fromLatin1(p), false);
    for (int l : {39, 40, 43, 44, 41}) d.Show(Label(l), false);
    d.Show(QStringLiteral("ALTTime_Opt"), false);
    d.Show(QStringLiteral("NDLOpt"), false);

    d.ShowPair(QStringLiteral("DeepStop_Opt"), m == 6877);
    d.Show(Label(38), m == 6877);

    const bool packed = m == 6776;
    // Tab 1 is hidden for 6776, so the selection has to move to tab 2.
    d.alarmTabShown[1] = !packed;
    d.alarmTabSelected = packed ? 2 : 1;
    for (int l : {7, 23, 33}) d.Show(Label(l), !packed);
    for (int l : {26, 30, 27, 28, 36, 37}) d.Show(Label(l), packed);
    for (const char* c : {"FDW_EDT_Opt", "FDW_SRT_Opt", "FDW_RDI_Opt", "fdw_BDSI_Opt_0", "fdw_BDSI_Opt_1"})
        d.Show(QString::fromLatin1(c), packed);
    d.ShowPair(QStringLiteral("FO2_Opt"), !packed);
    d.ShowPair(QStringLiteral("EDTALARM_Opt"), !packed);
    d.ShowPair(QStringLiteral("FDW_Audible_Opt"), packed);

    // Depth alarms: off and locked unless the model has them and they are on.
    for (int k = 0; k < 3; ++k) d.Enable(QStringLiteral("FreeMaxDepth_%1").arg(k), false);
    for (int k = 1; k <= 3; ++k) d.ShowPair(QStringLiteral("Depth%1_Opt").arg(k), false);
    const bool receiver = In(m, {6669, 6679});
    d.ShowPair(QStringLiteral("Receiver_Opt"), receiver);
    d.Show(Label(4), receiver);
    const bool gaugeHidden = IsFreeDiveModel(m) || In(m, {6674, 6675, 6676, 6782});
    d.ShowPair(QStringLiteral("Gauge_Opt"), !gaugeHidden);
    d.Show(Label(8), !gaugeHidden);
    const bool conserve = In(m, {6766, 6768, 6771, 6778, 6789, 6790, 6870, 6871, 6876, 6877});
    d.ShowPair(QStringLiteral("Conserve_Opt"), conserve);
    d.Show(Label(35), conserve);
    // Alarm k owns list k - 1, and the alarms open in turn. With alarm 1 on and alarm 2 off, only
    // FreeMaxDepth_0 is enabled, pair 2 can be clicked and pair 3 is locked.
    if (IsFreeDiveModel(m)) {
        for (int k = 1; k <= 3; ++k) {
            const QString pair = QStringLiteral("Depth%1_Opt").arg(k);
            d.ShowPair(pair, true);
            d.Enable(QStringLiteral("FreeMaxDepth_%1").arg(k - 1), e.Box(pair, 0));
        }
        d.EnablePair(QStringLiteral("Depth2_Opt"), e.Box(QStringLiteral("Depth1_Opt"), 0));
        d.EnablePair(QStringLiteral("Depth3_Opt"), e.Box(QStringLiteral("Depth2_Opt"), 0));
    }
    d.ShowPair(QStringLiteral("NDC_Opt"), false);
    d.Show(Label(45), false);
    d.ShowPair(QStringLiteral("GaugeTimer_Opt"), m == 6877);
    d.Show(Label(46), m == 6877);
}

// Brings the tank and buddy controls into line with the entries, correcting entries that break the
// order of the slots. With s below 3 it shows at most the first transmitter, for s = 1, and leaves
// the entries alone. Later steps read entries that earlier ones have corrected, so their order
// counts.
void TankDisplayUpdate(std::int32_t m, int s, ViewEntries& e, ControlDisplay& d, bool fromLoad) {
    // Starts from a blank display on load; other calls build on what is already shown. There are
    // three buddy fields to four transmitter fields, hence the test on i.
    if (fromLoad) {
        for (int n = 1; n <= 4; ++n) d.ShowPair(Tank(n), false);
        for (int k = 1; k <= 3; ++k) d.ShowPair(Bud(k), false);
        for (int n = 2; n <= 4; ++n) d.ShowPair(Use(n), false);
        d.ShowPair(QStringLiteral("TMT23USE_Opt"), false);
        d.Show(Label(34), false);
        for (int i = 0; i < 4; ++i) {
            for (const char* c : {"IDLbl_%1", "NewTIDTxt_%1", "TMTLbl_%1"}) d.Show(QString::fromLatin1(c).arg(i), false);
            if (i < 3)
                for (const char* c : {"BUDLbl_%1", "NewBUDTID_%1", "BUDIDLbl_%1"})
                    d.Show(QString::fromLatin1(c).arg(i), false);
        }
    }
    if (s == 1 || s >= 3) {
        d.Show(QStringLiteral("TMTLbl_0"), true);
        d.Show(QStringLiteral("NewTIDTxt_0"), true);
        d.Show(QStringLiteral("IDLbl_0"), true);
        d.ShowPair(Tank(1), true);
    }
    if (s < 3) return;
    // 6877 gets three tanks and no buddies, so it is finished here and skips the slot logic below.
    if (m == 6877) {
        for (int n = 1; n <= 3; ++n) {
            d.ShowPair(Tank(n), true);
            // Tank 2 is unlocked nowhere else in this branch, so without this a lock from an
            // earlier call would stay after tank 1 is switched on.
            d.EnablePair(Tank(n), true);
        }
        for (int i = 1; i <= 2; ++i)
            for (const char* c : {"TMTLbl_%1", "IDLbl_%1", "NewTIDTxt_%1"}) d.Show(QString::fromLatin1(c).arg(i), true);
        d.ShowPair(QStringLiteral("TMT23USE_Opt"), false);
        for (int k = 1; k <= 2; ++k) {
            d.ShowPair(Bud(k), false);
            d.EnablePair(Bud(k), false);
            for (const char* c : {"BUDLbl_%1", "BUDIDLbl_%1", "NewBUDTID_%1"})
                d.Show(QString::fromLatin1(c).arg(k - 1), false);
        }
        d.Show(Label(34), false);
        // Switches tank 2 off before the next test reads it, so that test then also locks the ID
        // fields of tanks 2 and 3.
        if (!On(e, Tank(1))) {
            SetOn(e, Tank(2), false);
            SetOn(e, Tank(3), false);
            d.EnablePair(Tank(2), false);
            d.EnablePair(Tank(3), false);
        }
        if (On(e, Tank(2))) {
            d.EnablePair(Tank(3), true);
            d.Enable(QStringLiteral("NewTIDTxt_1"), true);
        } else {
            SetOn(e, Tank(3), false);
            d.EnablePair(Tank(3), false);
            d.Enable(QStringLiteral("NewTIDTxt_1"), false);
        }
        d.Enable(QStringLiteral("NewTIDTxt_2"), On(e, Tank(3)));
        return;
    }

    // Models with buddy slots: slot n serves tank n or buddy n-1.
    const bool four = m == 6871;
    for (int i = 0; i <= 2; ++i) d.Show(QStringLiteral("TMTLbl_%1").arg(i), true);
    for (int i = 0; i <= 2; ++i) d.Show(QStringLiteral("BUDLbl_%1").arg(i), false);
    if (four) d.Show(QStringLiteral("TMTLbl_3"), true);
    // An empty slot empties those behind it: when slot 2 serves a tank and tank 2 is off, tanks 3
    // and 4 go off. Buddies follow the same rule among themselves.
    if (!On(e, Tank(1))) {
        for (int n = 2; n <= 4; ++n) SetOn(e, Tank(n), false);
    }
    if (e.Box(Use(2), 0) && !On(e, Tank(2))) {
        SetOn(e, Tank(3), false);
        SetOn(e, Tank(4), false);
    }
    if (e.Box(Use(3), 0) && !On(e, Tank(3))) SetOn(e, Tank(4), false);
    if (e.Box(Use(2), 1) && !On(e, Bud(1))) {
        SetOn(e, Bud(2), false);
        SetOn(e, Bud(3), false);
    }
    if (e.Box(Use(3), 1) && !On(e, Bud(2))) SetOn(e, Bud(3), false);
    // Buddies come after tanks: once a slot serves a buddy, the later slots do too. Slot 3 is
    // settled here before it is tested for slot 4.
    if (e.Box(Use(2), 1)) {
        BuddyUse(e, 3);
        BuddyUse(e, 4);
    }
    if (four && e.Box(Use(3), 1)) BuddyUse(e, 4);
    d.ShowPair(Use(2), true);
    d.ShowPair(Use(3), true);
    if (four) d.ShowPair(Use(4), true);
    d.Enable(QStringLiteral("NewTIDTxt_0"), On(e, Tank(1)));
    // Slots count from 2 here, the field names from 0. Slot 3 uses Tank3_Opt and NewTIDTxt_2 as a
    // tank, or BUD2_Opt and NewBUDTID_1 as a buddy; one group is shown and the other hidden.
    for (int n = 2; n <= (four ? 4 : 3); ++n) {
        const int k = n - 1;
        const bool t = e.Box(Use(n), 0);
        d.Show(QStringLiteral("NewTIDTxt_%1").arg(n - 1), t);
        d.Show(QStringLiteral("IDLbl_%1").arg(n - 1), t);
        d.Show(QStringLiteral("BUDIDLbl_%1").arg(k - 1), !t);
        d.Enable(QStringLiteral("NewTIDTxt_%1").arg(n - 1), On(e, Tank(n)));
        d.ShowPair(Tank(n), t);
        d.ShowPair(Bud(k), !t);
        d.Show(QStringLiteral("NewBUDTID_%1").arg(k - 1), !t);
        d.Enable(QStringLiteral("NewBUDTID_%1").arg(k - 1), On(e, Bud(k)));
    }
    const bool tank1 = On(e, Tank(1));
    // A slot counts as filled when its tank or its buddy is on. Both pairs of a slot are enabled
    // alike, since only the one for its present role is visible.
    const bool slot2 = On(e, Bud(1)) || On(e, Tank(2));
    const bool slot3 = On(e, Bud(2)) || On(e, Tank(3));
    d.EnablePair(Tank(2), tank1);
    d.EnablePair(Bud(1), tank1);
    d.EnablePair(Use(2), slot2);
    d.EnablePair(Tank(3), slot2 && tank1);
    d.EnablePair(Bud(2), slot2 && tank1);
    // The role of slot 3 can be changed only once the slot is on in its present role. With tanks 1
    // and 2 on and tank 3 off, Tank3_Opt is enabled but TMT3_Opt stays locked.
    d.EnablePair(Use(3), (e.Box(Use(3), 1) && On(e, Bud(2)) && slot2 && tank1) ||
                             (e.Box(Use(3), 0) && On(e, Tank(3)) && slot2 && tank1));
    if (four) {
        // Slot 4 needs tank 1 on and both slots between filled.
        const bool t4 = slot3 && slot2 && tank1;
        d.EnablePair(Tank(4), t4);
        d.EnablePair(Bud(3), t4);
        d.EnablePair(Use(4), (e.Box(Use(4), 1) && On(e, Bud(3)) && t4) || (e.Box(Use(4), 0) && On(e, Tank(4)) && t4));
    }
}

// Carries the on state over when slot ind + 1 changes its role: to a tank when n is not 0, to a
// buddy when it is. For n = 0 the slot's own role pair is not written, so that choice has to be in
// the entries already. Other values of ind change nothing.
void TMT_Set(int ind, int n, ViewEntries& e) {
    auto tankUse = [&](int slot) { SetOn(e, Use(slot), true); };
    switch (ind) {
    case 1:
        if (n != 0) {
            if (On(e, Bud(1))) {
                SetOn(e, Tank(2), true);
                SetOn(e, Bud(1), false);
            }
        } else {
            if (On(e, Tank(2))) {
                SetOn(e, Tank(2), false);
                SetOn(e, Bud(1), true);
            }
            // A tank cannot follow a buddy, so tanks that are on further back move as well: tanks
            // 2 and 3 on become buddies 1 and 2 on.
            if (e.Box(Use(3), 0) && On(e, Tank(3))) {
                SetOn(e, Tank(3), false);
                SetOn(e, Bud(2), true);
                BuddyUse(e, 3);
            }
            if (e.Box(Use(4), 0) && On(e, Tank(4))) {
                SetOn(e, Tank(4), false);
                SetOn(e, Bud(3), true);
                BuddyUse(e, 4);
            }
        }
        break;
    case 2:
        if (n != 0) {
            // Slot 3 can take a tank only behind a tank in slot 2; otherwise the choice is put
            // back to buddy.
            if (e.Box(Use(2), 0)) {
                tankUse(3);
                if (On(e, Bud(2))) {
                    SetOn(e, Tank(3), true);
                    SetOn(e, Bud(2), false);
                }
            } else {
                BuddyUse(e, 3);
            }
        } else {
            if (On(e, Tank(3))) {
                SetOn(e, Tank(3), false);
                SetOn(e, Bud(2), true);
            }
            // Slot 4 has to follow slot 3 into the buddy role and keeps its on state there.
            if (e.Box(Use(4), 0) && On(e, Tank(4))) {
                SetOn(e, Tank(4), false);
                BuddyUse(e, 4);
                SetOn(e, Bud(3), true);
            }
        }
        break;
    case 3:
        if (n != 0) {
            // The same rule one slot further: without a tank in slot 3, slot 4 goes back to buddy.
            if (e.Box(Use(3), 0)) {
                if (On(e, Bud(3))) {
                    SetOn(e, Tank(4), true);
                    SetOn(e, Bud(3), false);
                }
            } else {
                BuddyUse(e, 4);
            }
        } else if (On(e, Tank(4))) {
            SetOn(e, Tank(4), false);
            SetOn(e, Bud(3), true);
        }
        break;
    default:
        break;
    }
}

// Keeps the chain of depth alarms after a click on alarm k, from 1 to 3. The new state is read
// from the entries, so the click must be recorded there first.
void DepthAlarmClicked(int k, ViewEntries& e, ControlDisplay& d) {
    auto list = [](int i) { return QStringLiteral("FreeMaxDepth_%1").arg(i); };
    auto pair = [](int i) { return QStringLiteral("Depth%1_Opt").arg(i); };
    const bool on = e.Box(pair(k), 0);
    if (k == 1) {
        if (on) {
            d.Enable(list(0), true);
            d.EnablePair(pair(2), true);
            // Pair 3 depends on alarm 2, so switching alarm 1 on does not open it by itself.
            d.EnablePair(pair(3), e.Box(pair(2), 0));
        } else {
            // Locks all three lists and clears the later alarms, so that switching alarm 1 on
            // again does not bring them back.
            for (int i = 0; i < 3; ++i) d.Enable(list(i), false);
            SetOn(e, pair(2), false);
            SetOn(e, pair(3), false);
            d.EnablePair(pair(2), false);
            d.EnablePair(pair(3), false);
        }
    } else if (k == 2) {
        if (on) {
            // FreeMaxDepth_2 is not opened here; that takes a click on alarm 3.
            d.Enable(list(1), true);
            d.EnablePair(pair(3), true);
        } else {
            d.Enable(list(1), false);
            d.Enable(list(2), false);
            SetOn(e, pair(3), false);
            d.EnablePair(pair(3), false);
        }
    } else if (k == 3) {
        // No alarm comes after the third, so only its own list changes.
        d.Enable(list(2), on);
    }
}

}  // namespace devicesettings
