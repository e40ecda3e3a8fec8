// Start-up: the services every part of the program needs, the values remembered from
// the last run, and the opening of the last log (or another, or a new one).
#include "mainwindow/mdi_main_frm.h"

#include "common/builtin_texts.h"
#include "common/globals.h"
#include "common/language_db.h"
#include "common/message_box.h"
#include "common/registry_files_shell.h"
#include "common/texts.h"
#include "common/vb_runtime.h"
#include "logstore/install_data.h"
#include "mainwindow/about_frm.h"
#include "navigation/current_dive.h"
#include "navigation/dive_cursor.h"
#include "navigation/dive_tools.h"
#include "navigation/lifetime_numbering.h"
#include "navigation/nav_state.h"
#include "mainwindow/update_schedule.h"
#include "platform/command_bar.h"
#include "platform/db.h"
#include "platform/folders.h"
#include "platform/dialogs.h"

#include <QDir>
#include <cerrno>
#include <cstring>
#include <QFileInfo>
#include <QLocale>
#include <optional>
#include <QSystemTrayIcon>

using Global_Functions::GetText;
using logstore::LogStore;

namespace {

constexpr const char* kProductTitle = "Quarvel Computer Interface 2.x";
constexpr const char* kVersion = "2.0.4";

QString ReadProgramValue(const QString& name) {
    return Global_Functions::ReadRegistryString(platform::HKEY_LOCAL_MACHINE, Global_Functions::ProgramKey(), name);
}

void WriteProgramValue(const QString& name, const QString& value) {
    Global_Functions::WriteRegistryValue(platform::HKEY_LOCAL_MACHINE, Global_Functions::ProgramKey(), name,
                                         platform::REG_SZ, value);
}

// The stored value, or the default, which is then stored too.
QString ValueOrDefault(const char* name, const QString& fallback, bool* found = nullptr) {
    const QString key = QString::fromLatin1(name);
    QString v = ReadProgramValue(key);
    const bool present = v != Global_Functions::NotFound();
    if (!present) {
        v = fallback;
        WriteProgramValue(key, v);
    }
    if (found) *found = present;
    return v;
}

qint32 NumericValue(const QString& text) { return Runtime::CLng(Runtime::Val(text)); }

// The text in the diver's language; the English words while no texts can be read.
QString TextOr(int n, const char* english, bool texts = true) {
    const QString t = texts ? GetText(n) : QString();
    return t.isEmpty() ? QString::fromUtf8(english) : t;
}

QString FolderFaultReason(int error, bool texts) {
    switch (error) {
    case EACCES:
    case EPERM: return TextOr(6709, "access to the folder is denied or it is read-only", texts);
    case ENOTDIR:
    case EEXIST: return TextOr(6710, "a file stands where the folder should be", texts);
    case EROFS: return TextOr(6711, "the disk is mounted read-only", texts);
    case ENOSPC:
    case EDQUOT: return TextOr(6712, "the disk is full", texts);
    default: return QString::fromLocal8Bit(std::strerror(error));
    }
}

// A folder the program keeps its files in that it cannot write: nothing the diver does
// could be kept, so the box names the folder and why, and the caller ends the program.
// texts: whether the language texts can be read yet (English words when not).
bool TellUnwritableFolder(const QString& folder, int roleText, const char* roleEnglish, bool texts) {
    const int error = platform::FolderWriteError(folder);
    if (!error) return false;
    const QString text =
        TextOr(6703, "The program cannot write to the folder for %1:\n%2\nReason: %3\n\nThe program will now end.",
               texts)
            .arg(TextOr(roleText, roleEnglish, texts), QDir::toNativeSeparators(folder),
                 FolderFaultReason(error, texts));
    CustomMsg_Function::ShowMessage(text, 16, TextOr(6708, "Folder cannot be written", texts));
    return true;
}

}  // namespace

int MDI_MainFrm::LanguageForLocale(const QLocale& locale) {
    // The ids of the language database, in its column order.
    switch (locale.language()) {
    case QLocale::German: return 2;
    case QLocale::Italian: return 3;
    case QLocale::French: return 4;
    case QLocale::Spanish: return 5;
    case QLocale::Turkish: return 6;
    case QLocale::Japanese: return 7;
    case QLocale::Chinese: return 8;
    default: return 1;
    }
}

