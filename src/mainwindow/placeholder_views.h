#pragma once
// Stand-ins for the views whose own windows come with later features: each is a child
// window with its caption that says its view is not available yet, holds no edits and
// saves nothing. The Personal stand-in shows the log owner's name and puts it into the
// main window's caption, as the Personal view does when it loads.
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
