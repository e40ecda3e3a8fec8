/*
 * Reads and writes settings through the platform's registry, cuts paths, waits, silences context
 * menus and passes files, addresses and programs to the desktop. The two readers differ in how
 * they fail: QueryRegistryValue needs an open key and returns a code, while ReadRegistryString
 * opens the key itself and folds every failure into NotFound(). ShellOpen checks a request step by
 * step and ends each refusal in Fail, which looks the result up with ShellErrorOf and stores it in
 * Globals::CurrentError. ShellOpen does not clear that error on success, so it says something
 * about a request only after a false result.
 */
#include "common/registry_files_shell.h"

#include "common/globals.h"
#include "common/message_box.h"
#include "common/texts.h"
#include "common/vb_runtime.h"
#include "platform/clock.h"
#include "platform/desktop.h"

#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QUrl>
#include <QWidget>
#include <algorithm>
#include <limits>

namespace Global_Functions {
namespace {

// ReadRegistryString reads into a buffer of this many bytes; larger values do not fit.
constexpr qsizetype kReadBufferBytes = 2048;

// Swallows context-menu requests on the widgets it watches and follows their new child widgets.
class ContextMenuBlocker : public QObject {
public:
    using QObject::QObject;

    // Covers the whole subtree as it stands now; later additions arrive through eventFilter. Qt
    // keeps one entry per filter object, so watching a widget twice does not filter its events
    // twice.
    void Watch(QWidget* w) {
        w->installEventFilter(this);
        for (QWidget* child : w->findChildren<QWidget*>()) child->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::ContextMenu) return true;
        if (event->type() == QEvent::ChildAdded) {
            // Qt may send ChildAdded while the child is still being constructed, so only the
            // widget flag is tested before the cast; the child's real class cannot be relied on
            // yet.
            QObject* child = static_cast<QChildEvent*>(event)->child();
            if (child->isWidgetType()) Watch(static_cast<QWidget*>(child));
        }
        return QObject::eventFilter(watched, event);
    }
};

}  // namespace

QString ProgramKey() { return QStringLiteral("SOFTWARE\\QUARVEL\\Quarvel Computer Interface 2.x\\"); }

QString NotFound() { return QStringLiteral("Not Found"); }

QString GetWindowsVersionName() { return QStringLiteral("WindowsNT"); }

qint32 QueryRegistryValue(const platform::RegistryKey& key, const QString& name, QVariant& value) {
    platform::RegistryValue v;
    const qint32 rc = platform::Registry::QueryValue(key, name, v);
    if (rc != platform::ERROR_SUCCESS) return rc;
    switch (v.type) {
        case platform::REG_SZ:
            value = v.text + QChar(u'\0');
            return rc;
        case platform::REG_DWORD:
            // Numbers from 2147483648 up turn negative here: a stored 4294967295 comes back as -1,
            // whereas ReadRegistryString gives it as "4294967295".
            value = static_cast<qint32>(v.number);
            return rc;
        case platform::REG_BINARY: {
            if (v.binary.size() > 4) return platform::ERROR_MORE_DATA;
            quint32 n = 0;
            // The first byte is the lowest: bytes 01 02 give 1 + 2 * 256 = 513. An empty binary
            // value gives 0, and four FF bytes give -1.
            for (qsizetype i = 0; i < v.binary.size(); ++i) n |= quint32(quint8(v.binary[i])) << (8 * i);
            value = static_cast<qint32>(n);
            return rc;
        }
        default: return -1;
    }
}

QString ReadRegistryString(platform::RegistryRoot root, const QString& path, const QString& name) {
    platform::RegistryKey key;
    platform::RegistryValue v;
    // The tests run in this order because the query needs the opened key and the size needs the
    // fetched value. A caller cannot tell from the result which of them failed.
    if (platform::Registry::OpenKey(root, path, key) != platform::ERROR_SUCCESS ||
        platform::Registry::QueryValue(key, name, v) != platform::ERROR_SUCCESS || v.Size() > kReadBufferBytes)
        return NotFound();
    switch (v.type) {
        case platform::REG_BINARY: return QString::fromLatin1(v.binary.toHex().toUpper());
        case platform::REG_DWORD: return QString::number(v.number);
        default: return v.text;
    }
}

void WriteRegistryValue(platform::RegistryRoot root, const QString& path, const QString& name, qint32 type,
                        const QVariant& value) {
    platform::RegistryKey key;
    if (platform::Registry::CreateKey(root, path, key) != platform::ERROR_SUCCESS) return;
    if (type == platform::REG_DWORD) {
        try {
            // Halves go to the even neighbour, so 2.5 is stored as 2. A negative number keeps its
            // bit pattern through the unsigned cast, and QueryRegistryValue turns it back into the
            // same negative number.
            const qint32 n = Runtime::CLng(Runtime::ToNumber(value));
            platform::Registry::SetValue(key, name, platform::RegistryValue::Number(quint32(n)));
        } catch (const Runtime::ValueError&) {
            // not a number, or out of range: nothing is written
        }
        return;
    }
    platform::Registry::SetValue(key, name, platform::RegistryValue::Text(value.toString()));
}

