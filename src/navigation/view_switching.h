#pragma once
// Leaving, showing again and saving the view that the main window shows. The frame is
// reached only through navigation::FrameHost and the views only through
// navigation::ViewForm; the frame decides when a view changes, these routines do what
// a change needs.
#include <QString>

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

// Leaves the view whose form is loaded (callers pass Nav().CurrentView): saves what
// that view saves on leaving, unloads it and shows the dive tools where it should.
// Nothing when view is below 1 or is not Nav().OpenViewNo (OpenViewNo is -1 while a
// view is being left, so a second call returns at once). Leaving the Dive view with an
// unsaved new dive asks text 231: Yes saves it, any other answer drops it (only its own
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

// Saves the view's edits without a question before printing, then reloads the
// current-dive record so that the print job reads the saved values.
void SavePendingEdits(int view);

// Opens the view with the dive tools that suit it, after every dive was deleted.
// Nothing when view is below 1 or is already the loaded view.
void ResetViewsAfterDeleteAll(int view);

// The refresh after the cursor moved: with ask, and while the Dive view is shown with
// DiveEditState not 0, asks text 231 when the view reports a change (Yes saves) and
// sets DiveEditState to 0, stopping there when the check found an invalid entry. Then,
// while the cursor stands on a row, loads the current-dive record (unless the Dive view
// is shown; it loads the row itself) and reloads the Details, Dive, Location, Gear or
// Buddies view when it is the one shown.
void UpdateMDIInfo(bool ask);

// Before the drop-down list of dives of the "LTD" tool opens while the Dive view is
// shown: asks text 231 when the view reports a change or a new dive is unsaved; Yes
// saves, any other answer drops an unsaved new dive (its own rows) and reopens the
// cursor. True when the list may open (false only when no question was asked and the
// last check found an invalid entry).
bool PrepareDiveListDropDown();

}  // namespace MDI_Module
