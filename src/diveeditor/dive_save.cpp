// Saving the Dive view: the values the change check took over are written into the
// dive's DIVEDATA row through the dive cursor. Only the columns whose value differs
// from what the load read are written, so a value the diver did not touch keeps its
// stored form (a depth's sixteenths, a downloaded MAXPO2, a temperature) exactly.
#include "diveeditor/dive_frm.h"

#include "common/message_box.h"
#include "common/model_tables.h"
#include "common/texts.h"
#include "common/vb_runtime.h"
#include "diveeditor/dive_values.h"
#include "diveeditor/photo_album.h"
#include "logstore/log_store.h"
#include "navigation/dive_cursor.h"
#include "navigation/lifetime_numbering.h"
#include "navigation/nav_state.h"
#include "platform/db.h"

#include <cmath>
#include <optional>
#include <utility>
#include <vector>

using diveeditor::Num;
using diveeditor::SameValue;
using Global_Functions::GetText;

bool DiveFrm::SaveEdits() {
    MDI_Module::NavState& nav = MDI_Module::Nav();
    // The save writes what the check took over; a caller that did not run the check
    // (an added dive saved on leaving) gets it run here.
    if (nav.DiveEditState == MDI_Module::kEditsPending || nav.DiveEditState == MDI_Module::kInvalidEntry) {
        Dive_IsAnyChange();
        if (nav.DiveEditState == MDI_Module::kInvalidEntry) return false;
    }
    return DIVE_Update_DiveData();
}

