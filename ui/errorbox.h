// The application's error box: where every error that leaves a handler ends up.
#pragma once

#include <QString>

#include <exception>

class QWidget;

namespace uikit {

// Shows a modal message box with the application's title as its caption, the error icon, one
// "OK" button and the message, and returns when the user closes it. Owned by the active window
// when there is one.
void showError(const QString &message);
// The same with an exception's message (UTF-8, as the engine's messages are).
void showError(const std::exception &error);

} // namespace uikit
