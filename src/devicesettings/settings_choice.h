#pragma once
// Which dive computer the settings view shows: the model list, the serial list of the
// chosen model's devices and the DC_SETTINGS row loaded from them. A device row
// (DCSERIALNO above 0) is shown when the model has one, else the model's factory row
// (DCSERIALNO 0); the staging row (-1), which only the save writes, is never shown.
//
// The choice writes the shared current-dive-computer values that the settings
// transfer reads: MDI_Module::Nav().SelectedModelName and ExpectedModelName,
// Globals::CurrentSerialNo, and the remembered model and serial of the log store
// (RegLastModel, written to the settings file as "LastModel"; RegLastModelSN).
//
// The widgets are not part of this class: the view reads the lists and the loaded row
// from it and passes the user's picks in, so every path a diver takes (a pick, a
// reload after a transfer, the "LastSettings" and "Manufacturing" commands) runs the
// same routine here.
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <cstdint>
#include <functional>
#include <optional>

namespace devicesettings {

// One DC_SETTINGS row, column name (upper case) -> value.
using SettingsRow = QVariantMap;

// The brand's models as the view lists them: DC_PROPERTIES MODELNAME of the rows of
// manufacturer 'QUARVEL' with MODELID 6585 or above, 6776 excepted, in name order.
QStringList ListModelNames();
// DCSERIALNO of the model's device rows, lowest first.
QList<std::int32_t> ListDeviceSerials(std::int32_t modelId);
// The row of (modelId, serial), or nothing.
std::optional<SettingsRow> ReadSettingsRow(std::int32_t modelId, std::int32_t serial);
// The serial list's text as a serial: decimal digits only (blanks around allowed), 1 to
// 999999999; anything else is no serial (0).
std::int32_t ParseSerialText(const QString& text);

// "QVN" followed by the characters whose codes are modelId \ 100 and modelId mod 100.
QString FirmwareCodeOf(std::int32_t modelId);
// The models with the free-dive alarm tab.
bool IsFreeDiveModel(std::int32_t modelId);

class SettingsChoice {
public:
    // Runs after every row load, once the bar-graph zones of the model are loaded:
    // the view fills its controls from Row() here.
    std::function<void()> OnRowLoaded;

    // Fills the model list and selects the remembered model (compared without regard
    // to case), else the first; then runs the model choice. With no model of the brand
    // in the log: message 199 and an empty list; nothing else changes.
    void DC_InitDC();
    // The user (or DC_InitDC) picked a model: resets the current serial, sets the
    // shared model values, remembers the model and refills the serial list.
    void ModelChosen(const QString& modelText);
    // The bar-graph bound, then the serial list and a row (after a settings transfer).
    void DC_InitAll();
    void DC_InitSerialNo();
    // The user picked a serial in the list; an empty or malformed text does nothing.
    void SerialChosen(const QString& serialText);
    // The row of the current serial, else the factory row (no message).
    void GetLastSetting();
    // The factory row; message 393 when the model has none (the row shown stays).
    void GetDefaultSetting();

    const QStringList& Models() const { return models_; }
    const QString& ModelText() const { return modelText_; }
    const QStringList& Serials() const { return serials_; }
    // The serial list's text ("" when nothing is selected).
    const QString& SerialText() const { return serialText_; }
    std::int32_t DCModelID() const { return modelId_; }
    const QString& FirmwareCode() const { return firmwareCode_; }
    std::uint8_t SettingsNiBarSegments() const { return niBarSegments_; }
    bool FreeDiveTabShown() const { return freeDiveTab_; }
    // The loaded row and its key; empty before the first load.
    const std::optional<SettingsRow>& Row() const { return row_; }
    std::int32_t RowSerial() const { return rowSerial_; }
    // The model's picture, or "" when the file is missing.
    const QString& PicturePath() const { return picturePath_; }

private:
    void InitMaxBars();
    void LoadRow(SettingsRow row, std::int32_t serial);
    void SetModel(const QString& text);
    void ShowFirmwareTools(bool shown);

    QStringList models_;
    QString modelText_;
    QStringList serials_;
    QString serialText_;
    std::int32_t modelId_ = 0;
    QString firmwareCode_;
    std::uint8_t niBarSegments_ = 0;
    bool freeDiveTab_ = false;
    std::optional<SettingsRow> row_;
    std::int32_t rowSerial_ = 0;
    QString picturePath_;
};

}  // namespace devicesettings
