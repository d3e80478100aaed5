// The application's style: the platform's own, with the one difference the stored layouts
// depend on.
#pragma once

#include <QProxyStyle>

namespace uikit {

// A group box with a caption draws its frame line through the middle of the caption, the
// caption standing on the line, as the layouts were made for: their top rows begin a little
// more than half a caption below the group box's top edge, so the frame that Fusion draws below
// the whole caption would cross them. The line is etched (shadow, then light), as such frames
// are on the workstation the layouts come from.
class LayoutStyle : public QProxyStyle {
    Q_OBJECT

public:
    using QProxyStyle::QProxyStyle;

    void drawPrimitive(PrimitiveElement element, const QStyleOption *option, QPainter *painter,
                       const QWidget *widget = nullptr) const override;
    // The caption stands a little in from the left edge, so the line shows on both its sides.
    QRect subControlRect(ComplexControl control, const QStyleOptionComplex *option,
                         SubControl subControl, const QWidget *widget = nullptr) const override;
};

} // namespace uikit
