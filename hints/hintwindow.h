// The application's hint handling, our stand-in for the class library's: the hint window class
// THintWindow that others derive from, the replaceable class setting HintWindowClass, and the
// HintLayer that decides when a tool tip shows and hides. Every QEvent::ToolTip of the
// application goes through the layer, which shows its single hint window instead of QToolTip.
#pragma once

#include "gdi.h"

#include <QColor>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <memory>

namespace hints {

using gdi::TRect;

// Window styles in the creation parameters.
constexpr std::uint32_t WS_POPUP = 0x80000000;
constexpr std::uint32_t WS_BORDER = 0x00800000;

// The system's tooltip colours: text and background.
QColor clInfoText();
QColor clInfoBk();

struct TCreateParams {
    std::uint32_t Style = 0;
};

// The screen a hint whose top left corner lies at `at` (screen pixels) appears on: the screen
// under that point, else the primary screen; empty where there is none. The width a hint is
// wrapped at and the edges it is kept inside both come from this one screen.
QRect hintScreenArea(QPoint at);

// The hint window: a top-most pop-up that shows a hint text in a rectangle and never takes the
// focus. Its native window is made the first time it is needed (Handle()), from the creation
// parameters that CreateParams fills.
class THintWindow : public QWidget {
    Q_OBJECT

public:
    THintWindow();
    ~THintWindow() override;

    // Shows hint in rect (screen pixels): sets the text, makes the rectangle 4 pixels taller at
    // the bottom, gives it to the window, moves the window inside hintScreenArea(rect's top
    // left) where it would cross an edge and shows it on top of everything without activating it.
    virtual void ActivateHint(TRect rect, const QString &hint);
    // The rectangle that hint needs, from (0, 0): the text wrapped at maxWidth, plus 6 pixels in
    // width and 2 in height.
    virtual TRect CalcHintRect(int maxWidth, const QString &hint) const;

    // The window's native handle, made on first use from the creation parameters.
    QWidget *Handle();
    bool HandleAllocated() const { return handleAllocated_; }

    // The hint text, as the last activation set it.
    const QString &Caption() const { return caption_; }
    // Background colour, filled before Paint runs; the hint layer sets it before each activation.
    QColor Color;
    // The window's bounds in screen pixels.
    TRect BoundsRect() const;
    void SetBoundsRect(const TRect &rect);
    // Whether the creation parameters asked for a frame line.
    bool HasBorder() const { return border_; }

protected:
    // Fills the creation parameters: a pop-up with a thin border.
    virtual void CreateParams(TCreateParams &params);
    // Paints the client area over the background: the text from 2 pixels in, left aligned and
    // wrapped, "&" shown as itself.
    virtual void Paint(QPainter &canvas);
    // The client area: the whole window inside the frame line, if there is one.
    TRect ClientRect() const;
    // Width of text in pixels, measured on one line with the canvas's font.
    int TextWidth(const QString &text) const;

    void paintEvent(QPaintEvent *event) final;

private:
    QString caption_;
    bool handleAllocated_ = false;
    bool border_ = false;
};

// The hint window class: makes the application's single hint window.
using HintWindowFactory = std::function<std::unique_ptr<THintWindow>()>;

// The replaceable class setting. Change it while hints are off; switching them on makes the
// window from it.
extern HintWindowFactory HintWindowClass;

// The application's hint handling. It takes the hint of the control under the pointer or of
// its nearest parent that has one, places the hint's rectangle just below the pointer, and
// hides the hint when the pointer leaves the control, on a click, a key, when the application
// loses the focus, and after HintHidePause. Qt decides the pause before a hint shows (its
// tool-tip wake-up delay).
class HintLayer : public QObject {
    Q_OBJECT

public:
    // The one instance, made on first use once the QApplication exists and destroyed with it.
    static HintLayer &instance();

    // Hints on: the window is made from HintWindowClass. Hints off: the window is freed, and no
    // control shows a hint.
    bool ShowHint() const { return showHint_; }
    void SetShowHint(bool on);
    THintWindow *HintWindow() const { return window_.get(); }

    // The hint of control, or of its nearest parent that has one; empty when none has one.
    static QString HintOf(const QWidget *control);
    // Shows the hint of control for the pointer at cursor (screen pixels). Returns false, and
    // shows nothing, when the hint is empty or hints are off.
    bool ActivateHint(QWidget *control, QPoint cursor);
    // Hides the hint window if it shows.
    void CancelHint();

    // Milliseconds a hint stays before it hides by itself.
    int HintHidePause = 2500;
    // Height below the pointer's hot spot at which the hint's rectangle starts.
    int CursorHeight = 20;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    HintLayer();
    ~HintLayer() override;
    static void destroyInstance();

    bool showHint_ = false;
    std::unique_ptr<THintWindow> window_;
    QPointer<QWidget> control_;
    QTimer hideTimer_;
    static HintLayer *instance_;
};

} // namespace hints
