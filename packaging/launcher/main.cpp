// The launcher of the telephone directory, for people who start programs from a menu:
//
//   telephone-directory [ПАПКА]
//   telephone-directory --choose
//
// starts the program in ПАПКА; without one, in the current folder when it holds Data;
// otherwise in the folder chosen once in a folder dialog and remembered in the user's XDG
// configuration. A chosen folder without the six tables gets a message and the dialog again.
// --choose asks for the folder again whatever is remembered, and remembers the new choice.
// The program itself takes no arguments and reads no settings: the launcher only picks its
// working directory and then becomes the program.
//
// Exit codes: the program's own once it is started; 1 when no folder could be settled on or the
// program could not be started; 2 for a usage error.
#include "launcher.h"
#include "tools/cmdline/cmdline.h"
#include "ui/translation.h"

#include <QApplication>
#include <QFileDialog>
#include <QIcon>
#include <QMessageBox>

#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <string>
#include <string_view>

namespace {

namespace fs = std::filesystem;

constexpr std::string_view kName = DIR_PACKAGE_NAME;
const QString kCaption = QStringLiteral("Телефонный справочник");

constexpr std::string_view kUsage =
    "Использование: " DIR_PACKAGE_NAME " [ПАПКА]\n"
    "   или: " DIR_PACKAGE_NAME " --choose\n"
    "\n"
    "Запускает телефонный справочник в ПАПКЕ - той, в которой лежит папка Data с таблицами\n"
    "Lico.dbf, PayTLF.dbf, ULICA.dbf, Punkt.dbf, MESTO.dbf и FIRMA.dbf.\n"
    "Без ПАПКИ справочник запускается в текущей папке, если в ней есть Data, иначе в папке,\n"
    "выбранной при первом запуске; её запоминает файл ~/.config/" DIR_PACKAGE_NAME
    "/launcher.conf.\n"
    "\n"
    "  --choose   выбрать папку справочника заново и запомнить её\n"
    "  --version  версия программы\n"
    "  --help     эта справка\n"
    "\n"
    "Код возврата: код справочника после его работы; 1, если папку выбрать не удалось или\n"
    "справочник не запустился; 2 при неверных параметрах.\n";

// The folder dialog and the message boxes need the application object; it is made only when
// the folder has to be asked for, and gone before the program takes over the process.
std::unique_ptr<QApplication> app;

// The folder dialog of the tests: the command that this variable names prints the chosen
// folder (nothing, or an exit code other than 0, is a cancel); messages go to the standard
// error stream in place of message boxes.
const char *dialogStub()
{
    const char *stub = std::getenv("TELEPHONE_DIRECTORY_FOLDER_DIALOG");
    return stub && *stub ? stub : nullptr;
}

void ensureApplication()
{
    if (!app) {
        static int argc = 1;
        static char name[] = DIR_PACKAGE_NAME;
        static char *argv[] = {name, nullptr};
        app = std::make_unique<QApplication>(argc, argv);
        uikit::installQtTranslation(*app);
        // The installed icon, the same as the program's, from the icon theme.
        app->setWindowIcon(QIcon::fromTheme(QStringLiteral(DIR_APP_ID)));
    }
}

int usageError(const std::string &message)
{
    return cmdline::usageError(kName, message);
}

int failure(const std::string &message)
{
    std::cerr << kName << ": " << message << "\n";
    return 1;
}

// A message for the user: a box, or the standard error stream under the dialog stub.
void tell(const QString &message)
{
    if (dialogStub()) {
        std::cerr << kName << ": " << message.toStdString() << "\n";
        return;
    }
    ensureApplication();
    QMessageBox::warning(nullptr, kCaption, message);
}

std::optional<fs::path> runStub(const char *stub, const fs::path &start)
{
    int pipeFds[2];
    if (::pipe(pipeFds) != 0) {
        return std::nullopt;
    }
    const pid_t child = ::fork();
    if (child == 0) {
        ::dup2(pipeFds[1], STDOUT_FILENO);
        ::close(pipeFds[0]);
        ::close(pipeFds[1]);
        ::execlp(stub, stub, start.c_str(), static_cast<char *>(nullptr));
        ::_exit(127);
    }
    ::close(pipeFds[1]);
    std::string out;
    std::array<char, 4096> buffer{};
    for (ssize_t n; (n = ::read(pipeFds[0], buffer.data(), buffer.size())) > 0;) {
        out.append(buffer.data(), static_cast<std::size_t>(n));
    }
    ::close(pipeFds[0]);
    int status = 0;
    if (child < 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status) ||
        WEXITSTATUS(status) != 0) {
        return std::nullopt;
    }
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) {
        out.pop_back();
    }
    if (out.empty()) {
        return std::nullopt;
    }
    return fs::path(out);
}

// Asks for the folder that holds Data; nothing when the user cancels.
std::optional<fs::path> askFolder(const fs::path &start)
{
    if (const char *stub = dialogStub()) {
        return runStub(stub, start);
    }
    ensureApplication();
    const QString chosen = QFileDialog::getExistingDirectory(
        nullptr, QStringLiteral("Выберите папку справочника (в ней лежит папка Data)"),
        QString::fromStdString(start.string()), QFileDialog::ShowDirsOnly);
    if (chosen.isEmpty()) {
        return std::nullopt;
    }
    return fs::path(chosen.toStdString());
}