// QFileInfo follows symbolic links, so a link to a regular file counts and a broken link does not.
bool FileExists(const QString& path) { return !path.isEmpty() && QFileInfo(path).isFile(); }

QString GetDirectoryOfPath(const QString& path) {
    // Either separator may come last in a mixed path: "a\b/c.txt" gives "a\b". A file directly
    // under the root, such as "/c.txt", gives the empty text, just like a path without a
    // separator.
    const qsizetype p = std::max(path.lastIndexOf(u'/'), path.lastIndexOf(u'\\'));
    return p < 0 ? QString() : path.left(p);
}

QString LeftOfLast(const QString& text, const QString& separator, qint32 compareMode, qint32 emptyWhenMissing) {
    // Any mode but 1 compares exactly. With separator ".", "a.b.c" gives "a.b".
    const qsizetype p = text.lastIndexOf(separator, -1, compareMode == 1 ? Qt::CaseInsensitive : Qt::CaseSensitive);
    if (p >= 0) return text.left(p);
    return emptyWhenMissing == 0 ? text : QString();
}

void WaitSeconds(double seconds) {
    // Written as a negated comparison because NaN fails every comparison and so leaves here too.
    if (!(seconds >= 0)) return;  // negative or NaN
    // Ends once more than `seconds` have passed: at floor(ms) + 1 whole milliseconds.
    const qint64 limitMs = qint64(std::min(seconds * 1000.0, 1e15));
    platform::Clock& clock = platform::Clock::Current();
    // A sleep may end early, so the loop measures the time passed and sleeps the rest. For 0.25
    // seconds the limit is 250 and the first sleep is 251 ms; zero seconds still sleeps 1 ms. The
    // cap on the limit keeps the conversion to an integer defined for huge or infinite times, and
    // the cap on each sleep keeps it within int.
    const qint64 start = clock.MonotonicMs();
    for (qint64 passed = 0; passed <= limitMs; passed = clock.MonotonicMs() - start)
        clock.SleepMs(int(std::min<qint64>(limitMs - passed + 1, std::numeric_limits<int>::max())));
}

void NoContextMenu(QWidget* widget) {
    // The blocker is made a child of the widget, which owns it and deletes it; nobody else has to
    // keep it.
    if (!widget) return;
    (new ContextMenuBlocker(widget))->Watch(widget);
}

}  // namespace Global_Functions

