#pragma once
// The dive tools of the top command bar (the list of lifetime numbers, the four moves,
// adding and deleting dives, two spacers) and the status bar of the current dive,
// switched through navigation::FrameHost. Without a frame installed they do nothing.
#include <QVariant>

namespace MDI_Module {

// Hides "LTD", "Sort", "AddDive", "DeleteDive", "DeleteAllDives", "FirstDive",
// "LastDive", "PrevDive", "NextDive", "Blank1", "Blank2" and "PDCSettings".
void HideDiveTools();
// Nothing while there is no current dive; otherwise shows the dive tools and hides
// "Sort" and "PDCSettings".
void ShowDiveTools();
// Enables the four moves, "LTD" and "Sort"; their visible state stays as it is.
void EnableDiveNavigation();
// Fills the status bar: "LTDN#: n", then texts 172, 664, 411, 382 and 217 each with
// ": " and its value; the Location and Site panels show only with a name. The dive
// number and serial number are accepted and not shown.
void UpdateDiveStatusBar(const QVariant& lifetimeNo, const QVariant& dateText, const QVariant& timeText,
                         const QVariant& diveNo, const QVariant& modelName, const QVariant& serialNo,
                         const QVariant& locationName, const QVariant& siteName);
void HideStatusBar();
void ShowStatusBar();

}  // namespace MDI_Module
