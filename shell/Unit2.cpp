// Unit2: the About box.
#include "Unit2.h"

#include "ui_Unit2.h"

#include "resources/pictures.h"
#include "ui/guard.h"

#include <QIcon>

namespace {

// The client area; the window frame adds a small caption bar and a sizeable border around it.
constexpr QSize kClientSize(344, 101);
constexpr QPoint kPlace(288, 261);

void setPixelHeight(QLabel *label, int height)
{
    QFont font = label->font();
    font.setPixelSize(height);
    label->setFont(font);
}

} // namespace

TForm2::TForm2(QWidget *parent)
    : QWidget(parent,
              Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint),
      ui(std::make_unique<Ui::TForm2>())
{
    resources::registerPictures();
    ui->setupUi(this);
    Image1 = ui->Image1;
    Label1 = ui->Label1;
    Label2 = ui->Label2;
    Bevel1 = ui->Bevel1;
    SpeedButton1 = ui->SpeedButton1;

    QFont font = this->font();
    font.setPixelSize(11);
    setFont(font);
    setPixelHeight(Label1, 16);
    setPixelHeight(Label2, 16);
    Label1->adjustSize();
    SpeedButton1->setFont(font);

    // The 16-colour icon, its transparent parts showing the background.
    Image1->setPixmap(QPixmap(QStringLiteral(":/pictures/telephone-32.png")));

    resize(kClientSize);
    move(kPlace);

    uikit::connect(SpeedButton1, &QPushButton::clicked, this, &TForm2::SpeedButton1Click);
}

TForm2::~TForm2() = default;

void TForm2::ShowInFront()
{
    show();
    raise();
    activateWindow();
}

void TForm2::SpeedButton1Click()
{
    close();
}

void TForm2::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    Bevel1->setGeometry(rect()); // the sunken frame fills the client area
}
