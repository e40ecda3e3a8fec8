// Fuzz target: an update list as a broken or hostile update server could send it.
//
// Input: the list body, then optionally, after a NUL byte, a version text to compare
// with the list's.
//
// Checked for every input, beyond the sanitizers: a list that is taken has a version
// and a folder that can only make file names directly inside the download folder and
// a download address on the server's own host, path and one query item; its size is
// within the limit; the agreement text has no line end other than CR LF; comparing
// two versions gives opposite answers in the two orders.
#include "updatechecker/checker_settings.h"
#include "updatechecker/update_list.h"
#include "updatechecker/versions.h"

#include <QByteArray>
#include <QDir>
#include <QTemporaryDir>
#include <QUrlQuery>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

using namespace NimbrelModule;

namespace {

void Check(bool ok, const char* what) {
    if (ok) return;
    std::fprintf(stderr, "check failed: %s\n", what);
    std::abort();
}

QTemporaryDir* Folders = nullptr;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    Folders = new QTemporaryDir;
    qputenv("TYDRA_CONFIG_DIR", (Folders->path() + "/config").toUtf8());
    qputenv("TYDRA_SYSTEM_DIR", (Folders->path() + "/system").toUtf8());
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray input(reinterpret_cast<const char*>(data), qsizetype(size));
    const qsizetype nul = input.indexOf('\0');
    const QByteArray body = nul < 0 ? input : input.left(nul);
    const QString ours = nul < 0 ? QStringLiteral("2.0.4") : QString::fromLatin1(input.mid(nul + 1));

    const UpdateRecord r = JudgeUpdateList(body);
    QString shown = AgreementText(body);
    shown.remove(QStringLiteral("\r\n"));
    Check(!shown.contains(u'\r') && !shown.contains(u'\n'), "line ends");
    Check(CompareVersions(ours, r.version) == -CompareVersions(r.version, ours), "comparison order");
    if (r.verdict != ListVerdict::Usable) return 0;

    Check(r.expectedSize >= 0 && r.expectedSize <= kMaxDownloadBytes, "size in range");
    Check(r.sha256.isEmpty() || r.sha256.size() == 32, "checksum length");
    const QString folder = Folders->path() + "/downloads";
    for (bool firmware : {false, true}) {
        const QString product = firmware ? QStringLiteral("TQ03") : QStringLiteral("Quarvel Computer Interface 2.x");
        for (const QString& name : {TargetFileName(firmware, product, r), NotesFileName(product, r)}) {
            const QString path = PathInside(folder, name);
            Check(!path.isEmpty(), "a file name of a taken list stays in the folder");
            Check(QDir(folder).absoluteFilePath(name) == path, "the file lies directly in the folder");
        }
        const QUrl url = DownloadUrl(firmware, firmware ? QStringLiteral("QVNDM") : QStringLiteral("Tydra102"), r);
        const QUrl base(CheckerSettings::ServerBase());
        Check(url.host() == base.host() && url.scheme() == base.scheme(), "download on the server's host");
        Check(url.path() == (firmware ? QLatin1String("/download2.php") : QLatin1String("/download.php")), "path");
        const QUrlQuery query(url);
        Check(query.queryItems().size() == 1, "one query item");
        Check(query.queryItemValue(QStringLiteral("f"), QUrl::FullyDecoded).startsWith(u'/' + r.folder + u'/'),
              "the folder leads the file");
    }
    return 0;
}
