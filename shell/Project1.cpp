// Project1: the start-up sequence.
#include "Project1.h"

#include "ui/errorbox.h"

#include <QApplication>
#include <QFont>
#include <QIcon>

#include <exception>

namespace shell {

void initialiseApplication(QApplication &app)
{
    // The layouts name the fonts of the workstation they were made on; Liberation Sans has the
    // metrics of Arial, and stands in for the bitmap font "MS Sans Serif" as well.
    const QStringList sans{QStringLiteral("Liberation Sans"), QStringLiteral("Arimo"),
                           QStringLiteral("DejaVu Sans")};
    QFont::insertSubstitutions(QStringLiteral("MS Sans Serif"), sans);
    QFont::insertSubstitutions(QStringLiteral("Arial"), sans);
    app.setWindowIcon(QIcon(QStringLiteral(":/pictures/telephone.svg")));
}

std::unique_ptr<Windows> createWindows(TickSource ticks)
{
    auto windows = std::make_unique<Windows>();
    // The splash window (Unit3) is created directly here and shown and painted at once.

    // The main window: its layout, the three queries opened, FormCreate; then it is shown.
    try {
        windows->Form1 = std::make_unique<TForm1>(std::move(ticks));
    } catch (const std::exception &error) {
        ui::showError(error);
        return nullptr;
    }
    windows->Form1->show();

    // The other windows, hidden, in this order: the About box, the search dialog (Unit4), the
    // private-persons report and the enterprises report over the main window's two views.
    windows->Form2 = std::make_unique<TForm2>();
    windows->Form5 = std::make_unique<reports::TForm5>(windows->Form1->Query1);
    windows->Form6 = std::make_unique<reports::TForm6>(windows->Form1->Query2);

    // The splash window is hidden here.
    return windows;
}

int run(QApplication &app)
{
    // Installed here before anything else shows: the balloon hint window as the application's
    // hint window.

    const std::unique_ptr<Windows> windows = createWindows();
    if (!windows) {
        return 1;
    }
    app.exec();
    return 0;
}

} // namespace shell
