#pragma once
// The update list: one record per product on the server, the whole body split at "|".
//   1 released version   2 release date (shown as it stands)   3 the release's folder
//   on the server   4 first part of the notes (software)   5 size in KB (the firmware
//   notes too)   6 second part of the notes (software)   7 optional: the SHA-256 of
//   the file, 64 hexadecimal digits
// A SHA-256 is known by its shape wherever the server put it: a field (after the
// version) that is 64 hexadecimal digits is the checksum, never notes or a size.
// The server's fields become addresses and file names only after they have passed
// strict patterns; a list that fails them is refused whole.
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QUrl>

namespace NimbrelModule {

enum class ListVerdict {
    NoList,   // fewer than four fields
    Refused,  // a field that could change an address or a file name, or a size out of range
    Usable
};

struct UpdateRecord {
    ListVerdict verdict = ListVerdict::NoList;
    QStringList fields;
    QString version;         // field 1, trimmed
    QString date;            // field 2 without control characters
    QString folder;          // field 3, trimmed
    bool sizeGiven = false;  // field 5 present
    qint64 expectedSize = 0; // the leading number of field 5 times 1024, halves to even
    QByteArray sha256;       // raw 32 bytes, empty when the list gives none
    int sha256Field = -1;    // the index of the field that holds it
    // Why a Refused list was refused, as a text number: 5972 a version, folder or size
    // that is not allowed, 6879 its checksums, 6880 its encoding.
    int refusedText = 5972;
};

// Judges a list body (bytes in the ANSI code page, taken as Latin-1).
UpdateRecord JudgeUpdateList(const QByteArray& body);

// The largest size a list may announce, and the largest body a list may have.
inline constexpr qint64 kMaxDownloadBytes = qint64(256) << 20;
inline constexpr qint64 kMaxListBytes = 1 << 20;

// Where the release is downloaded from: the download address of the mode with the
// query f = "/" + folder + "/" + product code + "." + version + ".exe" or ".FWR".
QUrl DownloadUrl(bool firmware, const QString& productCode, const UpdateRecord& record);

// The file names in the download folder: Name_With_Underscores_<version>_Setup.exe for
// software, <model>.<version>.FWR for firmware, <product>.<version>.Release.txt for the notes.
QString TargetFileName(bool firmware, const QString& productName, const UpdateRecord& record);
QString NotesFileName(const QString& productName, const UpdateRecord& record);

// The full path of name in folder; "" when it would not lie directly in that folder.
QString PathInside(const QString& folder, const QString& name);

// The notes as written to the notes file: software fields 4 and 6, firmware field 5,
// every LF turned into CR LF.
QString NotesText(bool firmware, const UpdateRecord& record);

// A body as text: every CR and every LF becomes CR LF, every other byte its Latin-1
// character; every byte counts, the last one too.
QString MyStrConv(const QByteArray& body);
// The agreement as shown: MyStrConv with every CR LF CR LF made one CR LF (one pass).
QString AgreementText(const QByteArray& body);

}  // namespace NimbrelModule
