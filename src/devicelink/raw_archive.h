#pragma once
// The raw memory archive: one file per memory read or save batch, in the program's
// Data folder, holding the device's identity, every page of the memory image as read
// and the dive index. It is a small database, built in a private temporary folder and
// written to its target only enciphered with the file cipher; the plain copy is
// removed on every path. Two archives never share a name.
#include "devicelink/dive_list_family3.h"
#include "devicelink/memory_image.h"

#include <QString>

namespace devicelink {

struct ArchiveSource {
    QString ModelName;          // SelectedModelName: the first part of the file name
    int ModelId = 0;            // DCModelID
    qint32 DeviceSerialNo = 0;
    QString FirmwareRev;        // CurrentFirmwareRev, 2 characters
    const MemoryImage* Image = nullptr;
    const DiveEntryTable* Entries = nullptr;
};

struct ArchiveResult {
    bool Written = false;
    QString Path;        // the archive written
    // On failure, the message to show (title 280, style 16): 297 no working copy
    // could be made, 156 it could not be opened, 163 a table, row or the archive file
    // could not be written.
    int MessageText = 0;
};

// <Data>/<model name><serial "000000"><yymmdd><hhmm>.dat, the date and time read
// once, now; when that name is taken, "_2", "_3" ... before ".dat". Characters other
// than letters, digits, blank, "_" and "-" in the model name become "_".
ArchiveResult SaveData(const ArchiveSource& source);

}  // namespace devicelink
