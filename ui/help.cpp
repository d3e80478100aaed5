// The help layer: help file name, the file behind it, and the viewer window.
#include "ui/help.h"

#include "engine/paths.h"
#include "engine/text/cp1251.h"
#include "ui/centre.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QKeySequence>
#include <QPointer>
#include <QShortcut>
#include <QTextBrowser>
#include <QVBoxLayout>
#include <QWidget>

#include <filesystem>

namespace uikit {

namespace {

// The help file name belongs to the application as a whole, as the platform's help setting does:
// any window may ask for help, and none of them owns the name, so it lives as long as the run.
QString &fileName()
{
    static QString name;
    return name;
}

// The viewer: one window for the whole run, like the platform's viewer it stands for, so a static
// that lives as long as the application; the window itself is released with the application (a
// window must not outlive it).
struct Viewer {
    QPointer<QWidget> window;
    QTextBrowser *browser = nullptr;
};

Viewer &viewer()
{
    static Viewer v;
    if (!v.window) {
        v.window = new QWidget(nullptr, Qt::Window);
        qAddPostRoutine([] { delete viewer().window; });
        v.window->setObjectName(QStringLiteral("HelpViewer"));
        v.window->setWindowTitle(QStringLiteral("Справка"));
        v.window->resize(fittingSize(*v.window, QSize(560, 480)));
        keepCentred(*v.window);
        v.window->setAttribute(Qt::WA_QuitOnClose, false);
        auto *layout = new QVBoxLayout(v.window.data());
        layout->setContentsMargins(0, 0, 0, 0);
        v.browser = new QTextBrowser(v.window.data());
        v.browser->setObjectName(QStringLiteral("HelpText"));
        v.browser->setAccessibleName(QStringLiteral("Текст справки"));
        v.browser->setOpenExternalLinks(false); // topics link only to one another
        layout->addWidget(v.browser);
        // Esc closes the help window, as it closes a dialog.
        auto *escape = new QShortcut(QKeySequence(Qt::Key_Escape), v.window.data());
        escape->setContext(Qt::WindowShortcut);
        QObject::connect(escape, &QShortcut::activated, v.window.data(), &QWidget::close);
    }
    return v;
}

// The help file installed with the program, for a directory folder that brings none of its
// own; empty where the program does not run from an installed tree.
QString installedHelpPath(const QString &name)
{
#ifdef DIR_DATA_FROM_PROGRAM
    if (name.isEmpty()) {
        return {};
    }
    return resolveHelpPath(name, QCoreApplication::applicationDirPath() +
                                     QStringLiteral("/" DIR_DATA_FROM_PROGRAM));
#else
    Q_UNUSED(name);
    return {};
#endif
}

QString escaped(const QString &text)
{
    return text.toHtmlEscaped();
}

} // namespace

void setHelpFile(const QString &name)
{
    fileName() = name;
}

QString helpFile()
{
    return fileName();
}

QString resolveHelpPath(const QString &name, const QString &base)
{
    // A leading backslash means the working directory here, not the root: the path is taken
    // relative to base either way, and found by the engine's one rule for table paths.
    const QString relative = QString(name).replace(QLatin1Char('\\'), QLatin1Char('/'));
    const QStringList elements = relative.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    const QString joined = elements.join(QLatin1Char('/'));
    const std::filesystem::path root = QDir::cleanPath(base).toStdString();
    if (const auto cp1251 = engine::text::fromUtf8(joined.toStdString())) {
        if (const auto found = engine::dbf::resolvePath(root, *cp1251)) {
            return QDir::cleanPath(QString::fromStdString(found->string()));
        }
        if (!elements.isEmpty()) {
            // Not there: the folder searched, then the name as written.
            return QDir::cleanPath(
                QString::fromStdString(engine::dbf::searchedFolder(root, *cp1251).string()) +
                QLatin1Char('/') + elements.last());
        }
    }
    return QDir::cleanPath(base + QLatin1Char('/') + joined);
}

void helpContext(int context)
{
    Viewer &v = viewer();
    const QString name = helpFile();
    QString path = resolveHelpPath(name, QDir::currentPath());
    if (const QString installed = installedHelpPath(name);
        !QFileInfo(path).isFile() && !installed.isEmpty() && QFileInfo(installed).isFile()) {
        path = installed;
    }
    QFile file(path);
    QString problem;
    if (name.isEmpty()) {
        problem = QStringLiteral("Файл справки не задан.");
    } else if (!QFileInfo(path).isFile()) {
        problem = QStringLiteral("Файл справки «%1» не найден (%2).").arg(name, path);
    } else if (!file.open(QIODevice::ReadOnly)) {
        problem = QStringLiteral("Файл справки «%1» не удалось прочитать (%2): %3")
                      .arg(name, path, file.errorString());
    }

    if (problem.isEmpty()) {
        const QByteArray bytes = file.readAll();
        v.browser->setSearchPaths({QFileInfo(path).absolutePath()});
        v.browser->setHtml(QString::fromUtf8(bytes));
        v.browser->scrollToAnchor(QString::number(context));
    } else {
        v.browser->setHtml(QStringLiteral("<h3>Справка недоступна</h3><p>%1</p>"
                                          "<p>Программа продолжает работу.</p>")
                               .arg(escaped(problem)));
    }
    v.window->show();
    v.window->raise();
    v.window->activateWindow();
}

QWidget *helpViewer()
{
    return viewer().window.data();
}

QTextBrowser *helpBrowser()
{
    return viewer().browser;
}

} // namespace uikit
