#pragma once
// The settings pages of the models 6789, 6790 and 6870: the saver that decodes page 5
// (and, for 6870, two bytes of page 4) into the device's DC_SETTINGS row, and the
// packing of that row back into those pages for the page write of settings_family3.h.
//
// Page 5 holds the four alarm depths (× 16, low byte first, in the unit system UNITS
// names), the flag byte, the bar-graph alarm, DTR, PO2, backlight, deep stop, EDT
// alarm, safety stop, EDT and the sample interval. Page 4 of 6870 holds RESERVED3
// (bit 0 of byte 14) and ALTTIME (byte 15), which the clock packet also carries.
// Every byte no column owns goes back to the device as it was read in this transfer.
#include "devicelink/memory_image.h"
#include "devicelink/settings_family3.h"

#include <QString>

namespace devicelink {

bool IsRundoSettingsModel(int modelId);

// Decodes the settings pages of the image into the DC_SETTINGS row of the device
// (DCID = modelId, DCSERIALNO = page 0, bytes 10-12 as six decimal digits), adding the
// row when it is missing, and sets the program's unit, clock and date flags from it.
// Returns the serial number; a serial number of 0 stores nothing and changes no flag.
// Database failures reach the caller as db::DbError.
qint32 Rundo_SaveSettings(const MemoryImage& image, int modelId, const QString& firmwareRev);

// Packs the device's row into page 5 (pages 4 and 5 for 6870) of a table filled from
// the image's pages, for a write of those pages; the clock is set afterwards when the
// row's SYSTEMCLOCK is not 0, with the row's ALTTIME and RESERVED3 bit (6870 only).
// False when the row does not exist, or when a stored value does not fit its place on
// the pages (write.OutOfRange names the column): nothing is then packed for writing.
bool Rundo_PackSettings(const MemoryImage& image, int modelId, qint32 serialNo, SettingsWrite& write);

}  // namespace devicelink
