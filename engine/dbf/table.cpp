// The Table: reading a file read-only, putting its header, code page, numbers and packing
// together into one table, the cell accessors, and the derived columns kept on first use.
#include "table.h"

#include "bits.h"
#include "code_page.h"
#include "engine/error.h"
#include "engine/parallel/parallel.h"
#include "engine/text/cp1251.h"
#include "header.h"
#include "indexes.h"
#include "ranks.h"
#include "table_p.h"
#include "text_index.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <limits>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace engine::dbf {

[[noreturn]] void corrupt(std::string_view displayName, const std::string &cause)
{
    ErrorPlace place;
    place.file = text::toUtf8(displayName);
    throw Error(ErrorKind::Corrupt, "Файл таблицы повреждён: " + place.file + ": " + cause, place);
}

std::string num(std::uint64_t v)
{
    return std::to_string(v);
}

std::string hex(unsigned char v)
{
    const char *digits = "0123456789ABCDEF";
    return {digits[v >> 4], digits[v & 0x0F]};
}

FileIdentity identityOf(const struct ::stat &st)
{
    FileIdentity id;
    id.device = st.st_dev;
    id.inode = st.st_ino;
    id.size = static_cast<std::uint64_t>(st.st_size);
    id.mtimeNs = std::int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    id.ctimeNs = std::int64_t(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec;
    return id;
}

Table::~Table() = default;

std::shared_ptr<Table> Table::load(const std::filesystem::path &file, std::string_view displayName,
                                   FileIdentity *identity,
                                   bool (*dropNumberBytesIf)(const FileIdentity &),
                                   const Needs &needs)
{
    // The path as the query wrote it, then the absolute folder where it was looked for.
    std::error_code ec;
    ErrorPlace place;
    place.file = text::toUtf8(displayName);
    const std::string name =
        place.file + " (папка " + std::filesystem::absolute(file, ec).parent_path().string() + ")";
    auto unreadable = [&](int err) -> Error {
        std::string why;
        switch (err) {
        case EACCES:
        case EPERM:
            why = "нет прав на чтение";
            break;
        case EISDIR:
            why = "это папка, а не файл";
            break;
        default:
            why = systemReason(err);
        }
        return Error(ErrorKind::Unreadable, "Файл таблицы не читается: " + name + ": " + why,
                     place);
    };
    // O_NONBLOCK keeps open() from waiting on a FIFO; it has no effect on regular files.
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        if (errno == ENOENT || errno == ENOTDIR)
            throw Error(ErrorKind::FileMissing, "Файл таблицы не найден: " + name, place);
        throw unreadable(errno);
    }
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    struct stat st {};
    if (::fstat(fd, &st) != 0)
        throw unreadable(errno);
    if (S_ISDIR(st.st_mode))
        throw unreadable(EISDIR);
    if (!S_ISREG(st.st_mode))
        throw Error(ErrorKind::Unreadable,
                    "Файл таблицы не читается: " + name + ": это не обычный файл", place);
    // Only what the header says the table holds is read: the header, the records and the end
    // mark. A file may carry more past them (dBASE leaves old bytes there after a pack; a
    // hostile one may be gigabytes of holes), and none of it is needed. Up to 64 KiB are read
    // whatever the header says, so that a corrupt header is still described by what follows
    // it (descriptors running past the header's length, say).
    auto readAt = [&](char *to, std::size_t want, std::size_t from) {
        std::size_t done = 0;
        while (done < want) {
            const ssize_t n = ::pread(fd, to + done, want - done, off_t(from + done));
            if (n < 0) {
                if (errno == EINTR)
                    continue;
                throw unreadable(errno);
            }
            if (n == 0)
                break; // the file shrank while being read: validate what there is
            done += static_cast<std::size_t>(n);
        }
        return done;
    };
    const auto fileSize = static_cast<std::uint64_t>(st.st_size);
    std::uint64_t wanted = fileSize;
    char head[32];
    if (readAt(head, sizeof head, 0) == sizeof head) {
        const std::uint64_t covered =
            bits::get16(head + 8) + std::uint64_t(bits::get32(head + 4)) * bits::get16(head + 10) +
            1;
        wanted = std::min(fileSize, std::max<std::uint64_t>(covered, 64 * 1024 + 1));
    }
    if (wanted >= std::numeric_limits<std::size_t>::max())
        throw std::bad_alloc();
    const auto expected = static_cast<std::size_t>(wanted);
    const FileIdentity read = identityOf(st);
    const bool dropNumberBytes = dropNumberBytesIf && dropNumberBytesIf(read);
    // Through a small block when the query needs only part of the file, or when the number
    // bytes go (kept.cpp); the whole file at once otherwise, or when the block will not do.
    if (!needs.whole() || dropNumberBytes) {
        auto table = readKept(readAt, expected, fileSize, displayName, dropNumberBytes, needs);
        if (table) {
            if (identity)
                *identity = read;
            return table;
        }
    }
    memory::Buffer bytes(expected + 1);
    // A large file is read in parallel pieces: the copy out of the page cache and the faults of
    // the fresh buffer's pages then share the cores. What counts is what was read up to the
    // first piece that came short (the file shrank meanwhile).
    constexpr std::size_t kReadPiece = std::size_t(4) << 20;
    const std::size_t pieces = parallel::piecesFor(expected, kReadPiece);
    std::vector<std::size_t> gotPiece(pieces);
    parallel::forPieces(expected, pieces, [&](std::size_t p, std::size_t begin, std::size_t end) {
        gotPiece[p] = readAt(bytes.get() + begin, end - begin, begin);
    });
    std::size_t got = 0;
    for (std::size_t p = 0; p < pieces; ++p) {
        const std::size_t begin = expected * p / pieces;
        const std::size_t end = expected * (p + 1) / pieces;
        got = begin + gotPiece[p];
        if (got < end)
            break;
    }
    if (identity)
        *identity = read;
    const std::optional<PageFile> pageFile =
        got > 29 && pageLeftOpen(static_cast<unsigned char>(bytes.get()[29])) ? readPageFile(file)
                                                                              : std::nullopt;
    return parse(std::move(bytes), got, std::max<std::uint64_t>(fileSize, got), displayName,
                 dropNumberBytes, pageFile ? &*pageFile : nullptr, needs);
}

