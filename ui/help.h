// The help layer: stands for the platform's help viewer. The application sets a help file name
// and asks for a topic by its context number; the viewer finds the file, shows the topic in a
// window of its own and, when the file is missing or unreadable, says so in that window. The
// caller learns nothing of the outcome, and its own windows keep working either way.
//
// Serving a name on Linux: backslashes separate folders; a name that starts with a backslash
// and has no drive letter ("\Help\Help.hlp") is taken from the working directory, the folder
// that holds the directory's Data; folder and file names match without regard to case. A help
// file is HTML (UTF-8) in which each topic starts at an anchor named after its context number
// (<a name="10">). A folder without a help file of its own gets the one installed with the
// program (share/<package>/Help beside the program's lib/<package>), when there is one. Esc
// closes the viewer's window.
#pragma once

#include <QString>

class QTextBrowser;
class QWidget;

namespace uikit {

// The application's help file name, passed on unchanged.
void setHelpFile(const QString &name);
QString helpFile();

// The file that a help file name stands for, relative names and rooted ones alike resolved
// against `base` with the rules above; the path as built when no such file exists.
QString resolveHelpPath(const QString &name, const QString &base);

// Asks the viewer for the topic `context` of the application's help file; the viewer window
// comes to the front with the topic or with the reason it could not be shown.
void helpContext(int context);

// The viewer's window (created on first use), for tests.
QWidget *helpViewer();
// Its text area.
QTextBrowser *helpBrowser();

} // namespace uikit
