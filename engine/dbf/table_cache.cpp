// Case-insensitive path lookup and the table cache.
#include "table_cache.h"

#include "engine/error.h"
#include "engine/parallel/parallel.h"
#include "engine/text/cp1251.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <exception>
#include <fcntl.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>
#include <unordered_map>
#include <vector>

namespace engine::dbf {
namespace {

std::vector<std::string> components(std::string_view path)
{
    std::vector<std::string> out;
    std::string part;
    for (char c : path) {
        if (c == '\\' || c == '/') {
            if (!part.empty())
                out.push_back(std::move(part));
            part.clear();
        } else {
            part += c;
        }
    }
    if (!part.empty())
        out.push_back(std::move(part));
    return out;
}

std::optional<FileIdentity> identityOf(const std::filesystem::path &file)
{
    struct stat st {};
    if (::stat(file.c_str(), &st) != 0)
        return std::nullopt;
    return dbf::identityOf(st);
}

// Whether the file begins with exactly `bytes` (a table holds what its header declares, and
// the cache checks the file's size by its identity). Read in blocks of a buffer on the stack:
// neither a second copy of the table nor a cleared block for every check.
bool sameContent(const std::filesystem::path &file, std::string_view bytes)
{
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return false;
    char block[64 * 1024];
    std::size_t at = 0;
    bool same = true;
    while (same && at < bytes.size()) {
        const ssize_t n = ::read(fd, block, std::min(sizeof block, bytes.size() - at));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            same = false; // shorter than the table, or unreadable now
            break;
        }
        const auto got = static_cast<std::size_t>(n);
        same = std::memcmp(block, bytes.data() + at, got) == 0;
        at += got;
    }
    ::close(fd);
    return same;
}

// A change within the file system's timestamp granularity of our read could leave the identity
// unchanged; trust it only for files that were already quiet for a while.
bool quiet(const FileIdentity &id, std::chrono::system_clock::time_point readAt)
{
    const auto mtime = std::chrono::system_clock::time_point(
        std::chrono::duration_cast<std::chrono::system_clock::duration>(
            std::chrono::nanoseconds(id.mtimeNs)));
    return mtime + std::chrono::seconds(2) < readAt;
}

// The entries of `dir` by their upper-case Windows-1251 names, each the smallest name in byte
// order of those that share it; names that Windows-1251 cannot spell are left out. The error
// number when the folder cannot be listed, else 0.
int list(const std::filesystem::path &dir, std::unordered_map<std::string, std::string> &byName)
{
    byName.clear();
    std::error_code ec;
    std::filesystem::directory_iterator it(dir, ec);
    if (ec)
        return ec.value() != 0 ? ec.value() : EIO;
    for (const std::filesystem::directory_iterator end; it != end; it.increment(ec)) {
        if (ec)
            return ec.value() != 0 ? ec.value() : EIO;
        std::string name = it->path().filename().string();
        const auto name1251 = text::fromUtf8(name);
        if (!name1251)
            continue;
        auto [at, added] = byName.try_emplace(text::toUpper(*name1251), name);
        if (!added && name < at->second)
            at->second = std::move(name);
    }
    return 0;
}

// The entry of `dir` that the query's component `part` names, by the one rule for every
// spelling: of the entries whose names equal it without regard to case, the smallest name in
// byte order. An entry spelt exactly as the query has no precedence, or "Punkt.dbf" and
// "PUNKT.dbf" would open different files where both Punkt.dbf and PUNKT.DBF exist. File names
// on disk are UTF-8; the query's are Windows-1251. With `listings`, a folder's listing is kept
// while the folder keeps its identity and was quiet when listed, as tables are. When nothing is
// found in a folder that could not be listed, `unlisted` gets the error number of the listing.
std::optional<std::string> findEntry(const std::filesystem::path &dir, const std::string &part,
                                     TableCache::Listings *listings, int &unlisted)
{
    const std::string wanted = text::toUpper(part);
    auto lookUp = [&](const std::unordered_map<std::string, std::string> &byName)
        -> std::optional<std::string> {
        const auto at = byName.find(wanted);
        if (at == byName.end())
            return std::nullopt;
        return at->second;
    };
    std::unordered_map<std::string, std::string> own;
    std::unordered_map<std::string, std::string> *byName = &own;
    int listError = 0;
    if (listings) {
        const auto now = identityOf(dir);
        if (!now)
            return std::nullopt;
        TableCache::Listing &kept = (*listings)[dir];
        if (kept.trusted && kept.identity == *now)
            return lookUp(kept.byName);
        const auto listedAt = std::chrono::system_clock::now();
        listError = list(dir, kept.byName);
        kept.identity = *now;
        kept.trusted = listError == 0 && quiet(*now, listedAt);
        byName = &kept.byName;
    } else {
        listError = list(dir, own);
    }
    if (listError == 0)
        return lookUp(*byName);
    // A folder that may be entered but not listed: only the spelling as written can be looked
    // up there.
    const std::string utf8 = text::toUtf8(part);
    std::error_code ec;
    if (std::filesystem::exists(dir / utf8, ec))
        return utf8;
    // A folder that is not there (or no folder) holds no table; one that is there but cannot be
    // listed is said to be unreadable.
    if (listError != ENOENT && listError != ENOTDIR)
        unlisted = listError;
    return std::nullopt;
}

// Where a lookup stopped at a folder that could not be listed.
struct Unlisted {
    std::filesystem::path folder;
    int error = 0;
};

std::optional<std::filesystem::path> resolve(const std::filesystem::path &base,
                                             std::string_view queryPath,
                                             TableCache::Listings *listings,
                                             Unlisted *unlisted = nullptr)
{
    if (queryPath.find('\0') != std::string_view::npos)
        return std::nullopt; // no file system name holds one
    std::filesystem::path current =
        !queryPath.empty() && (queryPath[0] == '\\' || queryPath[0] == '/')
            ? std::filesystem::path("/")
            : base;
    for (const std::string &part : components(queryPath)) {
        if (part == "." || part == "..") {
            current /= part;
            continue;
        }
        int listError = 0;
        const auto found = findEntry(current, part, listings, listError);
        if (!found) {
            if (unlisted && listError != 0)
                *unlisted = {current, listError};
            return std::nullopt;
        }
        current /= *found;
    }
    return current;
}

} // namespace

