// Registration of the built-in pictures (resources.qrc of this static library).
#include "resources/pictures.h"

#include <QtCore/qglobal.h>

// Q_INIT_RESOURCE names a function in the global namespace, so it is called from one here.
static void registerQrc()
{
    Q_INIT_RESOURCE(resources);
}

namespace resources {

void registerPictures()
{
    registerQrc();
}

} // namespace resources
