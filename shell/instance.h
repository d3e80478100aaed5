// One window for one folder: a second start of the program in the same working directory
// raises the running window instead of opening another. The running program listens on a
// local socket named from the user and the folder, in a folder only that user may enter; a
// start for another folder finds no one listening and opens its own window.
#pragma once

#include <QObject>
#include <QString>

#include <memory>

class QLocalServer;

namespace shell {

class Instance : public QObject {
public:
    ~Instance() override;

    // The socket of `folder` for the user running the program: in $XDG_RUNTIME_DIR when it is
    // the user's own, else in a folder of /tmp made for the user (mode 0700, owner checked).
    // Empty when no private folder can be had; then every start opens its own window.
    static QString socketPath(const QString &folder);

    // Claims `folder` for this process. When another process of this user already holds it,
    // that one is asked to raise its window and nullptr comes back with `raised` set; this
    // process should then end. A socket left by a process that died is removed and taken
    // over. nullptr with `raised` false: no single-instance check could be made; the program
    // runs as it always did.
    static std::unique_ptr<Instance> claim(const QString &folder, bool &raised);

private:
    Instance() = default;
    void answer();

    std::unique_ptr<QLocalServer> server_;
};

// Raises the program's window that should get the user's attention: a modal dialog when one
// is open, else the main window, restored when it was minimised.
void raiseProgramWindow();

} // namespace shell
