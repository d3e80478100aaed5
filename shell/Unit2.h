// Unit2: the About box TForm2, a sizeable tool window with the program's icon, its title and a
// credit line, shown modeless from the menu and the toolbar. "OK" and the caption's close button
// hide it; it keeps its place and size for the next opening.
#pragma once

#include <QWidget>

#include <memory>

namespace Ui {
class TForm2;
}

class QFrame;
class QLabel;
class QPushButton;

class TForm2 : public QWidget {
    Q_OBJECT

public:
    // Builds the box from its layout, hidden, at screen position (288, 261).
    explicit TForm2(QWidget *parent = nullptr);
    ~TForm2() override;

    // What the About commands do: shows the box without making it modal and brings it to the
    // front; a box already shown only comes to the front.
    void ShowInFront();

    // "OK": closes the box, which hides it.
    void SpeedButton1Click();

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    // The controls of the layout, reached by the tests through their object names.
    std::unique_ptr<Ui::TForm2> ui;
    QLabel *Image1 = nullptr;
    QLabel *Label1 = nullptr;
    QLabel *Label2 = nullptr;
    QFrame *Bevel1 = nullptr;
    QPushButton *SpeedButton1 = nullptr;
};