std::shared_ptr<Table> Table::fromBytes(memory::Buffer bytes, std::size_t size,
                                        std::string_view displayName, bool dropNumberBytes)
{
    return parse(std::move(bytes), size, size, displayName, dropNumberBytes, nullptr, {});
}

std::shared_ptr<Table> Table::parse(memory::Buffer bytes, std::size_t size, std::uint64_t fileSize,
                                    std::string_view displayName, bool dropNumberBytes,
                                    const PageFile *pageFile, const Needs &needs)
{
    const char *d = bytes.get();
    Header header = readHeader(d, size, displayName);
    auto table = std::shared_ptr<Table>(new Table());
    table->size_ = size;
    table->headerLength_ = header.headerLength;
    table->recordLength_ = header.recordLength;
    table->recordCount_ = header.recordCount;
    table->data_ = std::move(bytes); // the block moves with the Buffer: d still points into it
    const std::uint64_t needed =
        header.headerLength + std::uint64_t(header.recordCount) * header.recordLength;
    describeHeader(d, header, fileSize, fileSize == needed + 1 ? d[needed] : '\x1A',
                   pageFile != nullptr, table->info_);
    convertCodePage(table->data_.get() + header.headerLength, header, pageFile, table->info_);
    table->takeFields(std::move(header.fields));
    table->readRecords(dropNumberBytes, needs.keep);
    return table;
}

