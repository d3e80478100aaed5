// The progress window of Print: centred on the screen, above all other windows, not modal, a bar
// from 0 to 100 percent and a cancel button, which stops the run before its next row.
#pragma once

#include <QWidget>

class QLabel;
class QProgressBar;
class QPushButton;

namespace reports {

class ProgressWindow : public QWidget {
    Q_OBJECT
public:
    explicit ProgressWindow(const QString &title, QWidget *parent = nullptr);

    void setPercent(int percent);
    int percent() const;
    void showCentred();

    QPushButton *cancelButton() const { return cancel_; }

signals:
    void cancelled();

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    QLabel *label_;
    QProgressBar *bar_;
    QPushButton *cancel_;
};

} // namespace reports
