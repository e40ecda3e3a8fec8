#pragma once
// The query of five criteria the benches run on the benchmark log: dives between two
// dates, 60 to 120 ft, 90 to 110 minutes, 70 to 80 F, with one operator.
#include "queries/queries_frm.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDate>
#include <QDateEdit>
#include <QLineEdit>

namespace benchquery {

inline void ChooseFiveCriteria(QueriesFrm& view, const QDate& from, const QDate& to) {
    view.Date_Check->click();
    view.fromDatelst->setDate(from);
    view.toDatelst->setDate(to);
    view.MaxDepth_Check->click();
    view.fromDepthTxt->setText("60");
    view.toDepthTxt->setText("120");
    view.Time_Check->click();
    view.fromTimeTxt->setText("90");
    view.toTimeTxt->setText("110");
    view.Temp_Check->click();
    view.fromTempTxt->setText("70");
    view.toTempTxt->setText("80");
    view.Operator_Check->click();
    view.OperatorList->setCurrentIndex(view.OperatorList->findText("Operator 3"));
}

}  // namespace benchquery