std::optional<std::filesystem::path> resolvePath(const std::filesystem::path &base,
                                                 std::string_view queryPath)
{
    return resolve(base, queryPath, nullptr);
}

std::vector<std::string> spellings(const std::filesystem::path &dir, std::string_view name)
{
    std::vector<std::string> out;
    const std::string wanted = text::toUpper(std::string(name));
    std::error_code ec;
    std::filesystem::directory_iterator it(dir, ec);
    for (const std::filesystem::directory_iterator end; !ec && it != end; it.increment(ec)) {
        std::string entry = it->path().filename().string();
        const auto entry1251 = text::fromUtf8(entry);
        if (entry1251 && text::toUpper(*entry1251) == wanted)
            out.push_back(std::move(entry));
    }
    if (ec)
        return {};
    std::sort(out.begin(), out.end());
    return out;
}

std::filesystem::path searchedFolder(const std::filesystem::path &base, std::string_view queryPath)
{
    const std::size_t slash = queryPath.find_last_of("\\/");
    const std::string_view parent =
        slash == std::string_view::npos ? std::string_view() : queryPath.substr(0, slash + 1);
    std::filesystem::path folder;
    if (const auto found = resolvePath(base, parent)) {
        folder = *found;
    } else {
        // Some folder on the way does not exist: the rest as the query spells it.
        folder = !parent.empty() && (parent[0] == '\\' || parent[0] == '/')
                     ? std::filesystem::path("/")
                     : base;
        for (const std::string &part : components(parent))
            folder /= text::toUtf8(part);
    }
    std::error_code ec;
    std::filesystem::path full = std::filesystem::weakly_canonical(folder, ec);
    if (ec)
        full = std::filesystem::absolute(folder, ec).lexically_normal();
    if (full.has_filename() || full == full.root_path())
        return full;
    return full.parent_path(); // without the trailing separator
}

void throwNotFound(const std::filesystem::path &base, std::string_view queryPath)
{
    ErrorPlace place;
    place.file = text::toUtf8(queryPath.substr(0, queryPath.find('\0')));
    Unlisted unlisted;
    if (!resolve(base, queryPath, nullptr, &unlisted) && unlisted.error != 0) {
        std::error_code ec;
        std::filesystem::path folder = std::filesystem::absolute(unlisted.folder, ec);
        if (ec)
            folder = unlisted.folder;
        folder = folder.lexically_normal();
        if (!folder.has_filename() && folder != folder.root_path())
            folder = folder.parent_path(); // without the trailing separator
        const std::string why = unlisted.error == EACCES || unlisted.error == EPERM
                                    ? std::string("нет прав на чтение")
                                    : systemReason(unlisted.error);
        throw Error(ErrorKind::Unreadable, "Папка не читается: " + folder.string() + ": " + why,
                    place);
    }
    throw Error(ErrorKind::FileMissing,
                "Файл таблицы не найден: " + place.file + " (папка " +
                    searchedFolder(base, queryPath).string() + ")",
                place);
}

