// Anchors: keeps controls at fixed distances from the edges of a form's client area as the form
// changes size (when it is maximised), the way the stored layouts mean their anchors.
//
// Every control's geometry is worked out from the change of the client area's size since its
// design size: a control anchored left and right grows by the change in width, one anchored
// right only moves by it, and likewise for top and bottom. That is exact as long as each parent
// between the client area and an anchored control itself stretches with the client area (is
// anchored on both sides, or is a page of such a page control), which the forms here keep to.
#pragma once

#include <QFlags>
#include <QObject>
#include <QPointer>
#include <QRect>
#include <QSize>

#include <vector>

class QWidget;

namespace uikit {

class Anchors : public QObject {
    Q_OBJECT

public:
    enum Side { Left = 0x1, Top = 0x2, Right = 0x4, Bottom = 0x8 };
    Q_DECLARE_FLAGS(Sides, Side)
    static constexpr Sides AllSides{Left | Top | Right | Bottom};

    // client: the form's client area, laid out at designSize.
    Anchors(QWidget *client, QSize designSize);

    // Takes the widget's present geometry as its design geometry and keeps it anchored to sides.
    void add(QWidget *widget, Sides sides);

    // Lays the anchored widgets out for the client area's present size.
    void apply();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    struct Item {
        QPointer<QWidget> widget;
        QRect design;
        Sides sides;
    };

    QWidget *client_;
    QSize designSize_;
    std::vector<Item> items_;
};

} // namespace uikit

Q_DECLARE_OPERATORS_FOR_FLAGS(uikit::Anchors::Sides)
