// The application's title, shown on error boxes: the program file's name up to its first dot,
// every letter after the first in lower case ("Project1"). The program sets no title of its own.
#pragma once

#include <QString>

namespace uikit {

// The title made from a program file's name (a bare name or a path).
QString titleFromFileName(const QString &fileName);
// The title of the running program.
QString applicationTitle();

} // namespace uikit
