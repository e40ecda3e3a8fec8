#pragma once
// The History view (view 8): number of dives, total time and air used for all dives
// and for the last six and twelve months, and the nine extremes of the whole log as
// links that open the dive holding them. Computed once, when the view opens.
#include "navigation/view_form.h"
#include "queries/history_figures.h"

#include <functional>

class QLabel;
class QLineEdit;

class HistoryFrm : public navigation::ViewForm {
    Q_OBJECT
public:
    explicit HistoryFrm(QWidget* parent = nullptr);
    int ViewNumber() const override { return navigation::kHistory; }
    QString Caption() const override;
    void InitInfo() override;   // the view's opening
    void ReloadCaptions() override { SetCaptions(); }

    // Shows the figures read for the view.
    void LoadStatisticHistory(const queries::Statistics& s);
    void LoadExtremesHistory(const queries::ExtremeValues& extremes);
    void XtremeLink_Click(int index);

    QLabel* Header;
    QLabel* OsenXPLabel1[2];
    QLabel* Label2[6];
    QLineEdit *NewTotalTxt[3], *NewSixTxt[3], *NewTwelveTxt[3];
    QLabel* XtremeLink[9];
    QLineEdit* NewREcordTxt[9];

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void Guarded(const std::function<void()>& step);
    void SetCaptions();
    void PlaceColumns();

    queries::ExtremeValues extremes_;
};
