// Qt's own texts in Russian.
#include "ui/translation.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTranslator>

namespace uikit {

bool installQtTranslation(QCoreApplication &app)
{
    auto *translator = new QTranslator(&app);
    // qtbase_ru holds the texts of the widgets, dialogs and print support.
    if (!translator->load(QStringLiteral("qtbase_ru"),
                          QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        delete translator;
        return false;
    }
    return QCoreApplication::installTranslator(translator);
}

} // namespace uikit
