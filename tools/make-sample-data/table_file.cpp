// The file is laid out as the dBASE writer lays out a whole table (header, field descriptors,
// records, end mark), with the writer's header and cells; the header, which holds the number of
// rows, and the held rows are written last, in front of the rows that were written as they came.
#include "table_file.h"

#include <cerrno>
#include <fcntl.h>
#include <stdexcept>
#include <system_error>
#include <unistd.h>

namespace sample {
namespace {

constexpr std::size_t kBufferSize = std::size_t(1) << 20;

std::runtime_error writeError(const std::filesystem::path &path, int error)
{
    return std::runtime_error("не удалось записать " + path.string() + ": " +
                              std::generic_category().message(error));
}

} // namespace

std::filesystem::path stagingPath(const std::filesystem::path &table)
{
    return table.parent_path() / ("." + table.filename().string() + ".part");
}

void putInPlace(const std::vector<std::filesystem::path> &tables)
{
    for (const auto &table : tables) {
        if (::rename(stagingPath(table).c_str(), table.c_str()) != 0)
            throw writeError(table, errno);
    }
}

void discardStaged(const std::vector<std::filesystem::path> &tables) noexcept
{
    for (const auto &table : tables)
        ::unlink(stagingPath(table).c_str());
}

TableFile::TableFile(std::filesystem::path path, const std::vector<dbfwriter::Field> &fields,
                     std::function<void(Rows &)> editHeld)
    : path_(std::move(path)), editHeld_(std::move(editHeld))
{
    layout_.version = 0x03;
    layout_.languageDriver = 0xC9;
    layout_.fields = fields;
    headerSize_ = 32 + 32 * fields.size() + 1;
    recordSize_ = 1;
    for (const auto &f : fields)
        recordSize_ += std::size_t(f.length);
    fd_ = ::open(stagingPath(path_).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd_ < 0)
        throw writeError(path_, errno);
}

TableFile::~TableFile()
{
    if (fd_ >= 0)
        ::close(fd_);
}

void TableFile::check(std::initializer_list<std::string_view> values) const
{
    std::size_t i = 0;
    for (const auto value : values) {
        if (value.size() > std::size_t(layout_.fields[i].length))
            throw std::logic_error("значение не помещается в поле " + layout_.fields[i].name);
        ++i;
    }
}

void TableFile::add(std::initializer_list<std::string_view> values)
{
    check(values);
    ++added_;
    if (!streaming_) {
        if (held_.size() < kHeldRows) {
            held_.emplace_back(values.begin(), values.end());
            return;
        }
        releaseHeld();
    }
    if (buffered_ + recordSize_ > buffer_.size())
        flush();
    char *record = buffer_.data() + buffered_;
    *record++ = ' ';
    std::size_t i = 0;
    for (const auto value : values) {
        record = dbfwriter::putCell(record, layout_.fields[i++], value);
    }
    buffered_ += recordSize_;
    ++tailRows_;
}

// The held rows are complete: let them be edited, which fixes how many they are and so where
// the later rows begin.
void TableFile::releaseHeld()
{
    if (editHeld_)
        editHeld_(held_);
    editHeld_ = nullptr;
    streaming_ = true;
    tailAt_ = headerSize_ + held_.size() * recordSize_;
    buffer_.resize(kBufferSize / recordSize_ * recordSize_);
}

void TableFile::writeAt(const char *bytes, std::size_t size, std::uint64_t offset)
{
    while (size > 0) {
        const auto n = ::pwrite(fd_, bytes, size, off_t(offset));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            throw writeError(path_, errno);
        }
        bytes += n;
        size -= std::size_t(n);
        offset += std::uint64_t(n);
    }
}

void TableFile::flush()
{
    writeAt(buffer_.data(), buffered_, tailAt_);
    tailAt_ += buffered_;
    buffered_ = 0;
}

// Cells as the dBASE writer makes them: texts cut to the field (an edit may have lengthened
// one), numbers to the right.
void TableFile::format(char *record, const std::vector<std::string> &values) const
{
    *record++ = ' ';
    for (std::size_t i = 0; i < layout_.fields.size(); ++i)
        record = dbfwriter::putCell(record, layout_.fields[i],
                                    i < values.size() ? std::string_view(values[i])
                                                      : std::string_view());
}

void TableFile::finish()
{
    if (!streaming_)
        releaseHeld();
    buffer_.resize(std::max(buffer_.size(), recordSize_));
    if (buffered_ + 1 > buffer_.size())
        flush();
    buffer_[buffered_++] = '\x1A';
    flush();

    std::string front = dbfwriter::image(layout_);
    front.resize(headerSize_);
    const auto rows = std::uint32_t(held_.size() + tailRows_);
    for (int i = 0; i < 4; ++i)
        front[std::size_t(4 + i)] = char((rows >> (8 * i)) & 0xFF);
    front.resize(headerSize_ + held_.size() * recordSize_);
    for (std::size_t r = 0; r < held_.size(); ++r)
        format(&front[headerSize_ + r * recordSize_], held_[r]);
    writeAt(front.data(), front.size(), 0);
    held_.clear();

    const int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0)
        throw writeError(path_, errno);
}

} // namespace sample
