// The application's error box: where every error that leaves a handler ends up.
#pragma once

#include <QByteArray>
#include <QString>

#include <exception>

class QWidget;

namespace uikit {

// The windows' own failure (a value the user typed that cannot be used, a printer that does not
// start): a Russian message for the error box. what() is the message in UTF-8, as the engine's
// messages are, so every handler's guard shows both kinds alike.
class Error : public std::exception {
public:
    explicit Error(const QString &message) : message_(message), utf8_(message.toUtf8()) {}
    const QString &message() const { return message_; }
    const char *what() const noexcept override { return utf8_.constData(); }

private:
    QString message_;
    QByteArray utf8_;
};

// Shows a modal message box with the application's title as its caption, the error icon, one
// "OK" button and the message, and returns when the user closes it. Owned by the active window
// when there is one.
void showError(const QString &message);
// The same with an exception's message (UTF-8, as the engine's messages are).
void showError(const std::exception &error);

} // namespace uikit