std::shared_ptr<const Table> TableCache::open(const std::filesystem::path &base,
                                              std::string_view queryPath, const Needs &needs)
{
    ErrorPlace place;
    place.file = text::toUtf8(queryPath.substr(0, queryPath.find('\0')));
    if (queryPath.find('\0') != std::string_view::npos)
        throw Error(ErrorKind::BadPath,
                    "Недопустимый путь к таблице: в нём нулевой байт после «" + place.file + "»",
                    place);
    std::unique_lock lock(mutex_);
    const auto file = resolve(base, queryPath, &listings_);
    if (!file) {
        lock.unlock();
        throwNotFound(base, queryPath);
    }
    std::error_code ec;
    std::filesystem::path key = std::filesystem::weakly_canonical(*file, ec);
    if (ec)
        key = *file;

    const auto now = identityOf(key);
    for (;;) {
        auto it = entries_.find(key);
        if (it != entries_.end() && now && *now == it->second.identity) {
            Entry &e = it->second;
            if (e.trusted)
                return e.table;
            const auto checkedAt = std::chrono::system_clock::now();
            if (const auto bytes = e.table->fileBytes(); bytes && sameContent(key, *bytes)) {
                e.trusted = quiet(e.identity, checkedAt);
                return e.table;
            }
        }
        const auto reading = loading_.find(key);
        if (reading == loading_.end())
            break;
        // Another thread reads this file: its table serves when the file kept its identity.
        const std::shared_future<void> done = reading->second;
        lock.unlock();
        done.wait();
        lock.lock();
    }
    entries_.erase(key);

    // The first ask that needs part of the file reads the table for this query alone and
    // keeps nothing but the file's identity, so that the next one reads and keeps the whole
    // table. A query that needs all of it after all (it names every field and no text holds
    // it to fewer records) gets the whole table, which is kept as any other.
    const auto asked = readAlone_.find(key);
    const bool alone =
        !needs.whole() && (asked == readAlone_.end() || !now || asked->second != *now);
    std::promise<void> reading;
    loading_.emplace(key, reading.get_future().share());
    lock.unlock();
    struct Done {
        TableCache &cache;
        const std::filesystem::path &key;
        std::promise<void> &reading;
        std::unique_lock<std::mutex> &lock;
        ~Done()
        {
            if (!lock.owns_lock())
                lock.lock();
            cache.loading_.erase(key);
            reading.set_value();
        }
    } done{*this, key, reading, lock};

    Entry entry;
    const auto readAt = std::chrono::system_clock::now();
    // A table that is only ever checked by its identity need not keep the file's bytes as
    // they are: its number bytes go once parsed. One that may be compared byte by byte keeps
    // them. Read isolated: this thread, waiting for the pieces of the file, must not take up
    // another open() that would wait for this very file.
    parallel::isolated([&] {
        entry.table = Table::load(
            key, queryPath, &entry.identity,
            [](const FileIdentity &id) { return quiet(id, std::chrono::system_clock::now()); },
            alone ? needs : Needs{});
    });
    entry.trusted = quiet(entry.identity, readAt);
    auto table = entry.table;
    lock.lock();
    if (table->partial())
        readAlone_.insert_or_assign(key, entry.identity);
    else
        entries_.insert_or_assign(key, std::move(entry));
    return table;
}

std::vector<std::shared_ptr<const Table>>
TableCache::openAll(const std::filesystem::path &base,
                    const std::vector<std::string_view> &queryPaths,
                    const std::vector<Needs> &needs)
{
    const std::size_t n = queryPaths.size();
    std::vector<std::shared_ptr<const Table>> tables(n);
    static const Needs whole;
    auto needsOf = [&](std::size_t i) -> const Needs & {
        return i < needs.size() ? needs[i] : whole;
    };
    if (parallel::threads() == 1 || n < 2) {
        for (std::size_t i = 0; i < n; ++i)
            tables[i] = open(base, queryPaths[i], needsOf(i));
        return tables;
    }
    std::vector<std::exception_ptr> errors(n);
    parallel::forPieces(n, n, [&](std::size_t i, std::size_t, std::size_t) {
        try {
            tables[i] = open(base, queryPaths[i], needsOf(i));
        } catch (...) {
            errors[i] = std::current_exception();
        }
    });
    for (const std::exception_ptr &e : errors)
        if (e)
            std::rethrow_exception(e);
    return tables;
}

bool TableCache::keeps(const Table &table)
{
    const std::lock_guard lock(mutex_);
    return std::ranges::any_of(
        entries_, [&](const auto &entry) { return entry.second.table.get() == &table; });
}

} // namespace engine::dbf
