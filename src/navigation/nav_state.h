#pragma once
// The main window's navigation state: which dive is current, which view is loaded,
// what the Dive view holds unsaved, the statement of the dive list, and the values
// remembered in the registry between runs. One object for the whole run; the main
// window, the views and the navigation routines read and write its fields directly.
// The unit and clock flags UnitFlag and HourFlag themselves live in Globals (the
// common conversions read them); the flags that follow them live here.
#include <QString>
#include <QVariant>
#include <QVariantList>
#include <cstdint>

namespace MDI_Module {

// A statement with its values bound by position: every value the diver typed or
// picked travels in params, never inside sql.
struct SqlStatement {
    QString sql;
    QVariantList params;
};

// What the Dive view holds (DiveEditState).
enum DiveEditStates : std::uint8_t {
    kNoEdits = 0,
    kEditsPending = 2,   // edited, or a dive is being entered by hand
    kInvalidEntry = 3    // the last change check stopped at an invalid entry
};

// Results of the new-dive option dialog (AddDiveMode).
enum AddDiveModes : std::uint8_t { kAddByHand = 7, kAddByDownload = 15, kAddCancelled = 99 };

struct NavState {
    // The current dive: its DIVEID, -1 while the log has no dive (or none is shown).
    // Always the DIVEID of the dive cursor's row once the cursor was positioned.
    std::int32_t CurrentDiveID = -1;
    // A dive added by hand has a DIVEDATA row but was never saved from the Dive view;
    // NewDiveID is that row's own DIVEID (-1 when there is none), the only row that
    // dropping the new dive may delete.
    // Who writes these three: InitialNewDive sets the new dive; SaveDiveView (a save)
    // and DropNewDive (a drop) clear it, and so does the end of all dives (Delete All,
    // another log); the Dive view's edit
    // handlers, loader, check and save keep DiveEditState (what the diver typed, next
    // to the values it loaded). Every way out of a view reads them through
    // LeaveShownView (view_switching.h).
    bool NewDiveUnsaved = false;
    std::int32_t NewDiveID = -1;
    std::uint8_t DiveEditState = kNoEdits;
    // The last way out of a view stopped because the diver chose to stay (Cancel or
    // Escape on text 231): the edits are kept and nothing else is asked.
    bool LeaveCancelled = false;

    // Views (navigation::ViewNo): the active view (0 none, 255 right after a log was
    // loaded) and the view whose form is loaded (0 none, -1 while it is being left).
    int CurrentView = 0;
    int OpenViewNo = 0;
    // True while a view sets itself up or an import runs: view-bar clicks are ignored.
    bool IsBusy = false;
    // The person shown in the Personal or Buddies view has unsaved edits.
    bool BuddyInfoChanged = false;

    // The dive list: its order, its statement (all dives in that order, or a query's
    // dives), and the position text of the current dive ("#57 14/07/2012 09:30").
    QString DiveSortOrder = QStringLiteral("LIFETIMEDIVENO ASC");
    SqlStatement DiveListSQL{QStringLiteral("SELECT * FROM DIVEDATA ORDER BY LIFETIMEDIVENO ASC"), {}};
    QString DiveListKey;
    // The statement of the query last run in the query view.
    SqlStatement QuerySQL;

    // New-dive dialog: its choice, the lifetime numbers ([0] the lowest above 0,
    // [1] the number the new dive gets), the highest lifetime number, the model chosen.
    std::uint8_t AddDiveMode = 0;
    // What the transfer window is opened for: 1 read settings, 2 write settings, 3 download.
    std::uint8_t TransferMode = 0;
    std::int32_t DiveLTDRange[2] = {0, 0};
    std::int32_t LastLTDN = 0;
    QString SelectedModelName;
    QString ExpectedModelName;

    // Values read from the registry at start-up and written when the Dive view is left.
    QString RegLastLocation = QStringLiteral("0");   // LOCID last given to a dive; "0" none
    QString RegLastDiveSite = QStringLiteral("0");   // SITEID last given to a dive; "0" none
    QString RegLastPhotoPath;
    std::uint8_t RegDiveTabs[2] = {1, 1};            // Dive view tab strips last chosen

    // Flags that follow Globals::UnitFlag: the order of displayed dates (1 month
    // first) and the unit of ascent rates (1 feet per minute). Every other quantity
    // reads Globals::UnitFlag itself.
    std::uint8_t DateFlag = 1;
    std::uint8_t RateUnitFlag = 1;

    // Lowest and highest air consumption (stored units; 0 = none found).
    float SacMin = 0.0f;
    float SacMax = 0.0f;
};

// The one navigation state of the program.
NavState& Nav();
// Puts every field back to its start value (a log is opened afresh; tests).
void ResetNav();

// "Select * from DIVEDATA ORDER by " + DiveSortOrder: the statement of the full list.
SqlStatement FullDiveListSQL();
// True when the dive list shows a query's dives rather than the full list.
bool IsQueryApplied();

}  // namespace MDI_Module
