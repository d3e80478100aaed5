// The application's hint handling: the hint window class and the layer that shows it.
#include "hintwindow.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QApplication>
#include <QCoreApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QHelpEvent>
#include <QPainter>
#include <QScreen>
#include <QToolTip>

namespace hints {

// Shows tool tips in one window of the application's own. The layer filters the events of the
// application: a ToolTip event looks up the hint text, has the window measure it, moves the
// rectangle below the pointer and activates the window; leaving the control, a click, a key or the
// timer hides it again. Measuring, placing and painting share fixed margins, so a change to one
// must be matched in the others. The QApplication has to exist before the layer is first used, and
// the window lives only while hints are on.
QColor clInfoText()
{
    return QToolTip::palette().color(QPalette::Inactive, QPalette::ToolTipText);
}

QColor clInfoBk()
{
    return QToolTip::palette().color(QPalette::Inactive, QPalette::ToolTipBase);
}

QRect hintScreenArea(QPoint at)
{
    // screenAt gives null for a point outside all screens, for example below the bottom edge when
    // the pointer is near it.
    const QScreen *screen = QGuiApplication::screenAt(at);
    if (screen == nullptr) {
        screen = QGuiApplication::primaryScreen();
    }
    return screen != nullptr ? screen->geometry() : QRect();
}

HintWindowFactory HintWindowClass = [] { return std::make_unique<THintWindow>(); };

// --- What a screen reader sees --------------------------------------------------------------

namespace {

// The hint window reaches a screen reader as a tool tip whose name and description are the
// hint text; as a plain widget it would be a nameless client area.
class AccessibleHint : public QAccessibleWidget {
public:
    explicit AccessibleHint(THintWindow *window) : QAccessibleWidget(window, QAccessible::ToolTip)
    {
    }

