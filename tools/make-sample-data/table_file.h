// One dBASE table written as its rows are made, so that a town of millions of subscribers is
// never held in memory. The first rows stay in memory until the table is finished, so that a
// few of them can still be changed, or rows inserted among them, once they are known; every
// later row goes straight to the file.
#pragma once

#include "dbf_writer.h"

#include <charconv>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace sample {

// A whole number as decimal text, without allocating.
class Digits {
public:
    explicit Digits(std::uint64_t value)
    {
        size_ = std::size_t(std::to_chars(text_, text_ + sizeof text_, value).ptr - text_);
    }
    operator std::string_view() const { return {text_, size_}; }

private:
    char text_[20];
    std::size_t size_ = 0;
};

// The temporary file beside `table` (a hidden name in the same folder) that a TableFile writes;
// the run renames it into place once every table is written.
std::filesystem::path stagingPath(const std::filesystem::path &table);
// Renames the staged files of the tables into place, over the files of their names. Throws
// std::runtime_error.
void putInPlace(const std::vector<std::filesystem::path> &tables);
// Removes the staged files of the tables that are left, after a failed run.
void discardStaged(const std::vector<std::filesystem::path> &tables) noexcept;

class TableFile {
public:
    using Rows = std::vector<std::vector<std::string>>;

    // How many of the first rows are kept in memory.
    static constexpr std::size_t kHeldRows = 4096;

    // Creates or replaces the staged file of the table `path` (stagingPath()). `editHeld`, when
    // given, is called once with the rows held in memory, when they are complete (before the first
    // later row is written) or at finish(), whichever comes first; it may change them and insert
    // rows among them. Throws std::runtime_error when the file cannot be created.
    TableFile(std::filesystem::path path, const std::vector<dbfwriter::Field> &fields,
              std::function<void(Rows &)> editHeld = {});
    ~TableFile();
    TableFile(const TableFile &) = delete;
    TableFile &operator=(const TableFile &) = delete;

    // Adds a row of one value per field, as the bytes to store. A text longer than its field is
    // a fault of the generator and throws std::logic_error (the writer would cut it short).
    void add(std::initializer_list<std::string_view> values);

    // The rows given to add() so far, not counting those inserted by `editHeld`.
    std::size_t added() const { return added_; }

    // The rows held in memory, edited by `editHeld` (which runs now if it has not yet): for a
    // last change before finish(), after which no row may be added.
    Rows &editedRows()
    {
        if (!streaming_)
            releaseHeld();
        return held_;
    }

    // Writes the header and the held rows and closes the staged file. Throws
    // std::runtime_error.
    void finish();

private:
    void check(std::initializer_list<std::string_view> values) const;
    void format(char *record, const std::vector<std::string> &values) const;
    void releaseHeld();
    void flush();
    void writeAt(const char *bytes, std::size_t size, std::uint64_t offset);

    std::filesystem::path path_;
    dbfwriter::Table layout_; // the fields; no rows
    std::function<void(Rows &)> editHeld_;
    int fd_ = -1;
    std::size_t headerSize_ = 0;
    std::size_t recordSize_ = 0;
    std::size_t added_ = 0;
    Rows held_;
    bool streaming_ = false;   // the held rows are complete; later rows go to the file
    std::uint64_t tailAt_ = 0; // where the next buffered row goes in the file
    std::uint64_t tailRows_ = 0;
    std::vector<char> buffer_;
    std::size_t buffered_ = 0;
};

} // namespace sample
