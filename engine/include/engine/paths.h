// The path rule: how a table path of a query text names a file.
//
// Query texts name files with backslashes and in any letter case ("DATA\Punkt.dbf" for
// data/PUNKT.DBF); each path component is looked up without regard to case on the real file
// system, by one rule whatever the spelling. The engine opens its tables by this rule, and the
// program's other parts (help, the launcher, the administrator's check) find files by it too.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace engine::dbf {

// The real path of `queryPath` (Windows-1251, '\' or '/' between components) under `base`:
// each component is the smallest name (in byte order) among the entries that equal it without
// regard to case, so every spelling of a path names the same file. nullopt when some component
// does not exist or the path holds a NUL byte.
std::optional<std::filesystem::path> resolvePath(const std::filesystem::path &base,
                                                 std::string_view queryPath);

// The entries of `dir` whose names equal `name` (Windows-1251) without regard to case, in byte
// order: the first is the one resolvePath() takes. Empty when there is none or the folder cannot
// be listed.
std::vector<std::string> spellings(const std::filesystem::path &dir, std::string_view name);

// The absolute folder in which the last component of `queryPath` is looked up, for messages:
// the folders that exist as found, the rest as the query spells them.
std::filesystem::path searchedFolder(const std::filesystem::path &base, std::string_view queryPath);

// Throws the Error for a table that resolvePath() does not find: a folder on its way that cannot
// be listed (Unreadable: the folder and the system's reason; only names spelt exactly as the
// query spells them can be found there), else the missing file and the folder where it was
// looked for (FileMissing). The message names the path as written.
[[noreturn]] void throwNotFound(const std::filesystem::path &base, std::string_view queryPath);

} // namespace engine::dbf