    QString text(QAccessible::Text t) const override
    {
        if (t == QAccessible::Name || t == QAccessible::Description) {
            // Read from the window at each query, so a reader that reacts to NameChanged gets the
            // current text.
            return static_cast<const THintWindow *>(widget())->Caption();
        }
        return QAccessibleWidget::text(t);
    }
};

QAccessibleInterface *hintFactory(const QString &, QObject *object)
{
    if (auto *window = qobject_cast<THintWindow *>(object)) {
        return new AccessibleHint(window);
    }
    // Null leaves other objects to the remaining accessibility factories.
    return nullptr;
}

} // namespace

// --- THintWindow ---------------------------------------------------------------------------

THintWindow::THintWindow() : QWidget(nullptr, Qt::ToolTip | Qt::FramelessWindowHint)
{
    // The static's initializer installs the factory once, however many hint windows are made.
    static const bool accessible = (QAccessible::installFactory(hintFactory), true);
    Q_UNUSED(accessible);
    setAttribute(Qt::WA_ShowWithoutActivating);
    setFocusPolicy(Qt::NoFocus);
    setFont(QToolTip::font());
    Color = clInfoBk();
}

THintWindow::~THintWindow() = default;

QWidget *THintWindow::Handle()
{
    // CreateParams is virtual, so it is called here on first use and not in the constructor, where
    // a derived class's override would not be reached yet.
    if (!handleAllocated_) {
        TCreateParams params;
        CreateParams(params);
        border_ = (params.Style & WS_BORDER) != 0;
        winId();
        handleAllocated_ = true;
    }
    return this;
}

void THintWindow::CreateParams(TCreateParams &params)
{
    params.Style = WS_POPUP | WS_BORDER;
}

TRect THintWindow::BoundsRect() const
{
    const QRect box = geometry();
    // QRect::right() is the last pixel inside, so the outer edge is left plus width: left 10 and
    // width 100 give Right 110, not 109.
    return TRect{box.left(), box.top(), box.left() + box.width(), box.top() + box.height()};
}

void THintWindow::SetBoundsRect(const TRect &rect)
{
    setGeometry(rect.toQRect());
}

TRect THintWindow::ClientRect() const
{
    const int frame = border_ ? 1 : 0;
    // Starts at (0, 0) because paintEvent moves the origin inside the frame; a bordered window of
    // 106 x 22 has a client area of 104 x 20.
    return TRect{0, 0, width() - 2 * frame, height() - 2 * frame};
}

int THintWindow::TextWidth(const QString &text) const
{
    return QFontMetrics(font()).horizontalAdvance(text);
}

TRect THintWindow::CalcHintRect(int maxWidth, const QString &hint) const
{
    TRect rect{0, 0, maxWidth, 0};
    gdi::CalcTextRect(font(), hint, rect, gdi::DT_LEFT | gdi::DT_WORDBREAK | gdi::DT_NOPREFIX);
    // Of the 6 extra pixels the frame takes 2 and Paint's left inset 2, which leaves 2 spare, so
    // the text wraps when drawn as it did when measured. In height, these 2 and the 4 added by
    // ActivateHint make the same 6.
    rect.Right += 6;
    rect.Bottom += 2;
    return rect;
}

void THintWindow::ActivateHint(TRect rect, const QString &hint)
{
    const bool renamed = caption_ != hint;
    // Stored before the event goes out, since a screen reader may ask for the name while handling
    // it.
    caption_ = hint;
    if (renamed && QAccessible::isActive()) {
        QAccessibleEvent event(this, QAccessible::NameChanged);
        QAccessible::updateAccessibility(&event);
    }
    rect.Bottom += 4;
    // The size is fixed before any edge moves, because the steps below change only Top and Left.
    const int w = rect.width();
    const int h = rect.height();
    if (const QRect desktop = hintScreenArea(QPoint(rect.Left, rect.Top)); !desktop.isEmpty()) {
        const int desktopRight = desktop.left() + desktop.width();
        const int desktopBottom = desktop.top() + desktop.height();
        // Right and bottom are corrected first, left and top last, so a hint larger than the
        // screen keeps its beginning visible. On a screen from 0 to 1920, a hint 300 wide at 1800
        // moves to 1620; one 2000 wide goes to -80 and then back to 0.
        if (rect.Top + h > desktopBottom) {
            rect.Top = desktopBottom - h;
        }
        if (rect.Left + w > desktopRight) {
            rect.Left = desktopRight - w;
        }
        if (rect.Left < desktop.left()) {
            rect.Left = desktop.left();
        }
        if (rect.Top < desktop.top()) {
            rect.Top = desktop.top();
        }
    }
    // Settles border_ before the first paint, which needs it for the frame and the client area.
    Handle();
    SetBoundsRect(TRect{rect.Left, rect.Top, rect.Left + w, rect.Top + h});
    show();
    raise();
    update();
}

void THintWindow::Paint(QPainter &canvas)
{
    TRect text = ClientRect();
    text.Left += 2;
    text.Top += 2;
    canvas.setPen(clInfoText());
    gdi::DrawText(canvas, caption_, -1, text, gdi::DT_LEFT | gdi::DT_NOPREFIX | gdi::DT_WORDBREAK);
}

void THintWindow::paintEvent(QPaintEvent *)
{
    QPainter canvas(this);
    canvas.fillRect(rect(), Color);
    if (border_) {
        canvas.setPen(Qt::black);
        // A one-pixel outline reaches one pixel beyond the rectangle's size, hence the -1: in a
        // window 100 wide it covers columns 0 to 99.
        canvas.drawRect(rect().adjusted(0, 0, -1, -1));
        canvas.translate(1, 1);
        // Set after the translation, so the clip is in client coordinates and Paint cannot draw
        // over the frame.
        canvas.setClipRect(ClientRect().toQRect());
    }
    canvas.setFont(font());
    // Comes after the frame: with this solid black brush, drawRect would fill the whole window.
    canvas.setBrush(Qt::SolidPattern);
    Paint(canvas);
}

// --- HintLayer -----------------------------------------------------------------------------

HintLayer *HintLayer::instance_ = nullptr;

HintLayer &HintLayer::instance()
{
    if (instance_ == nullptr) {
        instance_ = new HintLayer;
        // Runs as the QApplication is destroyed, while the window system is still there.
        qAddPostRoutine(&HintLayer::destroyInstance);
    }
    return *instance_;
}

void HintLayer::destroyInstance()
{
    delete instance_;
    instance_ = nullptr;
}

HintLayer::HintLayer()
{
    hideTimer_.setSingleShot(true);
    connect(&hideTimer_, &QTimer::timeout, this, &HintLayer::CancelHint);
    // A filter on the application object sees events before the objects they are meant for.
    QCoreApplication::instance()->installEventFilter(this);
}

HintLayer::~HintLayer() = default;

void HintLayer::SetShowHint(bool on)
{
    if (on == showHint_) {
        return;
    }
    showHint_ = on;
    if (!on) {
        CancelHint();
        window_.reset();
        return;
    }
    // The factory is consulted only on the change from off to on; an empty one falls back to the
    // plain hint window.
    window_ = HintWindowClass ? HintWindowClass() : std::make_unique<THintWindow>();
    window_->Color = clInfoBk();
}

QString HintLayer::HintOf(const QWidget *control)
{
    for (const QWidget *w = control; w != nullptr; w = w->parentWidget()) {
        if (!w->toolTip().isEmpty()) {
            return w->toolTip();
        }
    }
    return QString();
}

bool HintLayer::ActivateHint(QWidget *control, QPoint cursor)
{
    if (!showHint_ || !window_ || control == nullptr) {
        return false;
    }
    const QString hint = HintOf(control);
    if (hint.isEmpty()) {
        return false;
    }
    const int dx = cursor.x();
    const int dy = cursor.y() + CursorHeight;
    const QRect screen = hintScreenArea(QPoint(dx, dy));
    // Without a screen, 65536 pixels stands in as a width that ordinary text never reaches.
    const int maxWidth = !screen.isEmpty() ? screen.width() : 1 << 16;
    TRect rect = window_->CalcHintRect(maxWidth, hint);
    // With the pointer at (500, 300) and CursorHeight 20, a measured rectangle of 106 x 18 becomes
    // (500, 320) to (606, 338).
    rect = TRect{rect.Left + dx, rect.Top + dy, rect.Right + dx, rect.Bottom + dy};
    window_->Color = clInfoBk();
    window_->ActivateHint(rect, hint);
    // The control under the pointer, not the parent that supplied the text, since its Leave event
    // has to end the hint. Being a QPointer, it turns null if the control is destroyed.
    control_ = control;
    // Starting a running timer restarts it, so a new hint gets its full pause.
    hideTimer_.start(HintHidePause);
    return true;
}

void HintLayer::CancelHint()
{
    hideTimer_.stop();
    // Cleared before hiding, so events sent by hide() find no active control and do not lead back
    // here.
    control_ = nullptr;
    if (window_ && window_->isVisible()) {
        window_->hide();
    }
}

bool HintLayer::eventFilter(QObject *watched, QEvent *event)
{
    switch (event->type()) {
    case QEvent::ToolTip: {
        auto *control = qobject_cast<QWidget *>(watched);
        if (control == nullptr) {
            break;
        }
        const bool showing = window_ && window_->isVisible() && control_ == control;
        // A repeated event for the same control and text leaves the window where it is and the
        // timer running; a changed text shows the hint anew.
        if (!showing || window_->Caption() != HintOf(control)) {
            if (!ActivateHint(control, static_cast<QHelpEvent *>(event)->globalPos())) {
                CancelHint();
            }
        }
        // Accepted as well as filtered, so Qt does not offer the event to the parent widgets;
        // HintOf has already searched them.
        event->accept();
        return true; // no QToolTip: every tool tip shows in our window
    }
    case QEvent::Leave:
    case QEvent::Hide:
        if (control_ != nullptr && watched == control_) {
            CancelHint();
        }
        break;
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
    case QEvent::KeyPress:
    case QEvent::Wheel:
    case QEvent::ApplicationDeactivate:
        // Any object's input ends the hint, but the event is not consumed and still reaches its
        // target.
        if (control_ != nullptr) {
            CancelHint();
        }
        break;
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}

} // namespace hints
