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

// The entry of `dir` named `name` without regard to case (Latin letters), if there is one.
std::optional<fs::path> findEntry(const fs::path &dir, const std::string &name);

// Whether `folder` has a Data folder (any case).
bool hasDataFolder(const fs::path &folder);

// The tables of kTables that `folder`/Data lacks (every one when there is no Data folder).
std::vector<std::string> missingTables(const fs::path &folder);

// The file that remembers the folder chosen once: $XDG_CONFIG_HOME/<package>/launcher.conf,
// ~/.config when XDG_CONFIG_HOME is unset or not absolute. Empty when neither is known.
fs::path configFile();

// The remembered folder, if the file names one.
std::optional<fs::path> rememberedFolder();

// Remembers `folder`; false, with the reason in `error`, when the file cannot be written.
bool rememberFolder(const fs::path &folder, std::string &error);

// The program next to the launcher's install folder; empty when the launcher cannot find itself.
fs::path programPath();

// Makes `folder` the working directory and replaces this process by the program. Returns only
// when that failed, with the reason.
std::string startProgram(const fs::path &folder);

} // namespace launcher
