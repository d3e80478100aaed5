// The launcher's decisions, apart from its dialogs: which folder the program starts in, what a
// directory folder must hold, and where the chosen folder is remembered.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace launcher {

namespace fs = std::filesystem;

// The six tables that a directory folder holds in its Data folder.
extern const std::vector<std::string> kTables;

// The entry of `dir` named `name` without regard to case, by the engine's rule for table paths
// (the smallest of several spellings in byte order), if there is one.
std::optional<fs::path> findEntry(const fs::path &dir, const std::string &name);

// Whether `folder` has a Data folder (any case).
bool hasDataFolder(const fs::path &folder);

// The tables of kTables that `folder`/Data lacks (every one when there is no Data folder).
std::vector<std::string> missingTables(const fs::path &folder);

// The file that remembers the folder chosen once: $XDG_CONFIG_HOME/<package>/launcher.conf,
// ~/.config when XDG_CONFIG_HOME is unset or not absolute. Empty when neither is known.
fs::path configFile();

// What the configuration file says: the remembered folder, if it names one, or why it could not
// be read (`problem`, empty when the file is missing or fine). Only a regular file is read: a
// folder, a FIFO or a device in its place is a problem, never waited on.
struct Remembered {
    std::optional<fs::path> folder;
    std::string problem;
};
Remembered rememberedFolder();

// Remembers `folder` through QSettings, which escapes line breaks and every other byte that
// would end the value; false, with the reason in `error`, when the file cannot be written.
bool rememberFolder(const fs::path &folder, std::string &error);

// The program next to the launcher's install folder; empty when the launcher cannot find itself.
fs::path programPath();

// Makes `folder` the working directory and replaces this process by the program. Returns only
// when that failed, with the reason.
std::string startProgram(const fs::path &folder);

} // namespace launcher