// What a folder lacks; `ask` adds what to choose instead.
QString missingText(const fs::path &folder, const std::vector<std::string> &missing, bool ask)
{
    QStringList names;
    for (const std::string &table : missing) {
        names << QString::fromStdString(table);
    }
    QString text =
        QStringLiteral("В папке «%1» нет таблиц справочника: не найдены %2 в папке Data.")
            .arg(QString::fromStdString(folder.string()), names.join(QStringLiteral(", ")));
    if (ask) {
        text +=
            QStringLiteral("\n\nВыберите папку, в которой лежит папка Data с таблицами "
                           "Lico.dbf, PayTLF.dbf, ULICA.dbf, Punkt.dbf, MESTO.dbf и FIRMA.dbf.");
    }
    return text;
}

// A folder chosen in the dialog, taken as the user meant it: the Data folder itself stands for
// the folder above it.
fs::path meant(const fs::path &chosen)
{
    const fs::path folder = fs::absolute(chosen).lexically_normal();
    const fs::path plain = folder.has_filename() ? folder : folder.parent_path();
    if (!launcher::missingTables(plain).empty() && !plain.parent_path().empty() &&
        QString::fromStdString(plain.filename().string())
                .compare(QStringLiteral("Data"), Qt::CaseInsensitive) == 0 &&
        launcher::missingTables(plain.parent_path()).empty()) {
        return plain.parent_path();
    }
    return plain;
}

int start(const fs::path &folder)
{
    app.reset();
    return failure("справочник не запустился: " + launcher::startProgram(folder));
}

} // namespace

int main(int argc, char **argv)
{
    constexpr int kChoose = 256;
    constexpr int kVersion = 257;
    constexpr int kHelp = 'h';
    const cmdline::Parsed parsed = cmdline::parse(argc, argv,
                                                  {{kChoose, "choose", 0, false},
                                                   {kVersion, "version", 0, false},
                                                   {kHelp, "help", 'h', false}});
    if (!parsed.error.empty()) {
        return usageError(parsed.error);
    }
    bool choose = false;
    for (const cmdline::Parsed::Given &o : parsed.options) {
        if (o.id == kVersion) {
            std::cout << kName << ' ' << DIR_VERSION << '\n';
            return 0;
        }
        if (o.id == kHelp) {
            std::cout << kUsage;
            return 0;
        }
        choose = choose || o.id == kChoose;
    }
    if (parsed.operands.size() > 1) {
        return usageError("нужна одна папка, а указана ещё \"" + parsed.operands[1] + "\"");
    }
    std::optional<fs::path> given;
    if (!parsed.operands.empty()) {
        given = fs::path(parsed.operands[0]);
    }
    if (choose && given) {
        return usageError("--choose выбирает папку в окне, а указана папка \"" + given->string() +
                          "\"");
    }

    // A folder named on the command line: started there or refused, never remembered.
    if (given) {
        std::error_code ec;
        if (!fs::is_directory(*given, ec)) {
            return failure("нет такой папки: " + given->string());
        }
        const auto missing = launcher::missingTables(*given);
        if (!missing.empty()) {
            return failure(missingText(fs::absolute(*given), missing, false).toStdString());
        }
        return start(*given);
    }

    // The current folder, when it holds Data: the program itself reports what is missing.
    std::error_code ec;
    const fs::path here = fs::current_path(ec);
    if (!choose && !ec && launcher::hasDataFolder(here)) {
        return start(here);
    }

    // The folder chosen once, while it still holds the tables. With --choose it is only the
    // dialog's first suggestion.
    fs::path suggestion = here;
    if (const char *home = std::getenv("HOME")) {
        suggestion = home;
    }
    const launcher::Remembered remembered = launcher::rememberedFolder();
    if (!remembered.problem.empty() && !choose) {
        tell(QStringLiteral("Запомненную папку справочника не удалось прочитать (%1).\n\n"
                            "Выберите папку, в которой лежит папка Data.")
                 .arg(QString::fromStdString(remembered.problem)));
    }
    if (remembered.folder) {
        suggestion = *remembered.folder;
        const auto missing = launcher::missingTables(*remembered.folder);
        if (!choose && missing.empty()) {
            return start(*remembered.folder);
        }
        if (!choose) {
            tell(missingText(*remembered.folder, missing, true));
        }
    }

    // Asked for, until a folder with the six tables is chosen or the user gives up.
    for (;;) {
        const auto chosen = askFolder(suggestion);
        if (!chosen) {
            return failure("папка справочника не выбрана");
        }
        const fs::path folder = meant(*chosen);
        const auto missing = launcher::missingTables(folder);
        if (missing.empty()) {
            std::string error;
            if (!launcher::rememberFolder(folder, error)) {
                tell(QStringLiteral("Выбранную папку не удалось запомнить (%1); при следующем "
                                    "запуске её спросят снова.")
                         .arg(QString::fromStdString(error)));
            }
            return start(folder);
        }
        tell(missingText(folder, missing, true));
        suggestion = folder;
    }
}
