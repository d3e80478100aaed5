// The launcher's decisions: folders, tables, the remembered folder and the start of the program.
#include "launcher.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <system_error>

#include <QFile>
#include <QSettings>

#include <sys/stat.h>
#include <unistd.h>

#include "engine/paths.h"

namespace launcher {

// Finds and checks the directory folder, keeps the chosen one in a small configuration file and
// finally turns the process into the program. Folder and table names are matched by scanning
// directories without regard to case, as the file system may tell cases apart. File system errors
// come back as empty results or error texts and not as exceptions from those calls.
const std::vector<std::string> kTables{"Lico.dbf",  "PayTLF.dbf", "ULICA.dbf",
                                       "Punkt.dbf", "MESTO.dbf",  "FIRMA.dbf"};

namespace {

const QString kKey = QStringLiteral("folder");

// The system's reason for `err`, in Russian for the usual ones.
std::string reason(int err)
{
    switch (err) {
    case EACCES:
    case EPERM:
        return "нет прав доступа";
    case EISDIR:
        return "это папка, а не файл";
    case ENOSPC:
        return "нет свободного места на устройстве";
    case EROFS:
        return "файловая система только для чтения";
    case ENOTDIR:
        return "часть пути - не папка";
    default:
        return std::strerror(err);
    }
}

// Why `file` cannot serve as the configuration file; empty when it is a regular file or missing.
// stat() only looks, so a FIFO in its place is never opened (opening it would wait for a writer).
std::string notAFile(const fs::path &file)
{
    struct stat st {};
    if (::stat(file.c_str(), &st) != 0) {
        return errno == ENOENT ? std::string() : file.string() + ": " + reason(errno);
    }
    if (S_ISREG(st.st_mode)) {
        return {};
    }
    if (S_ISDIR(st.st_mode)) {
        return file.string() + ": " + reason(EISDIR);
    }
    return file.string() + ": это не обычный файл (канал, устройство или сокет)";
}

QString qtPath(const fs::path &path)
{
    return QFile::decodeName(QByteArray::fromStdString(path.string()));
}

} // namespace

std::optional<fs::path> findEntry(const fs::path &dir, const std::string &name)
{
    // The name holds no separator, so the rule looks up this one entry of `dir`.
    if (name.find_first_of("\\/") != std::string::npos) {
        return std::nullopt;
    }
    return engine::dbf::resolvePath(dir, name);
}

bool hasDataFolder(const fs::path &folder)
{
    const auto data = findEntry(folder, "Data");
    std::error_code ec;
    return data && fs::is_directory(*data, ec);
}

std::vector<std::string> missingTables(const fs::path &folder)
{
    std::vector<std::string> missing;
    const auto data = findEntry(folder, "Data");
    for (const std::string &table : kTables) {
        std::error_code ec;
        // Without a Data folder each table counts as missing; a directory that bears a table's
        // name does too.
        const auto file = data ? findEntry(*data, table) : std::nullopt;
        if (!file || !fs::is_regular_file(*file, ec)) {
            missing.push_back(table);
        }
    }
    return missing;
}

fs::path configFile()
{
    fs::path base;
    // An empty or relative value fails the test for a leading slash and falls through to HOME.
    if (const char *xdg = std::getenv("XDG_CONFIG_HOME"); xdg && xdg[0] == '/') {
        base = xdg;
    } else if (const char *home = std::getenv("HOME"); home && home[0] == '/') {
        base = fs::path(home) / ".config";
    } else {
        return {};
    }
    return base / DIR_PACKAGE_NAME / "launcher.conf";
}

Remembered rememberedFolder()
{
    Remembered result;
    const fs::path file = configFile();
    if (file.empty()) {
        return result;
    }
    result.problem = notAFile(file);
    std::error_code ec;
    if (!result.problem.empty() || !fs::exists(file, ec)) {
        return result;
    }
    if (::access(file.c_str(), R_OK) != 0) {
        result.problem = file.string() + ": " + reason(errno);
        return result;
    }
    const QSettings settings(qtPath(file), QSettings::IniFormat);
    if (settings.status() == QSettings::FormatError) {
        result.problem = file.string() + ": файл испорчен";
        return result;
    }
    const QString folder = settings.value(kKey).toString();
    if (!folder.isEmpty()) {
        result.folder = fs::path(QFile::encodeName(folder).toStdString());
    }
    return result;
}

bool rememberFolder(const fs::path &folder, std::string &error)
{
    const fs::path file = configFile();
    if (file.empty()) {
        error = "не известна домашняя папка (HOME)";
        return false;
    }
    std::error_code ec;
    fs::create_directories(file.parent_path(), ec);
    if (ec) {
        error = file.parent_path().string() + ": " + reason(ec.value());
        return false;
    }
    // QSettings reads the old file before it writes the new one: never a FIFO or a folder.
    error = notAFile(file);
    if (!error.empty()) {
        return false;
    }
    {
        // Written to a file beside and renamed over it, so a failed write leaves the old one.
        QSettings settings(qtPath(file), QSettings::IniFormat);
        settings.setValue(kKey, qtPath(folder));
        settings.sync();
        if (settings.status() == QSettings::NoError) {
            return true;
        }
    }
    const fs::path parent = file.parent_path();
    error = file.string() + ": " +
            (::access(parent.c_str(), W_OK) != 0 ? reason(errno) : "файл не записан");
    return false;
}

fs::path programPath()
{
    std::error_code ec;
    // The link names the real executable, so the program is found however the launcher was called.
    const fs::path self = fs::read_symlink("/proc/self/exe", ec);
    if (ec) {
        return {};
    }
    return (self.parent_path() / DIR_PROGRAM_FROM_BIN).lexically_normal();
}

std::string startProgram(const fs::path &folder)
{
    // The path derives from the launcher's own location, not the working directory, so the chdir
    // below does not affect it.
    const fs::path program = programPath();
    if (program.empty()) {
        return "не найден сам запускающий файл (/proc/self/exe)";
    }
    if (::chdir(folder.c_str()) != 0) {
        return folder.string() + ": " + std::strerror(errno);
    }
    // The program's title comes from its file name, so it is started under that name.
    char name[] = "Project1";
    char *const argv[] = {name, nullptr};
    ::execv(program.c_str(), argv);
    // Reached only if execv failed; the working directory has already changed by then.
    return program.string() + ": " + std::strerror(errno);
}

} // namespace launcher
