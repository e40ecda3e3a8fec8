#pragma once
// The Queries view (view 9): a source of dives, sixteen criteria and at most one
// extreme; Run lists the matching dives, Apply makes them the main window's dive
// list, a click on a result row opens that dive in the Dive view.
#include "navigation/view_form.h"
#include "queries/query_builder.h"

#include <QStringList>
#include <functional>
#include <map>
#include <optional>

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QDateEdit;
class QGroupBox;
class QLabel;
class QLineEdit;
class QRadioButton;
class QResizeEvent;
class QTreeView;

namespace platform {
class CommandBar;
class RowModel;
}

class QueriesFrm : public navigation::ViewForm {
    Q_OBJECT
public:
    explicit QueriesFrm(QWidget* parent = nullptr);
    int ViewNumber() const override { return navigation::kQueries; }
    QString Caption() const override;
    void InitInfo() override;   // the view's opening
    void InitUnit() override;
    void ReloadCaptions() override { LoadContents(); }

    void LoadContents();
    void ClearInfo(int mode);
    void InitPDCList();
    void InitCaptainList();
    void InitBuddyList();
    void InitCrewList();
    void InitLocationList();
    void InitDiveSiteList();
    void InitDiveTypeList();
    void InitOperatorList();
    void InitGearList();
    void ApplyResultToDivesListing();
    void Cmd_ItemClick(const QString& key);
    void NewGrid_RowClick(int row);

    // What the controls ask for now.
    queries::QueryChoices Choices() const;

    QCheckBox *All_Check, *Manual_Check, *DAN_Check, *PDC_Check, *DiveMode_Check, *Status_Check, *NDL_Check,
        *Date_Check, *MaxDepth_Check, *Time_Check, *Temp_Check, *SAC_Check, *Buddy_Check, *Captain_Check,
        *Crew_Check, *Operator_Check, *Location_Check, *Site_Check, *Type_Check, *Gear_Check;
    QWidget *Frame1, *Frame2, *Frame3;
    QGroupBox* Frame4;
    QRadioButton *Air_Opt, *Nitrox_Opt, *Normal_Opt, *Free_Opt, *Gauge_Opt, *NoDeco_Opt, *Deco_Opt, *Viol_Opt,
        *KLOM_Opt, *RQ_Opt;
    QRadioButton *Deepest_Opt, *Longest_Opt, *Shortest_Opt, *Warmest_Opt, *Coldest_Opt, *BestV_Opt, *WorstV_Opt,
        *LowestSAC_Opt, *HighestSAC_Opt;
    QLineEdit *fromDepthTxt, *toDepthTxt, *fromTimeTxt, *toTimeTxt, *fromTempTxt, *toTempTxt, *fromSACTxt,
        *toSACTxt;
    QLabel* Label1[10];
    QLabel* Header;
    QComboBox *PDCList, *OperatorList, *LocationList, *SiteList, *TypeList, *GearList, *BuddyList, *CaptainList,
        *CrewList;
    QDateEdit *fromDatelst, *toDatelst;
    platform::CommandBar* Cmd;
    QTreeView* NewGrid;
    platform::RowModel* NewGridModel;   // the rows of NewGrid, made as they are shown

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void Form_Load();
    // Runs the step; a failure shows its message instead of ending the program.
    void Guarded(const std::function<void()>& step);
    void Run();
    // Lists the rows of the stored query; false when it has none (the grid is then
    // left as it was).
    // setSac: the shared air-consumption extremes are taken from the rows listed.
    bool ListStoredQuery(bool emptyGridFirst, bool setSac = false);
    void SourceClicked(QCheckBox* box, int mode);
    void CriterionClicked(QCheckBox* box, const QList<QWidget*>& controls, void (QueriesFrm::*fill)() = nullptr);
    void FillList(QComboBox* list, const QString& sql);
    void SetUnitCaptions();
    void SetDateFormats();
    void ResetResult();
    // The typed depth, temperature and consumption bounds in the units now in force.
    void ConvertBounds(int fromUnitFlag, int toUnitFlag);
    std::optional<double> ExactBound(const QLineEdit* box) const;

    QButtonGroup* extremes_;
    // What a unit switch did to a bound box: the text the diver typed and its units,
    // the bound in stored units as the query read it then, and the converted text the
    // switch showed. While the box still shows that text, the query reads the bound
    // itself, so that switching units never moves a bound; switched back to the units
    // it was typed in, the box gets the diver's own text again.
    struct ConvertedBound {
        QString typed;
        int typedUnitFlag = 1;
        double stored = 0;
        QString shown;
    };
    std::map<const QLineEdit*, ConvertedBound> converted_;
    int boundsUnitFlag_ = 1;   // the units the bound boxes' texts are in
};
