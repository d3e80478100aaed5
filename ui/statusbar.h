// StatusBar: a status bar of fixed-width text panels, each with its own alignment.
#pragma once

#include <QList>
#include <QStatusBar>
#include <QString>

class QLabel;

namespace uikit {

class StatusBar : public QStatusBar {
    Q_OBJECT

public:
    explicit StatusBar(QWidget *parent = nullptr);

    // Appends a panel of width pixels showing text with the given alignment.
    void addPanel(const QString &text, int width, Qt::Alignment alignment = Qt::AlignLeft);
    int panelCount() const { return static_cast<int>(panels_.size()); }
    QString panelText(int panel) const;
    void setPanelText(int panel, const QString &text);
    QLabel *panel(int panel) const { return panels_.value(panel); }

private:
    QList<QLabel *> panels_;
};

} // namespace uikit