namespace {

// The language a locale name such as "pt_BR", "de_DE.UTF-8" or "sr@latin" names; none for
// "C", "POSIX" and a name that is no language.
std::optional<QLocale::Language> LanguageOfLocaleName(const QString& name) {
    const QString bare = name.section(u'.', 0, 0).section(u'@', 0, 0).trimmed();
    if (bare.isEmpty() || bare == QLatin1String("C") || bare == QLatin1String("POSIX")) return std::nullopt;
    const QLocale::Language language = QLocale(bare).language();
    if (language == QLocale::C || language == QLocale::AnyLanguage) return std::nullopt;
    return language;
}

}  // namespace

int MDI_MainFrm::LanguageForEnvironment(const std::function<QString(const char*)>& env) {
    // The preference list first: the first language the program speaks wins, English
    // among them.
    for (const QString& entry : env("LANGUAGE").split(u':', Qt::SkipEmptyParts)) {
        const auto language = LanguageOfLocaleName(entry);
        if (!language) continue;
        const int id = LanguageForLocale(QLocale(*language));
        if (id != 1 || *language == QLocale::English) return id;
    }
    // The messages locale, in the order the C library reads it.
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const QString value = env(name);
        if (value.isEmpty()) continue;
        const auto language = LanguageOfLocaleName(value);
        return language ? LanguageForLocale(QLocale(*language)) : 1;
    }
    return 1;
}

void MDI_MainFrm::MDIForm_Initialize() {
    // No installer asks for the language here: the first start takes the desktop's, and
    // stores it as the choice that every later start keeps.
    const bool firstStart = !QFileInfo::exists(platform::SystemDir() + QLatin1Char('/') + LanguageDb::kFileName);
    // The texts' own folder first: without it no texts can be installed, and the box is
    // in English.
    if (TellUnwritableFolder(platform::SystemDir(), 6704, "the language texts", false)) EndProgram();
    // Texts that cannot be read end the program once the key file is known to be there:
    // without the key the texts cannot be read either, and the key's box says why.
    QString textsFailure;
    const bool textsOpen = Global_Functions::OpenLanguageDatabase(&textsFailure);
    if (firstStart && Global_Functions::LanguagesRecordset()) {
        Globals::UILanguageID = static_cast<std::int16_t>(
            LanguageForEnvironment([](const char* name) { return qEnvironmentVariable(name); }));
        Global_Functions::SaveDefaultLanguage();
    }
    platform::UseToolkitLanguage(Globals::UILanguageID);
    // Without the key and the passwords no log can be read, and a log opened with
    // wrong ones would be refused as damaged: the program does not go on.
    if (!Global_Functions::LoadBuiltInSecrets()) {
        QString text = GetText(5210);
        if (text.isEmpty())
            text = QStringLiteral("The program's key file is missing or cannot be read. No dive log can be opened "
                                  "without it. The program will now end.");
        CustomMsg_Function::ShowMessage(text, 16, QString::fromLatin1(kProductTitle));
        EndProgram();
    }
    if (!textsOpen) {
        CustomMsg_Function::ShowMessage(textsFailure + QStringLiteral("\n\nThe program will now end."), 16,
                                        QString::fromLatin1(kProductTitle));
        EndProgram();
    }
    // The other folders the program writes, told in the diver's language. The logs'
    // folder only when it cannot even be made: one that is there but read-only (another
    // user's) holds logs that are opened read-only, as the diver's own.
    const QString logs = platform::ProgramDir() + QStringLiteral("/Logs");
    if (TellUnwritableFolder(platform::ProgramDir() + QStringLiteral("/Tpls"), 6705, "the templates", true) ||
        TellUnwritableFolder(platform::ConfigDir(), 6706, "the settings", true) ||
        (!QFileInfo(logs).isDir() && TellUnwritableFolder(logs, 6707, "the dive logs", true)))
        EndProgram();
    // The templates and the sample log are in place before anything looks for them.
    logstore::InstallShippedFiles();
    MDI_Module::InstallCurrentDiveFacts();
    BuildTrayIcon();
    Load_Language_Menu();
    Load_MDI_MainFrm_Contents();
    UpdateSchedule::GetLastNimbrel(this);
}

void MDI_MainFrm::BuildTrayIcon() {
    if (SysTray || !QSystemTrayIcon::isSystemTrayAvailable()) return;
    SysTray = new QSystemTrayIcon(windowIcon(), this);
    SysTray->setObjectName(QStringLiteral("SysTray"));
    connect(SysTray, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        if (reason == QSystemTrayIcon::Trigger) Guarded([this] { SysTray_LeftButtonClick(); });
    });
}

