// The one guard between Qt's event loop and our handlers. Every handler is connected through
// uikit::connect() (or runs inside uikit::guarded()), so an exception that leaves it is shown in
// the application's error box and the program goes on; no exception ever unwinds through Qt.
// Whatever the handler had changed before it threw stays changed.
#pragma once

#include "ui/errorbox.h"

#include <QObject>
#include <QString>

#include <exception>
#include <utility>

namespace uikit {

// Runs fn() and shows an exception that leaves it in the error box.
template <typename Fn> void guarded(Fn &&fn) noexcept
{
    try {
        try {
            std::forward<Fn>(fn)();
        } catch (const std::exception &error) {
            showError(error);
        } catch (...) {
            showError(QStringLiteral("Неизвестная ошибка"));
        }
    } catch (...) {
        // The error box itself failed (out of memory): there is nobody left to tell.
    }
}

// Connects signal of sender to handler, a member function of receiver, through guarded().
// The handler takes the signal's leading arguments or none (handlers ignore their sender).
template <typename Sender, typename Signal, typename Receiver, typename Base, typename... Args>
QMetaObject::Connection connect(const Sender *sender, Signal signal, Receiver *receiver,
                                void (Base::*handler)(Args...))
{
    return QObject::connect(sender, signal, receiver, [receiver, handler](Args... args) {
        guarded([&] { (receiver->*handler)(std::forward<Args>(args)...); });
    });
}

} // namespace uikit
