#pragma once
// Leaving, showing again and saving the view that the main window shows. The frame is
// reached only through navigation::FrameHost and the views only through
// navigation::ViewForm; the frame decides when a view changes, these routines do what
// a change needs.
#include <QString>
#include <functional>

namespace navigation {
class ViewForm;
}

namespace MDI_Module {

// The view number of a view-bar key ("Personal" 1 ... "Queries" 9), compared exactly
// (case counts); -1 for any other key.
int SelectedForm(const QString& key);

// The frame calls these when it has loaded or unloaded a view's form: a loaded view
// becomes CurrentView and OpenViewNo; an unloaded one sets OpenViewNo to 0 and
// CurrentView to 0 (the Buddies view leaves CurrentView as it is) and clears its
// view-bar item's selection (the Dive view's is cleared by LeaveView).
void ViewOpened(int view);
void ViewUnloaded(int view);

// Why the shown view is settled or left. Each way out of a view, and each command
// that changes the dive, the units or the log, names itself here; LeaveShownView
// decides from it what the Dive view asks or saves, what the other views save, and
// whether the view is unloaded.
enum class Leave {
    Move,         // first, previous, next, last dive: Dive view asks 231; Location and
                  // Gear save; the view stays and shows the dive moved to
    DiveList,     // the list of dives of the "LTD" tool opens: Dive view asks 231;
                  // Location and Gear save (a pick reloads them)
    ViewSwitch,   // the view bar opens another view: Dive view asks 231; unloaded
    Save,         // "Save": every view saves, the Dive view without a question
    Units,        // Metric, Imperial: the Dive view saves its edits without a question;
                  // Location and Gear save (they show the dive again in the new units)
    AddDive,      // Add Dive, before its dialog: the Dive view saves without a question
    Download,     // a download is about to store dives: saved as Add Dive did; unloaded
    DeleteDive,   // the shown dive is deleted: its edits are dropped; unloaded
    DeleteAll,    // every dive is deleted: Dive edits dropped; unloaded (the Personal
                  // view, shown afterwards anyway, stays)
    OpenLog,      // another log replaces this one: Dive view asks 231; unloaded
    NewLog,       // a new log replaces this one: Dive view asks 231; unloaded
    Restore,      // a backup is restored: edits are saved without a question
    Exit,         // the program ends: Dive view asks 231; unloaded
    Cylinder,     // the cylinder list opens over the Dive view: asks 231; unloaded
    Print         // printing or exporting reads the log: saved without a question
};

// The one way to settle or leave the view that is shown. For the Dive view: runs its
// change check; an entry the check refused (DiveEditState 3) keeps the diver on it and
// answers false. Then, as `why` says, asks text 231 (Yes saves, No drops an unsaved
// new dive and the edits, Cancel or Escape keeps them and answers false with
// Nav().LeaveCancelled set), saves without a question, or drops the edits. A save that
// refuses an entry answers false as well, with the view and its edits still there.
// Other views save as `why` says. When `why` unloads the view, it is left last
// (LeaveView: the Dive view's remembered tab and last-used values are written).
// False means: stay, the caller does not go on. No loaded view: true.
bool LeaveShownView(Leave why);

// The same, called by the view being left from one of its own handlers (the cylinder
// button): the question and the save run now; the unloading and `then` run once the
// handler has returned, unless the view refused to be left.
bool LeaveShownView(Leave why, const std::function<void()>& then);

// Saves the Dive view (its check runs first when edits are pending) and clears the
// new-dive state: a new dive saved is no longer unsaved, nothing is pending. False when
// the view refused an entry; nothing is then written or cleared.
bool SaveDiveView(navigation::ViewForm* form);

// Leaves the view whose form is loaded (callers pass Nav().CurrentView): saves what
// that view saves on leaving, unloads it and shows the dive tools where it should.
// Nothing when view is below 1 or is not Nav().OpenViewNo (OpenViewNo is -1 while a
// view is being left, so a second call returns at once). Leaving the Dive view with an
// unsaved new dive asks text 231: Yes saves it, Cancel or Escape keeps it and the view
// (false), No drops it (only its own
// rows) and reopens the cursor, after which failures of the remaining steps are passed
// over. Then the "Save" tool is hidden, the Dive item deselected, the remembered tab,
// photo folder, location and site written to the registry. False only when the view's
// save refused an invalid entry: the view then stays loaded with its edits, and the
// caller should not go on. Other failures reach the caller.
bool LeaveView(int view);

// Brings the view back to the front after a cancelled dialog (the view-bar item
// "Personal" is reselected instead for views 3 to 9 while there is no current dive);
// the Dive view first saves an unsaved new dive or edits without a question.
void ShowView(int view);

// Saves the view's edits without a question before printing or exporting
// (LeaveShownView with Leave::Print), then reloads the current-dive record so that the
// print job reads the saved values. False when the view refused an entry: the caller
// does not print.
bool SavePendingEdits(int view);

// Opens the view with the dive tools that suit it, after every dive was deleted.
// Nothing when view is below 1 or is already the loaded view.
void ResetViewsAfterDeleteAll(int view);

// The refresh after the cursor moved: with ask, and while the Dive view is shown with
// DiveEditState not 0, asks text 231 when the view reports a change (Yes saves) and
// sets DiveEditState to 0, stopping there when the check found an invalid entry or the
// diver chose to stay (the
// same question as LeaveShownView's, an unsaved new dive left as it is). Then,
// while the cursor stands on a row, loads the current-dive record (unless the Dive view
// is shown; it loads the row itself) and reloads the Details, Dive, Location, Gear or
// Buddies view when it is the one shown.
void UpdateMDIInfo(bool ask);

// Before the drop-down list of dives of the "LTD" tool opens: LeaveShownView with
// Leave::DiveList. True when the list may open.
bool PrepareDiveListDropDown();

}  // namespace MDI_Module