bool DiveFrm::DIVE_Update_DiveData() {
    MDI_Module::NavState& nav = MDI_Module::Nav();
    const MDI_Module::CurrentDiveRecord& cd = MDI_Module::CurrentDive();
    const MDI_Module::CurrentDiveRecord& was = record_.Dive();
    const bool wasNewDive = nav.NewDiveUnsaved;
    db::Recordset* rs = MDI_Module::DiveListRS();
    if (!rs || !MDI_Module::CursorOnRow() || nav.CurrentDiveID != record_.DiveID()) {
        // The dive shown is not the cursor's row: nothing can be written, and the
        // diver is told so rather than shown a save that did not happen.
        CustomMsg_Function::ShowMessage(GetText(281), 16, GetText(280));
        return false;
    }
    nav.NewDiveUnsaved = false;

    std::vector<std::pair<QString, QVariant>> columns;
    auto put = [&columns](const char* column, const QVariant& now, const QVariant& before) {
        if (!SameValue(now, before)) columns.emplace_back(QString::fromLatin1(column), now);
    };
    // Whole-number columns take the editor's value rounded as the log stores it.
    auto putWhole = [&columns](const char* column, double now, double before) {
        const std::int32_t n = Runtime::CLng(now);
        if (n != Runtime::CLng(before)) columns.emplace_back(QString::fromLatin1(column), n);
    };

    put("LIFETIMEDIVENO", cd.LifeTimeDiveNo, was.LifeTimeDiveNo);
    put("DIVEDATE", cd.DiveDate, was.DiveDate);
    putWhole("DIVENO", Num(cd.DiveNo), Num(was.DiveNo));
    put("DIVETIME", cd.DiveTime, was.DiveTime);
    putWhole("BTIME", Num(cd.BTime), Num(was.BTime));
    put("STIME", cd.STime, was.STime);
    if (depthEdited_) {
        // Whole feet and sixteenths, each cut toward zero: 33.8 ft is 33 and 12.
        const double feet = Num(cd.MaxDepth);
        const double whole = std::trunc(feet);
        columns.emplace_back(QStringLiteral("MDEPTH"), qlonglong(whole));
        columns.emplace_back(QStringLiteral("TDEPTH"), qlonglong(std::trunc((feet - whole) * 16)));
    }
    put("AVGDEPTH", cd.AvgDepth, was.AvgDepth);
    put("FO2", cd.FO2, was.FO2);
    put("FO2GAS2", cd.FO2Gas2, was.FO2Gas2);
    put("FO2GAS3", cd.FO2Gas3, was.FO2Gas3);
    put("FO2GAS4", cd.FO2Gas4, was.FO2Gas4);
    put("SPSI", cd.SPSI, was.SPSI);
    put("EPSI", cd.EPSI, was.EPSI);
    put("SPSI2", cd.SPSI2, was.SPSI2);
    put("EPSI2", cd.EPSI2, was.EPSI2);
    put("SPSI3", cd.SPSI3, was.SPSI3);
    put("EPSI3", cd.EPSI3, was.EPSI3);
    put("SPSI4", cd.SPSI4, was.SPSI4);
    put("EPSI4", cd.EPSI4, was.EPSI4);
    put("VARI", cd.Vari, was.Vari);
    put("DATATYPE", int(cd.DataType), int(was.DataType));
    put("VIOLATION", int(cd.Violation), int(was.Violation));
    put("DECOMDIVE", int(cd.DecoDive), int(was.DecoDive));
    put("MEMO", cd.Memo, record_.Memo);
    put("TID1", cd.TID1, was.TID1);
    put("TID2", cd.TID2, was.TID2);
    put("TID3", cd.TID3, was.TID3);
    put("TID4", cd.TID4, was.TID4);
    put("TANK1ON", cd.Tank1On, was.Tank1On);
    put("TANK2ON", cd.Tank2On, was.Tank2On);
    put("TANK3ON", cd.Tank3On, was.Tank3On);
    put("TANK4ON", cd.Tank4On, was.Tank4On);
    put("RECVON", cd.RecvOn, was.RecvOn);
    put("AIRCONSUMP", cd.AirConsump, was.AirConsump);
    put("AIRCONSUMP2", cd.AirConsump2, was.AirConsump2);
    put("AIRCONSUMP3", cd.AirConsump3, was.AirConsump3);
    put("AIRCONSUMP4", cd.AirConsump4, was.AirConsump4);
    static const char* const kTankTime[] = {"BTIME1", "BTIME2", "BTIME3", "BTIME4"};
    static const char* const kTankDepth[] = {"AVGDEPTH1", "AVGDEPTH2", "AVGDEPTH3", "AVGDEPTH4"};
    for (int t = 0; t < 4; ++t) {
        put(kTankTime[t], TankBottomSeconds[t], record_.TankSeconds[t]);
        put(kTankDepth[t], TankAvgDepth[t], record_.TankAvgDepth[t]);
    }
    // The two boxes exist only on recorded dives of the normal mode; other dives keep
    // what the download stored.
    if (modeShown_) {
        putWhole("MAXPO2", double(MaxPO2Shown) * 100, double(record_.MaxPO2) * 100);
        putWhole("O2END", O2EndValue, record_.O2End);
    }
    if (!(cd.DataType & 1)) {
        put("MODELID", cd.ModelID, was.ModelID);
        put("MODELSERNO", cd.ModelSerNo, was.ModelSerNo);
        // The gauge column follows the mode chosen for a dive typed by hand, so that
        // the dive loads again in that mode.
        if (cd.DataType != 8) put("GAUGEDIVE", cd.IsGaugeDive, was.IsGaugeDive);
    }
    const std::int32_t temp = Runtime::CLng(Num(cd.Temp));
    if (temp != Runtime::CLng(Num(was.Temp)) || Runtime::IsNull(was.Temp) != Runtime::IsNull(cd.Temp)) {
        columns.emplace_back(QStringLiteral("TEMP"), temp);
        columns.emplace_back(QStringLiteral("MINIMUM"), temp);
    }

    // A dive added by hand stops being a blank one to drop at the next opening in
    // the same transaction that stores its values.
    db::Database* log = logstore::LogStore::Instance().database();
    std::optional<db::Transaction> tx;
    if (wasNewDive && log) tx.emplace(*log);
    if (!columns.empty()) {
        rs->Edit();
        for (const auto& [column, value] : columns) rs->SetField(column, value);
        rs->Update();
    }
    if (tx) {
        logstore::ForgetUnsavedNewDive(*log);
        tx->Commit();
    }
    nav.DiveEditState = MDI_Module::kNoEdits;
    // What is stored now is what the next check compares with.
    RememberLoaded();
    DataTypeUpgraded = false;

    // The caption typed on this visit is written before a renumbering reloads the
    // view, which would replace it with the stored one.
    try {
        photos_->SaveCaption();
    } catch (const std::exception&) {
        // The caption stays unsaved; the dive itself is.
    }
    if (DateTimeChanged || DateOrTimeChangeFound) {
        const auto before = MDI_Module::LifetimeNumbers(Global_Functions::OpenLog());
        MDI_Module::RenumberLifetimeDives();
        MDI_Module::OpenDivesCursor();
        MDI_Module::TellRenumberedDives(before, 6701);
    }
    return true;
}
