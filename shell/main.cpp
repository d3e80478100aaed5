// The program Project1: the telephone directory of one town. It takes no arguments and reads no
// settings; the working directory holds the folder Data with the six tables.
#include "Project1.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    shell::initialiseApplication(app);
    return shell::run(app);
}
