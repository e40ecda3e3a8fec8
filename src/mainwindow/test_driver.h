#pragma once
// A driver for the tests that start the real program and kill it: only active when
// the environment sets TYDRA_TEST_DRIVER=1, never for a diver. It answers every
// question with its first button (writing the text to standard error), and takes
// commands from standard input, one a line:
//   write   add and save dives one after another through the navigation code, each
//           in one write transaction, printing "saved <DIVEID>" once it is committed
//   add     add one dive by hand and leave it unsaved, printing "added <DIVEID>"
//   stop    stop writing, printing "stopped"
//   view K  click the view bar's item K (Personal, Dive ...), printing "shown <view>"
//   quit    run the exit as the window's close button does
//   ping    print "pong" (the program still runs)
// Once the log is open it prints "ready". TYDRA_TEST_HOST and TYDRA_TEST_MACHINE name
// the computer the log's lock names, and TYDRA_TEST_OS_LOCKS=0 leaves OS locks out (a
// shared folder whose OS locks do not reach other computers). The dives written carry
// TYDRA_TEST_DIVE_TAG (else TYDRA_TEST_TAG, else TYDRA_TEST_HOST) in their memo:
// "autowrite <tag> <n>". TYDRA_TEST_STOP_AT=<step> puts the copy to sleep (SIGSTOP) at
// that step of its first write-back or of taking the log's lock, after printing
// "stopping at <step>".
// With TYDRA_TEST_REAL_BOXES=1 it scripts no dialog: the real windows are shown and
// answered with keys (every message box with Return, its text to standard error; other
// dialogs with Escape), the desktop opens nothing, and one more command runs:
//   export-archive  the export with its archive-folder command, then "exported"
class MDI_MainFrm;

namespace testdriver {

// Installs the driver when the environment asks for it; true when it did.
bool InstallIfRequested(MDI_MainFrm& window);

}  // namespace testdriver
