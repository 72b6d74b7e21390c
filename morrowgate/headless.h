#pragma once

#include <QStringList>

/// Runs the stability test without a window (see HeadlessUsage); returns the exit status.
int RunHeadless(const QStringList& arguments);

/// The flags of the headless runner, as --help prints them.
QString HeadlessUsage();
