// Centring a top-level window in the available geometry of its screen, frame included.
#include "ui/centre.h"

#include <QElapsedTimer>
#include <QEvent>
#include <QGuiApplication>
#include <QMargins>
#include <QRect>
#include <QScreen>
#include <QTimer>
#include <QWidget>
#include <QWindow>

namespace uikit {

namespace {

// The frame a window manager drew around the last window measured, for the windows that are
// not framed yet: one program-wide value, since one window manager frames all of them alike.
QMargins &lastFrame()
{
    static QMargins frame;
    return frame;
}

bool frameless(const QWidget &window)
{
    return window.windowFlags().testFlag(Qt::FramelessWindowHint) ||
           window.windowType() == Qt::SplashScreen || window.windowType() == Qt::ToolTip ||
           window.windowType() == Qt::Popup;
}

QScreen *screenOf(const QWidget &window)
{
    QScreen *screen = window.screen();
    return screen ? screen : QGuiApplication::primaryScreen();
}

// The frame of `window` as drawn now, or the last one measured while it has none yet.
QMargins frameOf(const QWidget &window)
{
    if (frameless(window)) {
        return {};
    }
    if (const QWindow *handle = window.windowHandle(); handle && window.isVisible()) {
        const QMargins drawn = handle->frameMargins();
        if (!drawn.isNull()) {
            lastFrame() = drawn;
            return drawn;
        }
    }
    return lastFrame();
}

QSize grown(QSize size, const QMargins &m)
{
    return size + QSize(m.left() + m.right(), m.top() + m.bottom());
}

QSize clientRoom(const QRect &available, const QMargins &frame)
{
    return available.size() - QSize(frame.left() + frame.right(), frame.top() + frame.bottom());
}

void place(QWidget &window)
{
    if (window.windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen | Qt::WindowMinimized)) {
        return;
    }
    const QScreen *screen = screenOf(window);
    if (!screen) {
        return;
    }
    const QRect available = screen->availableGeometry();
    const QMargins frame = frameOf(window);
    QSize client = window.size();
    const QSize room = clientRoom(available, frame);
    if (client.width() > room.width() || client.height() > room.height()) {
        client = client.boundedTo(room).expandedTo(window.minimumSize());
    }
    QRect outer(QPoint(0, 0), grown(client, frame));
    outer.moveCenter(available.center());
    // Inside the screen; a window wider or taller than it keeps its top left corner on it.
    if (outer.right() > available.right()) {
        outer.moveRight(available.right());
    }
    if (outer.bottom() > available.bottom()) {
        outer.moveBottom(available.bottom());
    }
    if (outer.left() < available.left()) {
        outer.moveLeft(available.left());
    }
    if (outer.top() < available.top()) {
        outer.moveTop(available.top());
    }
    // The client's place inside that frame: a window's position, as Qt moves it, counts a frame
    // it may not know yet, so the client's geometry is set instead.
    const QRect inner(outer.topLeft() + QPoint(frame.left(), frame.top()), client);
    if (window.geometry() != inner) {
        window.setGeometry(inner);
    }
}

// Places the window when it shows, and again when its size or frame changes in the moments
// after, until the window manager has framed it.
class Centring : public QObject {
public:
    explicit Centring(QWidget &window) : QObject(&window), window_(window)
    {
        window.installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched != &window_ || placing_) {
            return false;
        }
        switch (event->type()) {
        case QEvent::Show:
            shown_.start();
            placeNow();
            // A window manager that frames the window without moving it sends no event for it:
            // the frame is looked at again a few times while it settles.
            for (const int ms : {50, 200, 500, 900}) {
                QTimer::singleShot(ms, this, [this] {
                    if (window_.isVisible()) {
                        placeNow();
                    }
                });
            }
            break;
        case QEvent::Move:
        case QEvent::Resize:
            if (shown_.isValid() && shown_.elapsed() < kSettling) {
                placeNow();
            }
            break;
        default:
            break;
        }
        return false;
    }

private:
    // How long after showing a window a move or resize is taken as the window manager's framing
    // or the window's own sizing rather than the user's.
    static constexpr qint64 kSettling = 1000;

    void placeNow()
    {
        placing_ = true;
        place(window_);
        placing_ = false;
    }

    QWidget &window_;
    QElapsedTimer shown_;
    bool placing_ = false;
};

} // namespace

QSize fittingSize(const QWidget &window, QSize size)
{
    const QScreen *screen = screenOf(window);
    if (!screen) {
        return size;
    }
    QMargins frame = frameOf(window);
    if (frame.isNull() && !frameless(window)) {
        // Not measured yet: room for a title bar and borders of a window manager, in the
        // screen's pixels.
        const qreal ratio = screen->devicePixelRatio();
        frame =
            QMargins(qRound(8 / ratio), qRound(40 / ratio), qRound(8 / ratio), qRound(8 / ratio));
    }
    return size.boundedTo(clientRoom(screen->availableGeometry(), frame));
}

void keepCentred(QWidget &window)
{
    new Centring(window);
    place(window);
}

void centreOnScreen(QWidget &window)
{
    place(window);
}

} // namespace uikit
