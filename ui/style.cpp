// The application's style.
#include "ui/style.h"

#include <QGroupBox>
#include <QPainter>
#include <QStyleOptionGroupBox>

namespace uikit {

namespace {

// Pixels between the group box's left edge and its caption.
constexpr int kCaptionIndent = 8;

// Both overrides below cast the widget to QGroupBox without a check, which holds only after this
// returns true; a null widget gives false.
bool framedWithCaption(const QWidget *widget)
{
    const auto *box = qobject_cast<const QGroupBox *>(widget);
    return box && !box->title().isEmpty() && !box->isFlat() && !box->isCheckable();
}

} // namespace

QRect LayoutStyle::subControlRect(ComplexControl control, const QStyleOptionComplex *option,
                                  SubControl subControl, const QWidget *widget) const
{
    QRect rect = QProxyStyle::subControlRect(control, option, subControl, widget);
    // Only a left-aligned caption nearer the edge than the indent moves, keeping its width: a left
    // of 0 becomes 8, while 10 stays.
    if (control == CC_GroupBox && subControl == SC_GroupBoxLabel && framedWithCaption(widget) &&
        rect.left() < kCaptionIndent &&
        (static_cast<const QGroupBox *>(widget)->alignment() & Qt::AlignHorizontal_Mask) ==
            Qt::AlignLeft) {
        rect.moveLeft(kCaptionIndent);
    }
    return rect;
}

void LayoutStyle::drawPrimitive(PrimitiveElement element, const QStyleOption *option,
                                QPainter *painter, const QWidget *widget) const
{
    if (element != PE_FrameGroupBox || !framedWithCaption(widget)) {
        QProxyStyle::drawPrimitive(element, option, painter, widget);
        return;
    }
    const auto *box = static_cast<const QGroupBox *>(widget);
    QStyleOptionGroupBox group;
    group.initFrom(box);
    group.text = box->title();
    group.textAlignment = box->alignment();
    group.subControls = SC_GroupBoxFrame | SC_GroupBoxLabel;
    group.lineWidth = 1;
    // Asking through proxy() includes the shift made in subControlRect(), so the gap in the line
    // falls where the caption is placed.
    const QRect label = proxy()->subControlRect(CC_GroupBox, &group, SC_GroupBoxLabel, box);

    QRect frame = box->rect();
    // A caption rectangle with top 0 and height 16 has its centre at y 7, where the frame's top
    // line then runs.
    frame.setTop(label.center().y());
    painter->save();
    QRegion clip(box->rect());
    // Leaves out the caption and 2 pixels on either side, or the line would strike through the
    // text.
    clip -= QRegion(label.adjusted(-2, 0, 2, 0));
    painter->setClipRegion(clip);
    painter->setBrush(Qt::NoBrush);
    painter->setPen(option->palette.color(QPalette::Mid));
    // A one-pixel pen paints one pixel beyond the rectangle's width and height. In a box 100 wide
    // this covers x 0 to 98 and the light one 1 to 99, both inside.
    painter->drawRect(frame.adjusted(0, 0, -2, -2));
    painter->setPen(option->palette.color(QPalette::Light));
    painter->drawRect(frame.adjusted(1, 1, -1, -1));
    painter->restore();
}

} // namespace uikit
