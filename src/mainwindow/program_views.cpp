/*
 * Ties each view number to a factory for the window that serves it, so a view can be made from its
 * number and a parent alone. Building the table creates no window; that happens when a factory is
 * called. The same function also connects the cylinder dialog to the tank panel.
 */
#include "mainwindow/program_views.h"

#include "devicesettings/dc_frm.h"
#include "diveeditor/dive_frm.h"
#include "profileview/details_frm.h"
#include "queries/history_frm.h"
#include "queries/queries_frm.h"
#include "diveeditor/tank_panel.h"
#include "registers/buddies_frm.h"
#include "registers/cylinder_frm.h"
#include "registers/gear_frm.h"
#include "registers/location_frm.h"
#include "registers/personal_frm.h"

namespace tydra {

navigation::ViewTable ProgramViews() {
    navigation::ViewTable views;
    // The stated return type makes the lambda yield the base pointer, not its own class; each call
    // makes a new form.
    views[navigation::kPersonal] = [](QWidget* parent) -> navigation::ViewForm* { return new PersonalFrm(parent); };
    views[navigation::kBuddies] = [](QWidget* parent) -> navigation::ViewForm* { return new BuddiesFrm(parent); };
    views[navigation::kLocation] = [](QWidget* parent) -> navigation::ViewForm* { return new LocationFrm(parent); };
    views[navigation::kDiveComputer] = [](QWidget* parent) -> navigation::ViewForm* {
        return new devicesettings::DCFrm(parent);
    };
    views[navigation::kDive] = [](QWidget* parent) -> navigation::ViewForm* { return new DiveFrm(parent); };
    views[navigation::kGear] = [](QWidget* parent) -> navigation::ViewForm* { return new GearFrm(parent); };
    views[navigation::kDetails] = [](QWidget* parent) -> navigation::ViewForm* {
        return new profileview::DetailsFrm(parent);
    };
    views[navigation::kHistory] = [](QWidget* parent) -> navigation::ViewForm* { return new HistoryFrm(parent); };
    views[navigation::kQueries] = [](QWidget* parent) -> navigation::ViewForm* { return new QueriesFrm(parent); };
    // The Dive view's cylinder button opens the cylinder definitions.
    TankPanel::SetCylinderDialog([] { CylinderFrm::ShowModal(); });
    return views;
}

}  // namespace tydra
