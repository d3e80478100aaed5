// The application title rule.
#include "ui/title.h"

#include <QCoreApplication>
#include <QFileInfo>

namespace uikit {

QString titleFromFileName(const QString &fileName)
{
    QString name = QFileInfo(fileName).fileName();
    // Cuts at the first dot, so "PROJECT1.2.bin" gives "PROJECT1" and a name starting with a dot
    // gives an empty title.
    const qsizetype dot = name.indexOf(QLatin1Char('.'));
    if (dot >= 0) {
        name.truncate(dot);
    }
    if (name.size() > 1) {
        // The first character keeps its case: "PROJECT1" becomes "Project1", "pROJECT1" becomes
        // "project1".
        name = name.left(1) + name.mid(1).toLower();
    }
    return name;
}

QString applicationTitle()
{
    QString file = QCoreApplication::applicationFilePath();
    if (file.isEmpty()) {
        file = QCoreApplication::applicationName();
    }
    return titleFromFileName(file);
}

} // namespace uikit