void MDI_MainFrm::MDIForm_Load() {
    LogStore& store = LogStore::Instance();
    if (SysTray) {
        SysTray->setToolTip(QString::fromLatin1(kProductTitle) + QLatin1Char(' ') + QString::fromLatin1(kVersion));
        SysTray->show();
    }

    MDI_Module::NavState& nav = MDI_Module::Nav();
    nav.QuerySQL = {};
    frmAbout::AboutShown = false;
    nav.OpenViewNo = 0;
    nav.CurrentView = 0;
    MDI_Module::CurrentDive().ModelID = -1;
    nav.DiveSortOrder = QStringLiteral("LIFETIMEDIVENO ASC");

    HelpFilePath = platform::ShippedDataDir() + QStringLiteral("/help");
    if (!Global_Functions::FileExists(HelpPage(0)) &&
        CustomMsg_Function::AskStaying(GetText(151), 20, GetText(605), platform::MsgAnswer::Yes) == 7)
        EndProgram();

    nav.DiveListSQL = MDI_Module::FullDiveListSQL();
    if (!store.LogIsOpen) store.LogLoaded = false;

    GetLastUser();

    if (!Global_Functions::FileExists(store.LogFilePath)) {
        if (CustomMsg_Function::ShowMessage(GetText(154), 20, GetText(444)) == 6) {
            OpenDiveLog();
        } else if (CustomMsg_Function::ShowMessage(GetText(230), 68, GetText(166)) == 7) {
            EndProgram();
        } else {
            CreateNewDiveLog();
        }
    } else {
        store.LogOpenFailed = false;
        store.LoadDatabase(*this);
        if (store.LogLoaded) {
            try {
                RenumberLifetimeDives();
            } catch (const db::DbError&) {
                // The numbers stay as stored; the log is still usable.
            }
            MDI_Module::OpenDivesCursor();
            MDI_Module::HideDiveTools();
            SmartBar->Select(QStringLiteral("Personal"));
            MDI_Module::EnableDiveNavigation();
        } else if (CustomMsg_Function::ShowMessage(GetText(359), 20, GetText(444)) == 6) {
            OpenDiveLog();
        } else {
            // No, or the box closed by its window button: nothing is opened unasked.
            if (CustomMsg_Function::ShowMessage(GetText(230), 68, GetText(166)) == 7) EndProgram();
            CreateNewDiveLog();
        }
    }

    if (!store.LogLoaded) {
        CustomMsg_Function::ShowMessage(GetText(480), 64, QString::fromLatin1(kProductTitle));
        EndProgram();
    }
}

void MDI_MainFrm::GetLastUser() {
    LogStore& store = LogStore::Instance();
    MDI_Module::NavState& nav = MDI_Module::Nav();

    bool found = false;
    const QString lastDid = ValueOrDefault("LastDID", QStringLiteral("0"), &found);
    if (found) nav.CurrentDiveID = NumericValue(lastDid);

    store.LogFilePath = ValueOrDefault(
        "LastDiveLog", QDir(platform::ProgramSubDir(QStringLiteral("Logs"))).filePath(logstore::SampleLogFileName()));
    store.RegLastModel = ValueOrDefault("LastModel", QStringLiteral("KAVO1"));
    store.RegLastModelSN = NumericValue(ValueOrDefault("LastModelSN", QStringLiteral("000000")));
    Globals::RegLastModelData = ValueOrDefault("LastModelData", QStringLiteral("KAVO1"));
    nav.RegLastLocation = ValueOrDefault("LastLocation", QStringLiteral("0"));
    nav.RegLastDiveSite = ValueOrDefault("LastDiveSite", QStringLiteral("0"));
    nav.RegLastPhotoPath = ValueOrDefault("LastPhotoPath", platform::ProgramDir());
    nav.RegDiveTabs[0] = static_cast<std::uint8_t>(NumericValue(ValueOrDefault("DiveT1", QStringLiteral("1"))));
    nav.RegDiveTabs[1] = static_cast<std::uint8_t>(NumericValue(ValueOrDefault("DiveT3", QStringLiteral("1"))));
    Globals::ShowBookmarks = ValueOrDefault("Bookmark", QStringLiteral("ON")).toUpper() == QLatin1String("ON");
    Globals::ShowPhotos = ValueOrDefault("DPhoto", QStringLiteral("ON")).toUpper() == QLatin1String("ON");
}

void MDI_MainFrm::RenumberLifetimeDives() {
    LogStore& store = LogStore::Instance();
    if (db::Database* log = store.database()) MDI_Module::RenumberLifetimeDives(*log, store.FirstLTDN);
}
