// Qt's own texts in Russian: the file and print dialogs, the buttons of message boxes, the
// scroll buttons of the tab bar and what Qt tells a screen reader come from Qt's Russian
// translation installed with the system (Debian's qt6-translations-l10n).
#pragma once

class QCoreApplication;

namespace uikit {

// Loads Qt's Russian translation (qtbase_ru from Qt's translations folder) into app; the
// translator lives as long as app. Returns false, and Qt's texts stay English, when the
// translation is not installed.
bool installQtTranslation(QCoreApplication &app);

} // namespace uikit
