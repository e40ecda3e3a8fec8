#pragma once
// Views that do nothing, for the tests of the main window's own work (start-up, log
// commands, moves, the view bar, exit): each is a child window with its caption that
// holds no edits, asks nothing and saves nothing, so that what such a test sees comes
// from the frame alone and not from a view's own questions, saves and widgets. The tests
// that put a real view in a slot of the table (or take the program's table,
// tydra::ProgramViews) test the view together with the frame. The Personal view here
// shows the log owner's name and puts it into the main window's caption, as the real
// one does when it loads, so that the start-up's caption can be checked.
#include "navigation/view_form.h"

class QLabel;

namespace placeholders {

class PlaceholderView : public navigation::ViewForm {
    Q_OBJECT
public:
    PlaceholderView(int view, QWidget* parent);
    int ViewNumber() const override { return view_; }
    QString Caption() const override;
    void InitInfo() override;
    void ReloadCaptions() override;

protected:
    QLabel* heading_;
    QLabel* body_;

private:
    int view_;
};

class PersonalPlaceholder : public PlaceholderView {
    Q_OBJECT
public:
    explicit PersonalPlaceholder(QWidget* parent);
    void InitInfo() override;
    void ReloadCaptions() override;
    // The owner's name as the view shows it.
    QString OwnerText() const;

private:
    QLabel* owner_;
    bool loaded_ = false;
};

// A view table with a stand-in for every view number 1 to 9.
navigation::ViewTable PlaceholderViews();

}  // namespace placeholders
