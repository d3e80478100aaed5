// The launcher's decisions: folders, tables, the remembered folder and the start of the program.
#include "launcher.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <system_error>

#include <unistd.h>

namespace launcher {

// Finds and checks the directory folder, keeps the chosen one in a small configuration file and
// finally turns the process into the program. Folder and table names are matched by scanning
// directories without regard to case, as the file system may tell cases apart. File system errors
// come back as empty results or error texts and not as exceptions from those calls.
const std::vector<std::string> kTables{"Lico.dbf",  "PayTLF.dbf", "ULICA.dbf",
                                       "Punkt.dbf", "MESTO.dbf",  "FIRMA.dbf"};

namespace {

bool sameName(const std::string &a, const std::string &b)
{
    // The sizes are compared first because this form of std::equal would otherwise read past the
    // end of a shorter b. Only A to Z are folded, independent of the locale.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
               return lower(x) == lower(y);
           });
}

// An array and not a pointer, because sizeof is used for its length: 8 with the closing zero, so 7
// characters of key.
const char kKey[] = "folder=";

} // namespace

std::optional<fs::path> findEntry(const fs::path &dir, const std::string &name)
{
    std::error_code ec;
    // A folder that cannot be opened sets ec and ends the loop at once, giving the same result as
    // no match.
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        if (sameName(it->path().filename().string(), name)) {
            return it->path();
        }
    }
    return std::nullopt;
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

std::optional<fs::path> rememberedFolder()
{
    const fs::path file = configFile();
    if (file.empty()) {
        return std::nullopt;
    }
    std::ifstream in(file);
    std::string line;
    std::optional<fs::path> folder;
    while (std::getline(in, line)) {
        // The key must start the line and have something after it: "folder=/srv/dir" gives
        // "/srv/dir", a bare "folder=" is skipped. The last such line wins, and a file that cannot
        // be opened yields nothing.
        if (line.rfind(kKey, 0) == 0 && line.size() > sizeof kKey - 1) {
            folder = fs::path(line.substr(sizeof kKey - 1));
        }
    }
    return folder;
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
        error = file.parent_path().string() + ": " + ec.message();
        return false;
    }
    // Written beside and renamed over, so a failed write never leaves half a file.
    const fs::path temporary = file.string() + ".new";
    {
        std::ofstream out(temporary, std::ios::trunc);
        out << "# Папка справочника (в ней папка Data), выбранная при первом запуске\n"
            << kKey << folder.string() << '\n';
        // Closed before the check, because buffered data may fail to be written only at this
        // point.
        out.close();
        if (!out) {
            error = temporary.string() + ": " + std::strerror(errno);
            fs::remove(temporary, ec);
            return false;
        }
    }
    fs::rename(temporary, file, ec);
    if (ec) {
        // The message is built first, since the removal below overwrites ec.
        error = file.string() + ": " + ec.message();
        fs::remove(temporary, ec);
        return false;
    }
    return true;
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
