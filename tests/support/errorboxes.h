// Closes every application error box as soon as it shows, keeping what it said, so that tests
// can run code that reports errors without a person to press "OK".
#pragma once

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

struct SeenBox {
    QString title;
    QString text;
    QMessageBox::Icon icon;
};

class ErrorBoxWatcher : public QObject {
public:
    ErrorBoxWatcher()
    {
        timer_.setInterval(10);
        QObject::connect(&timer_, &QTimer::timeout, this, [this] { sweep(); });
        timer_.start();
    }

    const QList<SeenBox> &seen() const { return seen_; }

private:
    void sweep()
    {
        for (QWidget *widget : QApplication::topLevelWidgets()) {
            auto *box = qobject_cast<QMessageBox *>(widget);
            if (box && box->isVisible()) {
                seen_.append({box->windowTitle(), box->text(), box->icon()});
                if (QAbstractButton *ok = box->button(QMessageBox::Ok)) {
                    ok->click();
                } else {
                    box->reject();
                }
            }
        }
    }

    QTimer timer_;
    QList<SeenBox> seen_;
};
