#pragma once
// Puts the data files that ship with the program where the program looks for them:
// the templates into the program folder's Tpls, the sample log into its Logs.
#include <QString>
#include <QStringList>

namespace logstore {

// File name of the sample log that a first start opens: "Sample Diver 2.0.4.dlg".
QString SampleLogFileName();

// Copies every shipped template (ShippedDataDir()/Tpls) into ProgramSubDir("Tpls")
// when it is missing there or differs from the shipped one: the templates are the
// program's own, so a stale or damaged copy is replaced. Copies the shipped sample
// log into ProgramSubDir("Logs") only when no file of that name is there: a log in
// that folder is the user's and is never replaced. Each file is written beside its
// target and renamed onto it, so a target is never left half written. Shows nothing.
// Returns the shipped files that could not be installed (or that the shipped data
// lacks); empty when everything is in place.
QStringList InstallShippedFiles();

}  // namespace logstore
