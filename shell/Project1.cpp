// Project1: the start-up sequence.
#include "Project1.h"

#include "hints/BVHint.h"
#include "ui/errorbox.h"
#include "ui/style.h"
#include "ui/translation.h"

#include <QApplication>
#include <QFont>
#include <QIcon>
#include <QStyle>

#include <exception>
#include <filesystem>

namespace shell {

void initialiseApplication(QApplication &app)
{
    // The layouts name the fonts of the workstation they were made on; Liberation Sans has the
    // metrics of Arial, and stands in for the bitmap font "MS Sans Serif" as well.
    const QStringList sans{QStringLiteral("Liberation Sans"), QStringLiteral("Arimo"),
                           QStringLiteral("DejaVu Sans")};
    QFont::insertSubstitutions(QStringLiteral("MS Sans Serif"), sans);
    QFont::insertSubstitutions(QStringLiteral("Arial"), sans);
    QFont::insertSubstitutions(QStringLiteral("Times New Roman"),
                               {QStringLiteral("Liberation Serif"), QStringLiteral("Tinos"),
                                QStringLiteral("DejaVu Serif")});
    // The program's icon: the 16-colour picture at 32 x 32, the scalable one at other sizes.
    QIcon icon(QStringLiteral(":/pictures/telephone.svg"));
    icon.addFile(QStringLiteral(":/pictures/telephone-32.png"), QSize(32, 32));
    app.setWindowIcon(icon);
    // The desktop entry the windows belong to, so task bars and Wayland show its name and icon.
    QGuiApplication::setDesktopFileName(QStringLiteral(DIR_APP_ID));
    // The platform's style, with group-box frames through the middle of their captions.
    if (!qobject_cast<uikit::LayoutStyle *>(QApplication::style())) {
        QApplication::setStyle(new uikit::LayoutStyle(QApplication::style()->name()));
    }
    // Qt's own dialogs (file, print, page set-up) and texts read to a screen reader in Russian.
    uikit::installQtTranslation(app);
}

std::unique_ptr<Windows> createWindows(TickSource ticks)
{
    auto windows = std::make_unique<Windows>();
    // The splash window, created directly (it cannot become the main window), shown and
    // painted at once.
    windows->Form3 = std::make_unique<TForm3>();
    windows->Form3->showPainted();

    // The main window: its layout, the three queries opened, FormCreate; then it is shown.
    try {
        windows->database = std::make_unique<engine::Database>(std::filesystem::current_path());
        windows->Form1 = std::make_unique<TForm1>(*windows->database, std::move(ticks));
    } catch (const std::exception &error) {
        uikit::showError(error);
        return nullptr;
    }
    windows->Form1->show();

    // The other windows, hidden, in this order: the About box, the search dialog (Unit4), the
    // private-persons report and the enterprises report over the main window's two views.
    windows->Form2 = std::make_unique<TForm2>();
    TForm1 *main = windows->Form1.get();
    windows->Form4 = std::make_unique<TForm4>(main->privateView(), main->enterpriseView(),
                                              [main](int page) { main->showPage(page); });
    windows->Form5 = std::make_unique<reports::TForm5>(main->privateView());
    windows->Form6 = std::make_unique<reports::TForm6>(main->enterpriseView());
    // The page-to-report table: the report of each page of the main window, by page index.
    main->setCollaborators({.about = windows->Form2.get(),
                            .search = windows->Form4.get(),
                            .reports = {windows->Form5->QuickRep1, windows->Form6->QuickRep1}});

    windows->Form3->hide();
    return windows;
}

int run(QApplication &app)
{
    // Before any window exists: the balloon hint window becomes the application's hint window.
    hints::InstallBVHint();

    const std::unique_ptr<Windows> windows = createWindows();
    if (!windows) {
        return 1;
    }
    app.exec();
    return 0;
}

} // namespace shell
