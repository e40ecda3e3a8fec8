#pragma once
// tydra_dcsim --loader: the same dive computer as the firmware updater's target.
#include <QByteArray>
#include <QCommandLineParser>

#include <csignal>

// Adds --loader and the options that go with it.
void AddLoaderOptions(QCommandLineParser& parser);
// Serves memory on a pseudo-terminal with the firmware loader until a signal of stop
// arrives; returns the program's exit code.
int ServeLoader(const QCommandLineParser& parser, const QByteArray& memory, int model, const sigset_t& stop);
