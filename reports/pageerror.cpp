// The stored pages' errors and their messages.
#include "reports/pageerror.h"

#include "engine/error.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>

#include <unistd.h>

namespace reports {

namespace {

// The system's reason for a failed file operation, in Russian: `reason` is what Qt's file classes
// said, which is the C library's text of the error number, in English under most locales; the
// reasons a save or a load meets (a full or read-only disk, no rights, no such file...) are
// given in Russian, anything else as Qt said it.
QString systemReason(const QString &reason)
{
    // Qt makes a file's error text from the error number (qt_error_string()), so the text is
    // matched against that of each number rather than parsed; the engine gives the Russian text.
    for (int number = 1; number < 256; ++number) {
        if (reason == qt_error_string(number)) {
            return QString::fromStdString(engine::systemReason(number));
        }
    }
    return reason;
}

} // namespace

PageError cannotWrite(const QString &path, const QString &reason)
{
    QString why = systemReason(reason);
    // QSaveFile refuses an existing file it may not write in words of its own, without the
    // reason: asked again, the system gives it (a read-only disk, no rights).
    if (why == reason && QFileInfo::exists(path) &&
        ::access(QFile::encodeName(path).constData(), W_OK) != 0) {
        why = systemReason(qt_error_string(errno));
    }
    return {PageErrorKind::Unwritable,
            QStringLiteral("Не удаётся записать файл «%1»: %2")
                .arg(QDir::toNativeSeparators(path), why),
            {path}};
}

PageError cannotRead(const QString &path, const QString &reason)
{
    return {PageErrorKind::Unopened,
            QStringLiteral("Не удаётся открыть файл «%1»: %2")
                .arg(QDir::toNativeSeparators(path), systemReason(reason)),
            {path}};
}

PageError notPages(const QString &path, PageErrorKind kind, std::size_t page, std::size_t item)
{
    return {kind,
            QStringLiteral("Файл «%1» не является файлом страниц отчёта")
                .arg(QDir::toNativeSeparators(path)),
            {path, page, item}};
}

PageError cancelled(const QString &path)
{
    return {PageErrorKind::Cancelled, QString(), {path}};
}

} // namespace reports
