// Mapping large blocks for transparent huge pages.
#include "large.h"

#include <cstdint>
#include <memory>
#include <sys/mman.h>
#include <unistd.h>

namespace engine::memory {
namespace {

constexpr std::size_t kHugePage = 2 << 20;

std::uintptr_t pageSize()
{
    static const auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
    return page;
}

} // namespace

void *mapLarge(std::size_t bytes)
{
    // Map a huge page more than asked, then give back what lies before the first 2 MB boundary
    // and after the block. The block's last part, short of a whole huge page, stays in small
    // pages, so no block holds more memory than it asked for.
    const std::size_t span = bytes + kHugePage;
    void *mapped =
        ::mmap(nullptr, span, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped == MAP_FAILED)
        throw std::bad_alloc();
    const auto start = reinterpret_cast<std::uintptr_t>(mapped);
    const std::uintptr_t aligned = (start + kHugePage - 1) & ~std::uintptr_t(kHugePage - 1);
    if (aligned > start)
        ::munmap(mapped, aligned - start);
    const std::uintptr_t end = start + span;
    const std::uintptr_t blockEnd = aligned + bytes;
    const std::uintptr_t page = pageSize();
    const std::uintptr_t pageEnd = (blockEnd + page - 1) & ~(page - 1);
    if (end > pageEnd)
        ::munmap(reinterpret_cast<void *>(pageEnd), end - pageEnd);
    void *block = reinterpret_cast<void *>(aligned);
    ::madvise(block, bytes, MADV_HUGEPAGE); // advice only: without it the block still works
    return block;
}

void unmapLarge(void *block, std::size_t bytes)
{
    ::munmap(block, bytes);
}

namespace {

std::size_t roundUpToPage(std::size_t bytes)
{
    const std::size_t page = pageSize();
    return (bytes + page - 1) & ~(page - 1);
}

} // namespace

Buffer::Buffer(std::size_t size) : size_(size)
{
    if (size >= kLargeBlock) {
        data_ = static_cast<char *>(mapLarge(size));
        mapped_ = roundUpToPage(size);
    } else {
        data_ = std::allocator<char>().allocate(size);
    }
}

Buffer::~Buffer()
{
    if (!data_)
        return;
    if (mapped_ != 0)
        unmapLarge(data_, mapped_);
    else
        std::allocator<char>().deallocate(data_, size_);
}

void Buffer::shrink(std::size_t size)
{
    if (mapped_ == 0 || size >= size_)
        return; // a small block stays as it is: the heap gives back its whole allocation
    // Keep at least one page, so that the block stays a mapping of its own.
    const std::size_t keep = roundUpToPage(size == 0 ? 1 : size);
    if (keep < mapped_) {
        ::munmap(data_ + keep, mapped_ - keep);
        mapped_ = keep;
    }
    size_ = size;
}

} // namespace engine::memory
