#pragma once

#include <QString>
#include <QStringList>

namespace vantrel::system {

// Starts a program detached from this process with an argument list: no shell, no splitting of
// arguments, empty arguments kept. The original platform asked for elevation here; on Linux the
// program runs with this process's rights. Returns false when the program could not be started.
bool startDetached(const QString &program, const QStringList &arguments, const QString &workingDirectory = {});

// Path of a program that sits beside the running executable ("update", "Rar", "Vantrel").
QString siblingProgram(const QString &name);

} // namespace vantrel::system
