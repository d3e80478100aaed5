// Keeping the tables read from the files that the path rule (engine/paths.h) finds. A table
// read once is reused while the file keeps its identity (device, inode, size, modification and
// change times). A file modified so recently that a rewrite could keep all of those is compared
// byte by byte with the table on the next use, and read again if it differs.
#pragma once

#include "engine/paths.h"
#include "table.h"

#include <filesystem>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace engine::dbf {

class TableCache {
public:
    // A folder's entries as resolvePath() matches them, kept between lookups.
    struct Listing {
        FileIdentity identity; // of the folder when listed
        bool trusted = false;  // it was quiet then, so an unchanged identity means same entries
        std::unordered_map<std::string, std::string> byName; // upper-case name -> entry
    };
    using Listings = std::map<std::filesystem::path, Listing>;

    // The table of `queryPath` under `base`. Throws Error (missing, unreadable, corrupt); the
    // message names the path as written. Threads may open at once: a file is read by one of
    // them while the others that want it wait for its table, so one table stands for one
    // identity of the file.
    //
    // `needs`: the texts and keys that every row of the asking query holds and the fields it
    // names (Table::load). A file not kept yet is then read for that query alone, holding only what
    // it needs, and is not kept: one query (a tool's search or count) reads its records
    // faster and in less memory that way. The second such ask of the same file reads and keeps the
    // whole table, as does every ask without texts, so a program that asks again and again pays for
    // the whole table once.
    std::shared_ptr<const Table> open(const std::filesystem::path &base, std::string_view queryPath,
                                      const Needs &needs = {});
    // The tables of `queryPaths`, as open() gives each (with the texts of `keeps`, by
    // position, when given), read concurrently. Throws what open() throws for the first of
    // them, in their order, that it refuses.
    std::vector<std::shared_ptr<const Table>>
    openAll(const std::filesystem::path &base, const std::vector<std::string_view> &queryPaths,
            const std::vector<Needs> &needs = {});

    // Whether `table` is the one kept for its file, as far as the asks so far found: false once
    // an ask found the file changed and read it afresh, and for a table read for a query alone.
    // Reads no file.
    bool keeps(const Table &table);

private:
    // Each entry holds one share of its table. An entry dropped for a changed file gives up
    // only that share: results that read the table hold theirs, and the table is freed with
    // the last of them.
    struct Entry {
        FileIdentity identity;
        bool trusted = false; // identity is enough to tell a change
        std::shared_ptr<const Table> table;
    };
    // Guards entries_, loading_ and listings_; never held while a file is read.
    std::mutex mutex_;
    std::map<std::filesystem::path, Entry> entries_;
    // The files being read now, each by one thread; the others wait for it to end.
    std::map<std::filesystem::path, std::shared_future<void>> loading_;
    // Listing a folder for every lookup would cost more than a small query: kept as files are.
    Listings listings_;
    // The files read once for a query alone (open()'s `keep`), with the identity they had.
    std::map<std::filesystem::path, FileIdentity> readAlone_;
};

} // namespace engine::dbf
