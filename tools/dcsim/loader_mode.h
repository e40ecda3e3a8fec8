#pragma once
// tydra_dcsim --loader: the same dive computer as the firmware updater's target.
#include <QByteArray>
#include <QCommandLineParser>
#include <QString>
#include <QStringList>

#include <csignal>

namespace testsupport {
class DcSimulator;
}

// Adds --loader and the options that go with it (and --fault, which the plain device takes too).
void AddLoaderOptions(QCommandLineParser& parser);
// Serves memory on a pseudo-terminal with the firmware loader until a signal of stop
// arrives; returns the program's exit code.
int ServeLoader(const QCommandLineParser& parser, const QByteArray& memory, int model, const sigset_t& stop);
// The faults --fault names for the plain device (families 1 to 3), and adds the one named;
// false for a name it does not know.
QStringList DeviceFaultNames();
bool AddDeviceFault(testsupport::DcSimulator& device, const QString& name, int family);
