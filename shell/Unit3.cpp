// Unit3: the splash screen, and the JPEG decoding of its picture.
#include "Unit3.h"

#include "ui_Unit3.h"

#include "resources/pictures.h"
#include "ui/centre.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QWindow>

#include <algorithm>
#include <csetjmp>
#include <cstdio>

#include <jpeglib.h>

namespace {

// libjpeg reports a fatal error by calling error_exit, which must not return: it jumps back
// to the decoder, which then gives up on the picture.
struct ErrorManager {
    jpeg_error_mgr base;
    std::jmp_buf jump;
};

[[noreturn]] void onFatalError(j_common_ptr info)
{
    std::longjmp(reinterpret_cast<ErrorManager *>(info->err)->jump, 1);
}

void onMessage(j_common_ptr) {}

// Where the decoder puts the pixels: the picture is made once the size is known.
struct Target {
    QImage image;
};

uchar *makeImage(Target *target, JDIMENSION width, JDIMENSION height)
{
    target->image =
        QImage(static_cast<int>(width), static_cast<int>(height), QImage::Format_RGB888);
    return target->image.isNull() ? nullptr : target->image.bits();
}

// The part that libjpeg may leave by a long jump. It holds no object with a destructor; the
// picture lives in the caller's Target, reached through a pointer.
bool decodeInto(const unsigned char *data, unsigned long size, Target *target)
{
    jpeg_decompress_struct info{};
    ErrorManager errors{};
    info.err = jpeg_std_error(&errors.base);
    errors.base.error_exit = onFatalError;
    errors.base.output_message = onMessage;
    if (setjmp(errors.jump) != 0) {
        jpeg_destroy_decompress(&info);
        return false;
    }
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, data, size);
    jpeg_read_header(&info, TRUE);
    info.out_color_space = JCS_RGB;
    info.scale_num = 1;
    info.scale_denom = 1;
    jpeg_start_decompress(&info);
    uchar *pixels = nullptr;
    if (info.output_components == 3) {
        pixels = makeImage(target, info.output_width, info.output_height);
    }
    if (pixels == nullptr) {
        jpeg_destroy_decompress(&info);
        return false;
    }
    const auto stride = static_cast<std::size_t>(target->image.bytesPerLine());
    while (info.output_scanline < info.output_height) {
        JSAMPROW row = pixels + stride * info.output_scanline;
        if (jpeg_read_scanlines(&info, &row, 1) != 1) {
            break; // no more data: the rest of the picture stays as it is
        }
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    return true;
}

} // namespace

QImage decodeJpeg(const QByteArray &data)
{
    if (data.isEmpty()) {
        return QImage();
    }
    Target target;
    if (!decodeInto(reinterpret_cast<const unsigned char *>(data.constData()),
                    static_cast<unsigned long>(data.size()), &target)) {
        return QImage();
    }
    return target.image;
}

TForm3::TForm3(QWidget *parent)
    : QWidget(parent, Qt::Window | Qt::FramelessWindowHint), ui(std::make_unique<Ui::TForm3>())
{
    resources::registerPictures();
    ui->setupUi(this);
    Image1 = ui->Image1;
    Label1 = ui->Label1;
    Label2 = ui->Label2;
    Bevel1 = ui->Bevel1;

    QFile stored(QStringLiteral(":/pictures/splash.jpg"));
    const QImage picture =
        stored.open(QIODevice::ReadOnly) ? decodeJpeg(stored.readAll()) : QImage();
    if (!picture.isNull()) {
        Image1->setPixmap(QPixmap::fromImage(picture));
        Image1->resize(picture.size()); // sized to its picture
    }

    // The title in yellow letters over the picture, each label fitted to its text.
    QPalette yellow = Label1->palette();
    yellow.setColor(QPalette::WindowText, QColor(255, 255, 0));
    for (auto [label, height] : {std::pair{Label1, 13}, std::pair{Label2, 19}}) {
        QFont font = label->font();
        font.setPixelSize(height);
        label->setFont(font);
        label->setPalette(yellow);
        label->setAutoFillBackground(false);
        label->adjustSize();
        // The substitute serif is wider than the font the layout was made with, and the title
        // would touch the raised frame around it: narrow the letters until the line keeps two
        // pixels clear of the frame's inner edge, as in the original.
        const int room = Bevel1->geometry().right() - 3 - label->x();
        if (label->width() > room && room > 0) {
            font.setStretch(std::max(50, 100 * room / label->width()));
            label->setFont(font);
            label->adjustSize();
            while (label->width() > room && font.stretch() > 50) {
                font.setStretch(font.stretch() - 1);
                label->setFont(font);
                label->adjustSize();
            }
        }
    }

    // The window sizes itself to its contents: the picture.
    setFixedSize(Image1->size());
    centre();
}

TForm3::~TForm3() = default;

void TForm3::centre()
{
    uikit::centreOnScreen(*this);
}

void TForm3::showEvent(QShowEvent *event)
{
    centre();
    QWidget::showEvent(event);
}

void TForm3::showPainted()
{
    show();
    // The window system maps the window a moment later; paint as soon as it can be seen, and
    // give up waiting after a second (a display that never exposes it).
    const QDeadlineTimer deadline(1000);
    while (windowHandle() != nullptr && !windowHandle()->isExposed() && !deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents, 10);
    }
    repaint();
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}
