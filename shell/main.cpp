// The program Project1: the telephone directory of one town. It takes no arguments and reads no
// settings; the working directory holds the folder Data with the six tables. A second start in
// the same folder raises the running window and ends.
#include "Project1.h"
#include "instance.h"

#include <QApplication>
#include <QDir>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    shell::initialiseApplication(app);
    bool raised = false;
    const auto instance = shell::Instance::claim(QDir::currentPath(), raised);
    if (raised) {
        return 0;
    }
    return shell::run(app);
}
