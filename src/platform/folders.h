#pragma once
// Where the program keeps its files. Each folder can be set by the environment so
// that tests run in temporary folders and never touch the user's files:
//   TYDRA_CONFIG_DIR   the settings file that stands in for the registry key
//   TYDRA_SYSTEM_DIR   per-user private data: the language database, working copies
//   TYDRA_PROGRAM_DIR  the program data root: Logs, Backup, Tpls, Data, Export, Photos
//   TYDRA_DATA_DIR     the shipped data files generated at build time
#include <QString>

namespace platform {

QString ConfigDir();
// Per-user private folder (created with mode 0700 when missing); no trailing slash.
QString SystemDir();
// Program data root (created when missing); no trailing slash.
QString ProgramDir();
// Shipped data: TYDRA_DATA_DIR, else <binary folder>/../stage, else <binary folder>/data.
QString ShippedDataDir();
// The folder of the running program's binary.
QString BinaryDir();

// One of the program folder's sub-folders, spelled one way: "Logs", "Backup",
// "Tpls", "Data", "Export", "Photos" (created when missing).
QString ProgramSubDir(const QString& name);

// Creates the folder (and parents) with mode 0700; true when it exists afterwards.
bool MakePrivateDir(const QString& path);
// Whether the program can keep files in the folder: creates it (and its parents) when
// missing, then creates and removes a probe file in it. 0 when it can, else the errno
// that stopped it (ENOTDIR: a file stands on the path; EACCES, EPERM, EROFS, ENOSPC...).
// A probe, not a permission test: it holds for root and for read-only mounts alike.
int FolderWriteError(const QString& path);
// Sets a file's mode to 0600.
bool MakePrivateFile(const QString& path);

}  // namespace platform
