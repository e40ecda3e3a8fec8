#pragma once
// The Dive Computer view's firmware check: starts the update checker in its firmware
// mode for the model and firmware shown, in the background, and does not wait.
//
// The checker gets its seven fields as separate arguments, never through a shell:
// model code, firmware text, show-now flag "0", language code, mode "1" (firmware),
// the application title with "+" for blanks, and the owner's e-mail ("" when none).
#include <QString>
#include <QStringList>
#include <cstdint>

namespace devicesettings {

// The main program's title, by which the checker finds its window.
inline constexpr const char* kApplicationTitle = "Quarvel Computer Interface";

// The owner's e-mail address as the last firmware check read it ("" when the log's
// owner has none, or an unusable one).
inline QString OwnerEmail;

// The firmware text the checker is given: the shown text trimmed; any text holding
// "XX" (no device chosen) becomes "1A.01" for models 6778 and 6871 and "1A.00" for the
// others; two characters gain ".00"; fewer become "1A.00". Characters other than
// letters, digits and "." are dropped first, so the field stays one field.
QString FirmwareFieldOf(const QString& firmwareText, std::int32_t modelId);

// Reads the log owner's (USERTYPE 1) e-mail into OwnerEmail. It is emptied first, so an
// address of an earlier log never goes out with this one; an address that fails the
// e-mail check is left out.
void ReadOwnerEmail();

// The seven arguments.
QStringList FirmwareCheckArguments(const QString& firmwareCode, const QString& firmwareText, std::int32_t modelId,
                                   int uiLanguageId, const QString& ownerEmail);

// The update checker: the program "Nimbrel" in the program's own folder.
QString UpdateCheckerPath();

// Reads the owner's address and starts the checker. False when the model code is not
// a model's code or the checker could not be started (a missing checker among them);
// nothing is shown either way.
bool StartFirmwareCheck(const QString& firmwareCode, const QString& firmwareText, std::int32_t modelId);

}  // namespace devicesettings
