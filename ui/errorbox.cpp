// The application's error box.
#include "ui/errorbox.h"

#include "ui/title.h"

#include <QApplication>
#include <QMessageBox>

namespace uikit {

// exec() runs a nested event loop, so other events are still handled while the box is open; the
// exception overload decodes its text and calls this one.
void showError(const QString &message)
{
    QMessageBox box(QMessageBox::Critical, applicationTitle(), message, QMessageBox::Ok,
                    QApplication::activeWindow());
    box.setObjectName(QStringLiteral("ErrorBox"));
    box.exec();
}

void showError(const std::exception &error)
{
    showError(QString::fromUtf8(error.what()));
}

} // namespace uikit
