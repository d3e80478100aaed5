// Unit3: the splash screen TForm3, a borderless picture of a mobile telephone with the system's
// title in yellow over it, shown while start-up creates the windows and opens the views. It has
// no handlers of its own; the start-up sequence shows it and hides it.
#pragma once

#include <QByteArray>
#include <QImage>
#include <QWidget>

#include <memory>

// Decodes a JPEG picture held in memory at full size with libjpeg, as 24-bit RGB. A picture
// that cannot be decoded gives a null image; libjpeg's messages are not printed.
QImage decodeJpeg(const QByteArray &data);

namespace Ui {
class TForm3;
}

class QFrame;
class QLabel;
class QPushButton;

class TForm3 : public QWidget {
    Q_OBJECT

public:
    // Builds the window from its layout with the picture stored in the program. A picture that
    // does not decode leaves the window its size, in the button face colour.
    explicit TForm3(QWidget *parent = nullptr);
    ~TForm3() override;

    // Shows the window and paints it at once, without waiting for the message loop.
    void showPainted();

protected:
    void showEvent(QShowEvent *event) override;

private:
    // The controls of the layout, reached by the tests through their object names.
    std::unique_ptr<Ui::TForm3> ui;
    QLabel *Image1 = nullptr;
    QLabel *Label1 = nullptr;
    QLabel *Label2 = nullptr;
    QFrame *Bevel1 = nullptr;

    void centre();
};