std::optional<std::size_t> findField(const std::vector<Field> &fields, std::string_view name)
{
    const std::string key = text::toUpper(name);
    for (std::size_t i = 0; i < fields.size(); ++i)
        if (text::toUpper(fields[i].name) == key)
            return i;
    return std::nullopt;
}

void Table::takeFields(std::vector<Field> fields)
{
    fields_ = std::move(fields);
    ranks_.resize(fields_.size());
    textIndexes_.resize(fields_.size());
    textAsked_.assign(fields_.size(), false);
}

bool Table::isNullText(std::uint32_t row, std::size_t field) const
{
    switch (fields_[field].type) {
    case FieldType::Character:
        return false;
    case FieldType::Date:
        return text(row, field).empty();
    case FieldType::Logical:
        return !logical(row, field).has_value();
    default:
        return true;
    }
}

std::optional<bool> Table::logical(std::uint32_t row, std::size_t field) const
{
    const std::string_view s = raw(row, field);
    if (s.empty())
        return std::nullopt;
    switch (s[0]) {
    case 'T':
    case 't':
    case 'Y':
    case 'y':
        return true;
    case 'F':
    case 'f':
    case 'N':
    case 'n':
        return false;
    default:
        return std::nullopt;
    }
}

const NumericColumn &Table::numeric(std::size_t field, std::string_view /*displayName*/) const
{
    return *numeric_[field];
}

// A column is built under the lock, isolated: the thread that builds it in parallel takes up
// no other work while it waits, which might ask for this very column.
const RankColumn &Table::ranks(std::size_t field) const
{
    const std::lock_guard lock(derived_);
    auto &slot = ranks_[field];
    if (!slot)
        parallel::isolated([&] { slot = buildRanks(*this, field); });
    return *slot;
}

std::shared_ptr<const KeyIndex> Table::index(const std::vector<std::size_t> &fields) const
{
    const std::lock_guard lock(derived_);
    Kept<KeyIndex> &kept = indexes_[fields];
    kept.used = ++uses_;
    if (!kept.index) {
        std::vector<const NumericColumn *> cols;
        for (std::size_t f : fields)
            cols.push_back(numeric_[f].get());
        parallel::isolated([&] { kept.index = buildKeyIndex(*this, cols); });
        kept.bytes = kept.index->bytes();
        indexBytes_ += kept.bytes;
        keepWithinBudget(kept.index.get());
    }
    return kept.index;
}

bool Table::hasIndex(const std::vector<std::size_t> &fields) const
{
    const std::lock_guard lock(derived_);
    const auto it = indexes_.find(fields);
    return it != indexes_.end() && it->second.index;
}

std::size_t Table::indexBytes() const
{
    const std::lock_guard lock(derived_);
    return indexBytes_;
}

void Table::keepWithinBudget(const void *keep) const
{
    const std::size_t budget = std::max<std::size_t>(
        std::size_t(recordCount_) * kIndexBytesPerRecord, std::size_t(1) << 20);
    while (indexBytes_ > budget) {
        // The index used longest ago, of either kind, is let go: a query that holds it keeps
        // it until it is done.
        Kept<KeyIndex> *oldestKey = nullptr;
        Kept<TextIndex> *oldestText = nullptr;
        std::uint64_t oldest = UINT64_MAX;
        for (auto &[fields, kept] : indexes_)
            if (kept.index && kept.index.get() != keep && kept.used < oldest) {
                oldest = kept.used;
                oldestKey = &kept;
            }
        for (auto &kept : textIndexes_)
            if (kept.index && kept.index.get() != keep && kept.used < oldest) {
                oldest = kept.used;
                oldestKey = nullptr;
                oldestText = &kept;
            }
        if (oldestText) {
            indexBytes_ -= std::exchange(oldestText->bytes, 0);
            oldestText->index.reset();
        } else if (oldestKey) {
            indexBytes_ -= std::exchange(oldestKey->bytes, 0);
            oldestKey->index.reset();
        } else {
            return; // only the new one, which its caller is about to read
        }
    }
}

} // namespace engine::dbf
