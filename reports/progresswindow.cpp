// The progress window of printing.
#include "reports/progresswindow.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

namespace reports {

// Shows how far a run has got and turns both the button and the frame's close into one cancelled
// signal. The window stops nothing itself: Print() connects the signal to a Stop request, which
// the run reads before its next row.
ProgressWindow::ProgressWindow(const QString &title, QWidget *parent)
    : QWidget(parent, Qt::Dialog | Qt::WindowStaysOnTopHint | Qt::WindowTitleHint),
      label_(new QLabel(QStringLiteral("Печать: %1").arg(title), this)),
      bar_(new QProgressBar(this)), cancel_(new QPushButton(QStringLiteral("Отмена"), this))
{
    setWindowTitle(title);
    setWindowModality(Qt::NonModal);
    bar_->setRange(0, 100);
    bar_->setValue(0);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(label_);
    layout->addWidget(bar_);
    layout->addWidget(cancel_, 0, Qt::AlignHCenter);
    setFixedSize(320, 110);
    QObject::connect(cancel_, &QPushButton::clicked, this, [this] { emit cancelled(); });
}

void ProgressWindow::setPercent(int percent)
{
    // QProgressBar ignores a value outside 0 to 100, so the bar then keeps its last one.
    bar_->setValue(percent);
}

int ProgressWindow::percent() const
{
    return bar_->value();
}

void ProgressWindow::showCentred()
{
    if (const QScreen *screen = QGuiApplication::primaryScreen()) {
        // The fixed size makes rect() right before the first show: in a 1920 x 1040 area at the
        // origin, (959, 519) minus (159, 54) gives (800, 465).
        move(screen->availableGeometry().center() - rect().center());
    }
    show();
    raise();
}

void ProgressWindow::closeEvent(QCloseEvent *event)
{
    // Closing the window by its frame cancels like the button does.
    emit cancelled();
    event->accept();
}

} // namespace reports
