#pragma once
// How the two halves of the profile view meet. The form (DetailsFrm: message frame,
// sample table, export buttons, bookmark and photo marks, photo preview) owns the
// loaded samples and the cursor; the graph side (the graph "Graph" with its axes and
// caption labels, the graph command bar "GraphControl", the simulated display "LCDPic",
// the replay) draws them. Each side reaches the other only through these interfaces.
#include "profileview/profile_samples.h"

#include <QPoint>
#include <QPointF>
#include <memory>

class QWidget;

namespace profileview {

// What the graph side asks of the form.
class ProfileFormHooks {
public:
    virtual ~ProfileFormHooks() = default;
    // The samples and facts of the dive shown (empty samples while none is).
    virtual const ProfileDive& Dive() const = 0;
    // CursorIndex: the index of the cursor sample, the one cursor of the view.
    virtual int CursorIndex() const = 0;
    virtual void SetCursorIndex(int index) = 0;
    // The sample table: select row (ignored outside 0 .. rows - 1), and its current row.
    virtual void SelectTableRow(int row) = 0;
    virtual int TableCurrentRow() const = 0;
    // Rebuilds the marks of the dive: which bit 0 bookmarks, bit 1 photos. The graph
    // calls it with 3 at the end of every full drawing.
    virtual void LoadBookmarksandPics(int which) = 0;
    // Shows or hides all bookmark marks, all photo marks (redraw, replay, switches).
    virtual void ShowHideBookMarks(bool show) = 0;
    virtual void ShowHidePics(bool show) = 0;
    // The pointer moved over the graph itself.
    virtual void HidePreviewPhoto() = 0;
    // A right click on the graph, after the cursor was moved there: the popup with the
    // Add Bookmark and Add Photo commands, at that screen position.
    virtual void OpenAddPopup(const QPoint& globalPos) = 0;
    // Reopens the current dive's profile (Detail_Initinfo).
    virtual void Detail_Initinfo() = 0;
};

// What the form asks of the graph side. Every drawing works on hooks.Dive().
class ProfileGraphSide {
public:
    virtual ~ProfileGraphSide() = default;
    // The widgets the form places: the graph area (axis titles, graph, caption lines,
    // command bar, Line2), whose top left corner the form puts at its own (0, 3120)
    // twips (the top of XLbl; its children keep their designer places relative to that
    // corner), and the simulated display, put at (9360, 3600) twips. 15 twips make a
    // pixel. The marks are children of Graph().
    virtual QWidget* GraphArea() = 0;
    virtual QWidget* Graph() = 0;
    virtual QWidget* Display() = 0;
    // Pixel position, in Graph()'s own coordinates, of a time (s) and depth (display
    // unit) in the scale the depth curve was drawn with.
    virtual QPointF ToGraphPixels(double seconds, double depth) const = 0;
    // Texts, tips, item states and tank colours when the view opens (InitContents).
    virtual void InitContents() = 0;
    // Texts again after a language change.
    virtual void ReloadCaptions() = 0;
    virtual void ClearLCD() = 0;              // blanks the simulated display
    virtual void Detail_ClearLabels() = 0;    // 0 time and depth divisions
    virtual void ClearGraph() = 0;            // the graph picture is emptied
    virtual void StopReplay() = 0;            // PlayTimer off, "Play" on, "Pause" off
    virtual void Detail_InitGraph() = 0;
    virtual void Detail_DrawGraph() = 0;      // ends with hooks.LoadBookmarksandPics(3)
    // Cursor on the first sample at or after the time, cross-hair and read-out.
    virtual void Detail_PointGrid(double seconds) = 0;
    // Cursor (already stored) drawn at that index with its read-out.
    virtual void KeyDown_Detail_PointGrid(int index) = 0;
    // Restores the drawn graph from its cache and applies the mark switches.
    virtual void Detail_ReDrawGraph() = 0;
    // Keyboard focus to the graph (ignored when it cannot take it).
    virtual void FocusGraph() = 0;
};

// Made by the graph side; the form keeps it for its lifetime.
std::unique_ptr<ProfileGraphSide> CreateProfileGraphSide(ProfileFormHooks& form, QWidget* parent);

}  // namespace profileview
