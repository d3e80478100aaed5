// Memory for the engine's large arrays: a table file's bytes, its parsed columns, its indexes
// and the rows of a join.
//
// A million-row directory fills some 150 MB of such arrays, and with ordinary 4 KB pages the
// kernel spends more time faulting fresh pages in than the engine spends reading the files. A
// large block is therefore mapped on its own, aligned to 2 MB and offered to the kernel for
// transparent huge pages, which cuts the page faults some five hundred times; where the kernel
// offers none, it is an ordinary mapping. Freeing returns it to the system at once. Small
// blocks come from the ordinary heap.
#pragma once

#include <cstddef>
#include <new>
#include <type_traits>
#include <utility>
#include <vector>

namespace engine::memory {

inline constexpr std::size_t kLargeBlock = 1 << 20;

// Throws std::bad_alloc when there is no memory. `bytes` of at least kLargeBlock.
void *mapLarge(std::size_t bytes);
void unmapLarge(void *block, std::size_t bytes);

// Ownership: the container that allocated a block owns it and alone frees it, passing back the
// size it asked for, so a large block is unmapped exactly as it was mapped and a small one
// goes back to the heap. Pointers into the block stay valid until the container reallocates
// or dies; moving the container hands the block over unchanged (the allocator has no state),
// which KeyIndex::build relies on.
template <class T> struct LargeAllocator {
    using value_type = T;
    LargeAllocator() = default;
    template <class U> LargeAllocator(const LargeAllocator<U> &) {}

    T *allocate(std::size_t n)
    {
        const std::size_t bytes = n * sizeof(T);
        if (n > std::size_t(-1) / sizeof(T))
            throw std::bad_alloc();
        if (bytes >= kLargeBlock)
            return static_cast<T *>(mapLarge(bytes));
        return std::allocator<T>().allocate(n);
    }
    void deallocate(T *p, std::size_t n)
    {
        if (n * sizeof(T) >= kLargeBlock)
            unmapLarge(p, n * sizeof(T));
        else
            std::allocator<T>().deallocate(p, n);
    }
    template <class U> bool operator==(const LargeAllocator<U> &) const { return true; }
};

template <class T> using LargeVector = std::vector<T, LargeAllocator<T>>;

// LargeAllocator whose vectors leave new elements of a trivial type uninitialised on resize(),
// for arrays that are filled in parallel right after: a block cleared on the calling thread
// first would be written twice, and its pages faulted in on one core.
template <class T> struct UninitAllocator : LargeAllocator<T> {
    template <class U> struct rebind {
        using other = UninitAllocator<U>;
    };
    UninitAllocator() = default;
    template <class U> UninitAllocator(const UninitAllocator<U> &) {}

    template <class U> void construct(U *p) noexcept(std::is_nothrow_default_constructible_v<U>)
    {
        ::new (static_cast<void *>(p)) U;
    }
    template <class U, class... Args> void construct(U *p, Args &&...args)
    {
        ::new (static_cast<void *>(p)) U(std::forward<Args>(args)...);
    }
};

template <class T> using UninitVector = std::vector<T, UninitAllocator<T>>;

// A byte buffer from LargeAllocator, not cleared: a table file read whole.
//
// Ownership: the Buffer alone owns its block and frees it in its destructor. A large block
// (kLargeBlock and more) is a mapping of its own, and the Buffer tracks exactly how many bytes
// of it are still mapped: shrink() unmaps the whole pages past the new size and lowers that
// count, so the destructor unmaps only what the Buffer still holds. The range given back is
// free for the system to hand to any other mapping (a heap block, another table's index), so
// nothing may ever be unmapped there on the Buffer's behalf again. Tracking the mapped length,
// rather than keeping the range reserved with MADV_DONTNEED, also gives the address space
// back. Pointers into the buffer stay valid up to size() for the Buffer's life.
class Buffer {
public:
    Buffer() = default;
    explicit Buffer(std::size_t size);
    ~Buffer();
    Buffer(Buffer &&other) noexcept
        : data_(std::exchange(other.data_, nullptr)), size_(std::exchange(other.size_, 0)),
          mapped_(std::exchange(other.mapped_, 0))
    {
    }
    Buffer &operator=(Buffer &&other) noexcept
    {
        std::swap(data_, other.data_);
        std::swap(size_, other.size_);
        std::swap(mapped_, other.mapped_);
        return *this;
    }
    Buffer(const Buffer &) = delete;
    Buffer &operator=(const Buffer &) = delete;

    char *get() const { return data_; }
    std::size_t size() const { return size_; }
    // Bytes of the block's own mapping still held (0 for a small block from the heap).
    std::size_t mappedBytes() const { return mapped_; }
    // A large block keeps its first `size` bytes and gives the whole pages past them back to
    // the system; a small block, or a size at or above size(), changes nothing.
    void shrink(std::size_t size);

private:
    char *data_ = nullptr;
    std::size_t size_ = 0;
    std::size_t mapped_ = 0; // non-zero exactly when data_ is a mapping of its own
};

} // namespace engine::memory
