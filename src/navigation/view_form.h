#pragma once
// The narrow seam between the main window's frame and its views. The frame creates
// views through a ViewTable that the program's main() fills; a view reaches the frame
// only through FrameHost, and the navigation routines (MDI_Module) reach the frame
// only through FrameHost and the views only through ViewForm. ViewForm's steps (the
// save step among them) do nothing by default; each view fills in those it needs.
#include <QString>
#include <QWidget>
#include <functional>
#include <map>

namespace navigation {

// View numbers, as the registry, the view bar and every view use them.
enum ViewNo : int {
    kNoView = 0,
    kPersonal = 1,
    kDiveComputer = 2,
    kDive = 3,
    kBuddies = 4,
    kLocation = 5,
    kDetails = 6,
    kGear = 7,
    kHistory = 8,
    kQueries = 9,
    kJustLoaded = 255
};

class ViewForm : public QWidget {
public:
    using QWidget::QWidget;
    virtual int ViewNumber() const = 0;
    // The child window's caption in the current language.
    virtual QString Caption() const = 0;
    // Loads (again) what the view shows: the current dive, the owner, the dive computer.
    virtual void InitInfo() {}
    // True when the view holds edits that differ from what is stored. May take the
    // typed values into the current-dive record, as the dive editor's check does; it
    // sets MDI_Module::Nav().DiveEditState to 3 when it found an invalid entry.
    virtual bool IsAnyChange() { return false; }
    // Writes the view's edits without a question: the owner's or a buddy's data, the
    // site, the gear, the dive (which also clears NewDiveUnsaved). False when an entry
    // is invalid and nothing was written (the caller then stays on the view).
    virtual bool SaveEdits() { return true; }
    // Sets the unit captions and converted values again for the unit system in force
    // (the query builder does this each time it is shown).
    virtual void InitUnit() {}
    // Texts by number changed (a language switch): set every caption again.
    virtual void ReloadCaptions() {}
    // Whatever a view must undo before it is unloaded (the profile view removes its
    // bookmark and photo marks) goes into its destructor: leaving a view destroys it.
};

using ViewFactory = std::function<ViewForm*(QWidget* parent)>;

// View number -> how to make that view. Filled by main(); tests fill their own.
using ViewTable = std::map<int, ViewFactory>;

// What views and navigation routines ask of the main window. Tool keys, view-bar keys
// and status-bar panel keys are those of the main window's command bars ("LTD",
// "AddDive", "Save", "PDCSettings"...; "Personal", "Dive", "Details"...; "LTDN",
// "Date", "Time", "Model", "Location", "Site").
class FrameHost {
public:
    virtual ~FrameHost() = default;
    // The main window's caption (the Personal view sets it from the owner's name).
    virtual void SetMainCaption(const QString& caption) = 0;
    // True while a view sets itself up; view-bar clicks are ignored meanwhile.
    virtual void SetBusy(bool busy) = 0;
    // Shows or hides, enables or disables a tool of the top command bar by key.
    virtual void SetToolVisible(const QString& key, bool visible) = 0;
    virtual void SetToolEnabled(const QString& key, bool enabled) = 0;
    // Ticks or unticks a tool or an item of a tool (the "Metric" and "Imperial" items
    // of the "Units" tool show the unit system of the current dive this way).
    virtual void SetToolChecked(const QString& key, bool checked) = 0;
    // The text of the "LTD" tool (the position text of the current dive).
    virtual void SetLtdText(const QString& text) = 0;
    // Marks an item of the left view bar as selected or not. Only the mark changes:
    // no view is opened or left by it.
    virtual void SetViewBarItemSelected(const QString& key, bool selected) = 0;
    // The view now loaded, or nullptr.
    virtual ViewForm* CurrentViewForm() = 0;
    // Shows the view of that number as the main window's child and brings it to the
    // front, creating it from the ViewTable when it is not loaded (the view then loads
    // its data in its InitInfo). Gives the shown view, or nullptr when the table has
    // no such view. The frame then calls MDI_Module::ViewOpened(view).
    virtual ViewForm* ShowViewForm(int view) = 0;
    // Unloads (destroys) the view of that number when it is loaded, without asking
    // anything; the frame then calls MDI_Module::ViewUnloaded(view).
    virtual void UnloadViewForm(int view) = 0;
    // Sets a panel of the status bar: its text, and whether the panel is shown.
    virtual void SetStatusPanel(const QString& key, const QString& text, bool visible) = 0;
    // Shows or hides the whole status bar.
    virtual void SetStatusBarVisible(bool visible) = 0;

    // The frame in force (nullptr before the main window exists, and in most tests).
    static FrameHost* Current();
    static void Install(FrameHost* host);
};

}  // namespace navigation