namespace ShellExFunctions {
namespace {

// The shell's result codes that a request here can fail with.
constexpr int kFileNotFound = 2;
constexpr int kPathNotFound = 3;
constexpr int kAccessDenied = 5;
constexpr int kBadFormat = 11;
constexpr int kNoAssociation = 31;

// Returns false in every case, so that a refusal in ShellOpen is a single return statement.
bool Fail(int shellResult) {
    const ShellError e = ShellErrorOf(shellResult);
    const QString program = QFileInfo(QCoreApplication::applicationFilePath()).completeBaseName();
    Globals::CurrentError = {e.number, program + QStringLiteral(".GShell"), e.message};
    return false;
}

// An executable file that the system can run: a binary or a script with its interpreter line.
// Documents on removable media often carry the executable bit; they are opened, not run.
bool IsProgram(const QFileInfo& fi) {
    // The executable bit alone is not enough; the first bytes must agree as well. A file that
    // cannot be opened counts as no program, and ShellOpen then offers it to the desktop.
    if (!fi.isFile() || !fi.isExecutable()) return false;
    QFile f(fi.absoluteFilePath());
    if (!f.open(QIODevice::ReadOnly)) return false;
    const QByteArray head = f.read(4);
    // The literal is split after \x7f because the E that follows would otherwise be read as
    // another hexadecimal digit.
    return head.startsWith("#!") || head == QByteArray("\x7f" "ELF", 4);
}

// "http://...", "mailto:..." and the like; a scheme has at least two letters.
QString SchemeOf(const QString& file) {
    static const QRegularExpression scheme(QStringLiteral("^([A-Za-z][A-Za-z0-9+.-]+):"));
    const QRegularExpressionMatch m = scheme.match(file);
    return m.hasMatch() ? m.captured(1).toLower() : QString();
}

}  // namespace

ShellError ShellErrorOf(int r) {
    // The object-error base 0x80040000 plus 1048, as a signed 32-bit number, plus the result.
    const qint32 byDefault = -2147220456 + r;
    // Results with a fixed number of their own ignore byDefault; the others carry the result in
    // it, so 31 gives -2147220456 + 31 = -2147220425.
    switch (r) {
        case 0:
        case 8: return {7, QStringLiteral("Out of memory")};
        case 2: return {53, QStringLiteral("File not found")};
        case 3: return {76, QStringLiteral("Path not found")};
        case 5: return {75, QStringLiteral("Path/file access error")};
        case 11: return {byDefault, QStringLiteral("The executable file is invalid or corrupt")};
        case 26: return {75, QStringLiteral("A sharing violation occurred.")};
        case 27: return {byDefault, QStringLiteral("This file type does not have a valid file association.")};
        case 28:
            return {286, QStringLiteral("The file could not be opened due to time out. Please try again in a moment.")};
        case 29:
            return {285, QStringLiteral("The file could not be opened because the DDE transaction failed. Please try "
                                        "again in a moment.")};
        case 30:
            return {285, QStringLiteral("The file could not be opened because the target application is busy. Please "
                                        "try again in a moment.")};
        case 31: return {byDefault, QStringLiteral("No application is associated with this file type.")};
        case 32: return {48, QStringLiteral("The specified dynamic-link library was not found.")};
        default:
            return {byDefault,
                    QStringLiteral("An error occurred occurred whilst trying to open or print the selected file.")};
    }
}

QStringList SplitParameters(const QString& parameters) {
    QStringList args;
    QString current;
    bool inQuotes = false;
    // Tells an empty quoted argument from a run of blanks: both leave current empty, but only the
    // quotes set this flag.
    bool pending = false;  // an argument has begun (possibly an empty quoted one)
    for (const QChar c : parameters) {
        // Quotes may stand inside an argument: a "b c"d gives the two arguments a and b cd. A
        // backslash does not escape a quote, and a quote left open takes the rest of the text,
        // blanks included, into one argument.
        if (c == u'"') {
            inQuotes = !inQuotes;
            pending = true;
        } else if (!inQuotes && (c == u' ' || c == u'\t')) {
            if (pending) args << current;
            current.clear();
            pending = false;
        } else {
            current += c;
            pending = true;
        }
    }
    if (pending) args << current;
    return args;
}

bool ShellOpen(const QString& file, const QString& parameters, const QString& folder, const QString& verb) {
    const QString v = verb.trimmed().toLower();
    // "open", "explore" and the empty verb all take the same path below; any other verb, such as
    // "print", is refused before the file is looked at.
    if (!v.isEmpty() && v != u"open" && v != u"explore") return Fail(kNoAssociation);
    platform::Desktop& desktop = platform::Desktop::Current();

    QString path = file;
    const QString scheme = SchemeOf(file);
    if (scheme == u"http" || scheme == u"https" || scheme == u"mailto") {
        const QUrl url(file, QUrl::TolerantMode);
        if (url.isValid() && desktop.OpenUrl(url)) return true;
        return Fail(kNoAssociation);
    }
    if (scheme == u"file") {
        // An address that yields no local path leaves path empty and is answered as a missing file
        // below.
        path = QUrl(file).toLocalFile();
    } else if (!scheme.isEmpty()) {
        // Any other scheme stops here, which includes a plain file name with a colon after two or
        // more fitting characters, such as "notes:1.txt".
        return Fail(kNoAssociation);
    }

    if (path.isEmpty()) return Fail(kFileNotFound);
    if (QDir::isRelativePath(path)) {
        if (folder.isEmpty()) return Fail(kFileNotFound);  // no search through the current folder or PATH
        path = QDir(folder).filePath(path);
    }
    const QFileInfo fi(path);
    // Tells a missing file in an existing folder from a missing folder, which have different error
    // numbers (53 and 76).
    if (!fi.exists()) return Fail(fi.dir().exists() ? kFileNotFound : kPathNotFound);
    if (!fi.isReadable()) return Fail(kAccessDenied);
    // A folder that was given must exist even when the file is a document and the folder would not
    // be used.
    if (!folder.isEmpty() && !QFileInfo(folder).isDir()) return Fail(kPathNotFound);

    // Programs are sorted out first, since the desktop call below is meant for documents and
    // folders and takes no parameters.
    if (IsProgram(fi)) {
        if (desktop.StartProgram(fi.absoluteFilePath(), SplitParameters(parameters), folder)) return true;
        return Fail(kBadFormat);
    }
    // fromLocalFile keeps characters such as "#" and "%" as part of the file name; parsing the
    // path as an address would give them a meaning.
    if (desktop.OpenUrl(QUrl::fromLocalFile(fi.absoluteFilePath()))) return true;
    return Fail(kNoAssociation);
}

bool OpenOrSayWhere(const QString& path, int textNo) {
    // No folder is passed, so path must be absolute or a file address: ShellOpen refuses a
    // relative one. Its error stays in Globals::CurrentError after the message.
    if (ShellOpen(path, {}, {}, QStringLiteral("open"))) return true;
    CustomMsg_Function::ShowMessage(Global_Functions::GetText(textNo) + QLatin1Char('\n') +
                                        QDir::toNativeSeparators(QFileInfo(path).absoluteFilePath()),
                                    64, QString());
    return false;
}

}  // namespace ShellExFunctions
