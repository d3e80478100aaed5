// StatusBar: fixed-width text panels.
#include "ui/statusbar.h"

#include <QLabel>

namespace uikit {

StatusBar::StatusBar(QWidget *parent) : QStatusBar(parent)
{
    setSizeGripEnabled(false);
}

void StatusBar::addPanel(const QString &text, int width, Qt::Alignment alignment)
{
    auto *label = new QLabel(text, this);
    // The count is read before the append, so the name carries the panel's own index, Panel0 for
    // the first.
    label->setObjectName(QStringLiteral("Panel%1").arg(panels_.size()));
    label->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    label->setAlignment(alignment | Qt::AlignVCenter);
    label->setFixedWidth(width);
    label->setMargin(0);
    addWidget(label);
    panels_.append(label);
}

QString StatusBar::panelText(int panel) const
{
    // QList::value() yields a null pointer for an index out of range, so an unknown panel reads as
    // an empty string.
    const QLabel *label = panels_.value(panel);
    return label ? label->text() : QString();
}

void StatusBar::setPanelText(int panel, const QString &text)
{
    // An index out of range changes nothing.
    if (QLabel *label = panels_.value(panel)) {
        label->setText(text);
    }
}

} // namespace uikit
