#pragma once
// The settings pages of the wrist models 6876, 6778, 6766, 6768 and 6776, and of every
// family-3 model that has no layout of its own: the saver that decodes pages 0, 4, 5, 7
// and 8 into the device's DC_SETTINGS row, and the packing of that row back into those
// pages for the page write of settings_family3.h.
//
// Page 4 holds ALTTIME (byte 15) and, on 6876, bits 0 and 3 of RESERVED3 (byte 14);
// only 6778 and 6876 are sent it. Page 5 holds the maximum depth, EDT, turn and end
// pressures, the flag byte, bar graph, DTR, PO2, backlight, safety stop, the alarm
// flags and the sample interval; model 6776 lays it out for its three free-dive depth
// alarms and the four free-dive values that RESERVED1 packs (A × 16777216 + B × 65536 +
// C × 256 + D, kept as the signed 32-bit view of those four bytes). Page 7 holds the
// transmitters, tank switches and buddy transmitters (6768 keeps it as read, 6776 has
// none); page 8 the three depth alarms. Every byte no column owns goes back to the
// device as it was read in this transfer.
#include "devicelink/memory_image.h"
#include "devicelink/settings_family3.h"

#include <QList>
#include <QString>

namespace devicelink {

// The pages a wrist write sends, in order: 4, 5, 7, 8 for 6778 and 6876; 5, 8 for
// 6776; 5, 7, 8 for any other model ID.
QList<int> WatchPageSequence(int modelId);

// Decodes the settings pages of the image into the DC_SETTINGS row of the device
// (DCID = modelId, DCSERIALNO = page 0, bytes 10-12 as six decimal digits), adding the
// row when it is missing, and sets the program's unit, clock and date flags from it.
// RESERVED2 takes the firmware build when it lies in 1-99, else 0. Returns the serial
// number; a serial number of 0 stores nothing and changes no flag. Database failures
// reach the caller as db::DbError.
qint32 Watch_SaveSettings(const MemoryImage& image, int modelId, const QString& firmwareRev, int firmwareBuild = 0);

// Packs the device's row (DCID = modelId, DCSERIALNO = serialNo) into the pages of a
// table filled from the image's pages, for a write of WatchPageSequence(modelId); the
// clock is set afterwards when the row's SYSTEMCLOCK is not 0, with the row's ALTTIME
// and (6876) bit 0 of RESERVED3 in the clock packet. False when the row does not exist,
// or when a stored value does not fit its place on the pages (write.OutOfRange names
// the column): nothing is then packed for writing.
bool Watch_PackSettings(const MemoryImage& image, int modelId, qint32 serialNo, SettingsWrite& write);

}  // namespace devicelink
