#pragma once
// The settings page of link families 1 and 2: page 5 of the device, in two layouts
// (family 2: models 6674, 6675, 6676 and 6782; family 1: any other model), decoded into
// the columns of the device's DC_SETTINGS row and packed back from them. The family-2
// writer sends the page whole; the family-1 writer sends it a nibble at a time.
//
// The codec is pure byte work; the saver and the row reader use the open log
// (Globals::LogDB) on the window's thread.
#include "devicelink/memory_image.h"
#include "devicelink/settings_family3.h"

#include <QByteArray>
#include <array>
#include <map>

namespace devicelink {

// True for the family-2 layout of page 5.
bool IsFamily2SettingsModel(int modelId);

// The DC_SETTINGS columns of page 5, by column name, with the limits applied that the
// saver applies (MAXDEPTH 330, TURNPSI 10000 outside 1000 to 3000, ENDPSI 300 above
// 3000, MAXNIBG to the model's bar graph, BACKLIGHT 2, DIVESAMPLE 0 above 6). DTR is a
// BCD byte in both layouts.
using SettingsColumns = std::map<QString, int>;
SettingsColumns DecodeSettingsPage5(const QByteArray& page5, int modelId);

// The family-2 page 5 (16 data bytes) packed from the row's columns over the page as
// read: bytes 4 to 7, 13, 14 and bits 0 and 1 of byte 8 keep what the device sent.
QByteArray PackFamily2Page5(const SettingsColumns& row, const QByteArray& asRead);
// The 20-byte write command of the family-2 page: 0x40, 0x05, 0x00, the 16 bytes, their sum.
QByteArray Family2PageWriteCommand(const QByteArray& page16);

// The 32 nibbles of the family-1 page 5 (low nibble of byte k first), packed from the
// row over the page as read. Model 6585 sends no pressures (bytes 4 to 7 become 0); a
// TURNPSI the saver stored as out of range goes back as the device sent it, so that a
// read followed by a write leaves the device as it was. Byte 13 carries MAXATRBG in its
// low nibble and keeps its high nibble (SAFETYDEPTH) as read. The result is the
// family-1 writer's SettingsNibbleTable cut to the one page it sends: the pages it
// never changes and the page sum it never sends are not kept.
std::array<quint8, 32> PackFamily1Nibbles(const SettingsColumns& row, const QByteArray& asRead, int modelId);

// The 16 bytes of page 5 that the family-1 device holds once these nibbles are stored.
QByteArray Family1PageOfNibbles(const std::array<quint8, 32>& nibbles);

// The settings write of page 5 (family 2: the whole page, WritePage5; family 1: the nibbles
// and the store, WriteSettingsNibbles), then page 5 read back on a proven line (no byte nobody
// asked for from the read's request to the quiet after its answer). The result tells what the
// device holds: Written {5} when the read-back equals what was sent, NotWritten {5} (and
// message 304; HeldInstead: the page as read back) when it differs or the family-1 store
// never went out, Unknown {5} when no proven read-back could be had (the line went:
// LineFailed). Completed only when the device
// confirmed the write and the read-back equals it. Cancelled: an empty result, Stopped.
// Run on the transfer thread.
class Family1Link;
class Family2Link;
PageWriteResult WriteSettingsPage5Family2(Family2Link& link, const QByteArray& page16);
PageWriteResult WriteSettingsPage5Family1(Family1Link& link, const std::array<quint8, 32>& nibbles);

// Decodes page 5 of the image into the device's DC_SETTINGS row (DCID = modelId,
// DCSERIALNO = the serial number of page 0), adding the row when it is missing, with
// FIRMWAREREV and ALTTIME 0, and sets the program's unit, clock and date flags from it.
// Call it only after pages 0 to 5 were all read in this transfer. Returns the serial
// number; 0 stores nothing and changes no flag. Database failures reach the caller as
// db::DbError.
qint32 SaveSettingsFamily12(const MemoryImage& image, int modelId, const QString& firmwareRev);

// The page-5 columns of the device's row (as the writer packs them), and whether the
// row asks for the clock to be set (SYSTEMCLOCK 1). False when the row is missing.
bool ReadSettingsRow(int modelId, qint32 serialNo, SettingsColumns& row, bool& setClock);

}  // namespace devicelink
