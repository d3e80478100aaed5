// ClickEdit: a single-line edit field that reports a mouse click (press and release of the left
// button over it), so that its owner can act on the click as on any other control event.
#pragma once

#include <QLineEdit>

namespace search {

class ClickEdit : public QLineEdit {
    Q_OBJECT

public:
    explicit ClickEdit(QWidget *parent = nullptr);

signals:
    // Sent after the field has handled the release, so a selection made here stays.
    void clicked();

protected:
    void mouseReleaseEvent(QMouseEvent *event) override;
};

} // namespace search
