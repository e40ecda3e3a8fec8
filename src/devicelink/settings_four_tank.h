#pragma once
// The settings pages of the four-tank model 6871: the saver that decodes pages 0, 5 to
// 8, 10 and 12 to 15 into the device's DC_SETTINGS row, and the packing of that row
// back into pages 5 to 15 for the page write of settings_family3.h.
//
// The owner text MYINFO is four lines joined by "#": packing trims each line and keeps
// its first 16 characters (a text without "#" gives four empty pages); reading drops
// zero bytes and always gives three "#".
//
// Page 5 holds the alarms, switches and safety stop; page 6 the normal-mode screen,
// page 7 the four transmitters, tank switches and free-dive screen, page 8 the buddy
// transmitters and the turn and end pressures, page 10 the gauge-mode screen, pages 12
// to 15 the four lines of the owner text. Pages 9 and 11, and every byte no column
// owns, go back to the device as they were read in this transfer.
//
// Both directions use one encoding for every value, so a read followed by a write of
// the unchanged row gives the device back its own settings (up to the limits the saver
// applies).
#include "devicelink/memory_image.h"
#include "devicelink/settings_family3.h"

#include <QString>

namespace devicelink {

inline constexpr int kFourTankSettingsModel = 6871;

bool IsFourTankSettingsModel(int modelId);

// Decodes the settings pages of the image into the DC_SETTINGS row of the device
// (DCID = modelId, DCSERIALNO = page 0, bytes 10-12 as six decimal digits), adding the
// row when it is missing, and sets the program's unit, clock and date flags from it.
// RESERVED2 takes the firmware build when it lies in 1-99, else 0. Returns the serial
// number (DeviceSerialNo); a serial number of 0 stores nothing and changes no flag.
// Database failures reach the caller as db::DbError.
qint32 U_SaveSettings_4T(const MemoryImage& image, int modelId, const QString& firmwareRev, int firmwareBuild = 0);

// Packs the device's row (DCID = modelId, DCSERIALNO = serialNo) into pages 5 to 8, 10
// and 12 to 15 of a table filled from the image's pages 0 to 15, for a write of pages 5
// to 15; the clock is set afterwards when the row's SYSTEMCLOCK is not 0. False when
// the row does not exist, or when a stored value does not fit its place on the pages
// (write.OutOfRange names the column): nothing is then packed for writing.
bool U_PackSettings_4T(const MemoryImage& image, int modelId, qint32 serialNo, SettingsWrite& write);

}  // namespace devicelink
