// The lifetime number of the first dive in the owner's record view: its checks while
// it is typed and changed, and the shift of every dive's number when a new one is saved.
#include "common/globals.h"
#include "common/texts.h"
#include "common/vb_runtime.h"
#include "logstore/log_store.h"
#include "navigation/dive_cursor.h"
#include "platform/db.h"
#include "platform/dialogs.h"
#include "platform/property_grid.h"
#include "registers/person_record.h"
#include "registers/personal_frm.h"

using Global_Functions::GetText;

namespace {

constexpr int kHighestFirstLTDN = 999999;
const QString kItem = QStringLiteral("BLTN");

logstore::LogStore& Store() { return logstore::LogStore::Instance(); }

}  // namespace

void PersonalFrm::RejectFirstLTDN() {
    platform::DialogRequest request;
    request.kind = platform::DialogKind::SystemMessage;
    request.title = GetText(710);
    request.text = GetText(709);
    request.style = platform::MsgStyle::Warning | platform::MsgStyle::OkOnly;
    platform::Dialogs::Current().Ask(request);
    Store().FirstLTDN = Store().PrevFirstLTDN;
}

void PersonalFrm::CheckFirstLTDNChange() {
    if (!PInfo->Value(kItem).toString().isEmpty()) return;
    RejectFirstLTDN();
    PInfo->SetValue(kItem, Store().FirstLTDN);
    PInfo->SelectItem(kItem);
}

void PersonalFrm::CheckFirstLTDNTyping() {
    if (PInfo->SelectedKey().compare(kItem, Qt::CaseInsensitive) != 0) return;
    const QString text = PInfo->Text(kItem);
    if (text.isEmpty()) return;
    bool rejected = false;
    try {
        rejected = Runtime::ToNumber(text) > kHighestFirstLTDN;
    } catch (const Runtime::ValueError&) {
        rejected = true;
    }
    if (!rejected) return;
    RejectFirstLTDN();
    PInfo->SetValue(kItem, Store().FirstLTDN);
}

void PersonalFrm::SaveFirstLTDN() {
    logstore::LogStore& store = Store();
    const double x = Runtime::Val(PInfo->Value(kItem).toString());
    if (x >= 1000000) {
        RejectFirstLTDN();
        PInfo->SetValue(kItem, store.PrevFirstLTDN);
        return;
    }
    const double first = Runtime::RoundHalfEven(x);
    if (first == store.PrevFirstLTDN) {
        store.FirstLTDN = store.PrevFirstLTDN;
        return;
    }
    // The item keeps the rejected text, so that the next save asks again.
    if (first < 1 || first > kHighestFirstLTDN) {
        RejectFirstLTDN();
        return;
    }
    store.FirstLTDN = int(first);
    if (!ReindexLTDN()) {
        store.FirstLTDN = store.PrevFirstLTDN;
        PInfo->SetValue(kItem, store.FirstLTDN);
        return;
    }
    store.PrevFirstLTDN = store.FirstLTDN;
    MDI_Module::OpenDivesCursor();
}

bool PersonalFrm::ReindexLTDN() {
    // The query view lists lifetime numbers: it closes before they change.
    if (navigation::FrameHost* host = navigation::FrameHost::Current()) host->UnloadViewForm(navigation::kQueries);
    db::Database* log = Globals::LogDB;
    try {
        if (!log) throw db::DbError(db::DbError::NotADatabase, QStringLiteral("no log is open"));
        log->Execute(QStringLiteral("UPDATE DIVEDATA SET LIFETIMEDIVENO = LIFETIMEDIVENO + ?"),
                     {Store().FirstLTDN - Store().PrevFirstLTDN});
    } catch (const std::exception&) {
        People::ReportWriteFailure();
        return false;
    }
    return true;
}
