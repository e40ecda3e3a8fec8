/*
 * Narrows the choice step by step, from model to serial to settings row, and ends by handing the
 * row to the view. ModelChosen starts the chain: it sets the shared model values, and DC_InitAll
 * then picks a serial or falls back to the factory row. Globals::CurrentSerialNo steers that step,
 * because 0 means a fresh choice and another value means a transfer has just named the device.
 * Successful row loads end in LoadRow, which runs the view's callback.
 */
#include "devicesettings/settings_choice.h"

#include "common/globals.h"
#include "common/message_box.h"
#include "common/model_tables.h"
#include "common/registry_files_shell.h"
#include "common/texts.h"
#include "logstore/log_store.h"
#include "navigation/nav_state.h"
#include "navigation/view_form.h"
#include "platform/db.h"
#include "platform/folders.h"

#include <QRegularExpression>
#include <algorithm>

namespace devicesettings {

namespace {

using Global_Functions::GetText;

void Warn(int text) { CustomMsg_Function::ShowMessage(GetText(text), 48, GetText(605)); }

}  // namespace

QStringList ListModelNames() {
    QStringList names;
    auto rs = Global_Functions::OpenLog().OpenRecordset(
        QStringLiteral("SELECT DISTINCT(MODELNAME) AS MODELNAME FROM DC_PROPERTIES WHERE MANUFACTURING = ?1 "
                       "AND MODELID >= 6585 AND MODELID <> 6776 ORDER BY MODELNAME ASC"),
        db::RecordsetType::Snapshot, {QStringLiteral("QUARVEL")});
    for (; !rs->IsEOF(); rs->MoveNext()) {
        const QVariant name = rs->Field(0);
        if (!name.isNull()) names << name.toString();
    }
    return names;
}

QList<std::int32_t> ListDeviceSerials(std::int32_t modelId) {
    QList<std::int32_t> serials;
    auto rs = Global_Functions::OpenLog().OpenRecordset(
        QStringLiteral("SELECT DCSERIALNO FROM DC_SETTINGS WHERE DCID = ?1 AND DCSERIALNO > 0 ORDER BY DCSERIALNO ASC"),
        db::RecordsetType::Snapshot, {modelId});
    for (; !rs->IsEOF(); rs->MoveNext()) {
        bool ok = false;
        const qlonglong s = rs->Field(0).toLongLong(&ok);
        // A serial is whole and fits the shared 32-bit value; anything else is no device.
        if (ok && s > 0 && s <= 999999999 && !serials.contains(std::int32_t(s))) serials << std::int32_t(s);
    }
    return serials;
}

std::optional<SettingsRow> ReadSettingsRow(std::int32_t modelId, std::int32_t serial) {
    auto rs = Global_Functions::OpenLog().OpenRecordset(
        QStringLiteral("SELECT * FROM DC_SETTINGS WHERE DCID = ?1 AND DCSERIALNO = ?2"),
        db::RecordsetType::Snapshot, {modelId, serial});
    if (rs->IsEOF()) return std::nullopt;
    SettingsRow row;
    // Keys are upper-cased because QVariantMap lookups are case-sensitive and callers ask for
    // upper-case column names.
    for (int i = 0; i < rs->FieldCount(); ++i) row.insert(rs->FieldName(i).toUpper(), rs->Field(i));
    return row;
}

std::int32_t ParseSerialText(const QString& text) {
    // Nine digits at most keep the result within 32 bits, so the narrowing below cannot overflow.
    // " 123 " gives 123, while "12a" and "-5" give 0.
    static const QRegularExpression digits(QStringLiteral("^[0-9]{1,9}$"));
    const QString t = text.trimmed();
    if (!digits.match(t).hasMatch()) return 0;
    return std::int32_t(t.toLongLong());
}

QString FirmwareCodeOf(std::int32_t modelId) {
    if (modelId <= 0) return QStringLiteral("QVN") + QChar(0) + QChar(0);
    // Model 6877 splits into 68 and 77, the codes of "D" and "M", so its code is "QVNDM". Without
    // a model two NUL characters keep the length at five.
    return QStringLiteral("QVN") + QChar(char16_t(modelId / 100)) + QChar(char16_t(modelId % 100));
}

bool IsFreeDiveModel(std::int32_t modelId) {
    static constexpr int kModels[] = {6766, 6768, 6771, 6776, 6778, 6789, 6790, 6870, 6871, 6876, 6877};
    return std::find(std::begin(kModels), std::end(kModels), modelId) != std::end(kModels);
}

void SettingsChoice::DC_InitDC() {
    // Cleared before the query, so a log without models leaves the list and its text empty.
    models_.clear();
    modelText_.clear();
    const QStringList names = ListModelNames();
    if (names.isEmpty()) {
        Warn(199);
        return;
    }
    models_ = names;
    auto& store = logstore::LogStore::Instance();
    const QString last = store.RegLastModel.toUpper();
    // Both sides are upper-cased, so a remembered name in another case still selects its model.
    const bool matched = std::any_of(names.begin(), names.end(), [&](const QString& n) { return n.toUpper() == last; });
    ModelChosen(matched ? store.RegLastModel : names.first());
}

void SettingsChoice::SetModel(const QString& text) {
    modelText_ = text;
    // ModelIdFromName changes its argument, so it works on a copy: modelText_ keeps the spelling
    // picked and the shared name gets the upper-case form.
    QString name = text;
    modelId_ = Global_Functions::ModelIdFromName(name);   // upper-cases name
    MDI_Module::Nav().SelectedModelName = name;
}

void SettingsChoice::ShowFirmwareTools(bool shown) {
    // There may be no frame yet, in which case the tool buttons are left alone.
    if (auto* frame = navigation::FrameHost::Current()) {
        for (const char* key : {"CheckFirmware", "bar1", "bar2"}) frame->SetToolVisible(QString::fromLatin1(key), shown);
    }
}

void SettingsChoice::ModelChosen(const QString& modelText) {
    // This must come before DC_InitAll: a serial left from the previous model would send
    // DC_InitSerialNo down its after-transfer branch.
    Globals::CurrentSerialNo = 0;
    SetModel(modelText);
    auto& nav = MDI_Module::Nav();
    nav.ExpectedModelName = nav.SelectedModelName;
    auto& store = logstore::LogStore::Instance();
    store.RegLastModel = nav.SelectedModelName;
    firmwareCode_ = FirmwareCodeOf(modelId_);
    Global_Functions::WriteRegistryValue(platform::HKEY_LOCAL_MACHINE, Global_Functions::ProgramKey(),
                                         QStringLiteral("LastModel"), platform::REG_SZ, store.RegLastModel);
    // The firmware code and the tab flag are set before DC_InitAll, because the row load inside it
    // runs OnRowLoaded, where the view may read them.
    freeDiveTab_ = IsFreeDiveModel(modelId_);
    ShowFirmwareTools(Global_Functions::IsSupportedModel(modelId_));
    DC_InitAll();
    const QString picture =
        platform::ProgramSubDir(QStringLiteral("Photos")) + QStringLiteral("/DCs/") + QString::number(modelId_) + ".jpg";
    picturePath_ = Global_Functions::FileExists(picture) ? picture : QString();
}

void SettingsChoice::InitMaxBars() {
    if (modelId_ == 6782 || modelId_ == 6877) niBarSegments_ = 8;
}

void SettingsChoice::DC_InitAll() {
    InitMaxBars();
    DC_InitSerialNo();
}

void SettingsChoice::DC_InitSerialNo() {
    serials_.clear();
    serialText_.clear();
    const QList<std::int32_t> serials = ListDeviceSerials(modelId_);
    for (std::int32_t s : serials) serials_ << QString::number(s);
    auto& store = logstore::LogStore::Instance();

    // ModelChosen has zeroed the serial, so a non-zero one here was set after the model choice. If
    // its row is missing, the row shown stays and the factory row is not tried.
    if (Globals::CurrentSerialNo != 0) {
        // After a settings transfer: the device just read or written.
        if (serials.contains(Globals::CurrentSerialNo)) serialText_ = QString::number(Globals::CurrentSerialNo);
        if (auto row = ReadSettingsRow(modelId_, Globals::CurrentSerialNo)) LoadRow(std::move(*row), Globals::CurrentSerialNo);
        return;
    }
    if (serials.isEmpty()) {
        GetDefaultSetting();
        return;
    }
    // A copy again, so that the lookup does not alter the remembered name.
    QString lastModel = store.RegLastModel;
    // The serial alone is not enough, since another model may have a device with the same number.
    const bool lastAvailable =
        serials.contains(store.RegLastModelSN) && Global_Functions::ModelIdFromName(lastModel) == modelId_;
    // The fallback is the lowest serial, as the query sorts them.
    SerialChosen(lastAvailable ? QString::number(store.RegLastModelSN) : serials_.first());
}

void SettingsChoice::SerialChosen(const QString& serialText) {
    const std::int32_t serial = ParseSerialText(serialText);
    if (serial == 0) return;
    serialText_ = QString::number(serial);
    // The shared serial is set before GetLastSetting, which takes the row to read from it.
    Globals::CurrentSerialNo = serial;
    logstore::LogStore::Instance().RegLastModelSN = serial;
    GetLastSetting();
}

void SettingsChoice::GetLastSetting() {
    if (auto row = ReadSettingsRow(modelId_, Globals::CurrentSerialNo)) {
        LoadRow(std::move(*row), Globals::CurrentSerialNo);
    } else {
        // After this fallback RowSerial() is 0 while CurrentSerialNo keeps the serial picked.
        GetDefaultSetting();
    }
}

void SettingsChoice::GetDefaultSetting() {
    if (auto row = ReadSettingsRow(modelId_, 0)) {
        LoadRow(std::move(*row), 0);
    } else {
        Warn(393);
    }
}

void SettingsChoice::LoadRow(SettingsRow row, std::int32_t serial) {
    row_ = std::move(row);
    // Stored together with the row so that the callback finds a matching pair.
    rowSerial_ = serial;
    Global_Functions::LoadBarGraphZones(modelId_);
    // The callback is optional, and calling an empty std::function would throw.
    if (OnRowLoaded) OnRowLoaded();
}

}  // namespace devicesettings
