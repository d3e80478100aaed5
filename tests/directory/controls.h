// Reaching a window's control by its object name, as the window tests do: the windows keep their
// controls to themselves.
#pragma once

#include <QObject>
#include <QString>

#include <cstdio>
#include <cstdlib>

// The child of window named name, of type T. A missing control is a fault of the test or of the
// layout, not a result to compare, so the test stops with its name.
template <typename T> T *findControl(const QObject &window, const char *name)
{
    T *found = window.findChild<T *>(QString::fromLatin1(name));
    if (found == nullptr) {
        std::fprintf(stderr, "%s has no control %s\n", qPrintable(window.objectName()), name);
        std::abort();
    }
    return found;
}
