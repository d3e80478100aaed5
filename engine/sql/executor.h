// Executors: how a plan runs. Each pulls batches of joined row references from its child.
//
// A batch carries, for each FROM table in the executor's output, the record numbers of up to a
// few thousand joined rows: rows[table][i] is row i's record in that table. Cells are never
// copied; they are decoded from the tables when a result is read.
#pragma once

#include "binder.h"
#include "plan.h"

#include "engine/memory/large.h"

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <utility>
#include <vector>

namespace engine::sql {

inline constexpr std::size_t kBatchSize = 4096;

// The fewest records of the driving table that a piece of a parallel scan or join reads: some
// hundred microseconds of work, far more than handing a piece to another thread costs.
inline constexpr std::size_t kPieceRecords = 1 << 15;

// The most pairs of rows that one cross join (tables that no equality links) may step
// through: a second or so of work, and a result of that many rows at most. A COUNT over
// tables that nothing else links is a product and needs no steps.
inline constexpr std::uint64_t kMaxCrossPairs = 20'000'000;

// The most rows that one join of a query that returns rows may yield before its own conditions:
// some seconds of work at most, and a result that memory holds. The directory's views yield a
// row per telephone in each of their joins, some ten million in the largest town. A COUNT over
// equality joins pairs groups of rows instead (countByGroups) and is bounded by the same number
// of pairs.
inline constexpr std::uint64_t kMaxJoinRows = 50'000'000;

// The allocator of lists whose every item is written before it is read (the rows of a join, a
// sort's order and scratch): resize() leaves new items as they are, so memory is first touched
// by the loop that fills it, on the threads that fill each part, not cleared first by one.
template <class T> struct FillAllocator : memory::LargeAllocator<T> {
    using value_type = T;
    template <class U> struct rebind {
        using other = FillAllocator<U>;
    };
    FillAllocator() = default;
    template <class U> FillAllocator(const FillAllocator<U> &) {}
    template <class U> void construct(U *p) noexcept { ::new (static_cast<void *>(p)) U; }
    template <class U, class... A> void construct(U *p, A &&...args)
    {
        ::new (static_cast<void *>(p)) U(std::forward<A>(args)...);
    }
};

template <class T> using FillVector = std::vector<T, FillAllocator<T>>;
using RowList = FillVector<std::uint32_t>;

struct Batch {
    std::size_t size = 0;
    std::vector<std::vector<std::uint32_t>> rows; // indexed by FROM table, unused ones empty
};

// The record numbers of one table for the rows of a join, each in as few bytes as the table's
// records need: one for up to 256 records, two for up to 65,536, three for up to 16,777,216,
// else four. A directory's join rows take a street and a locality in one or two bytes and a
// person in three, some 40 % less than four bytes each. An item is read as four bytes and
// masked, so three bytes of slack follow the last; items are written in their own bytes (copy()
// writes past an item only into the next one it writes), so threads may write neighbouring
// items at once.
class RecordList {
public:
    RecordList() = default;
    // `n` items, unwritten, each to be below `records`.
    RecordList(std::size_t n, std::uint32_t records)
        : size_(n), width_(records <= 1u << 8    ? 1
                           : records <= 1u << 16 ? 2
                           : records <= 1u << 24 ? 3
                                                 : 4),
          mask_(width_ == 4 ? ~std::uint32_t(0) : (std::uint32_t(1) << (8 * width_)) - 1)
    {
        bytes_.resize(n * width_ + 3);
    }

    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    unsigned width() const { return width_; }
    std::uint32_t operator[](std::size_t i) const
    {
        std::uint32_t v;
        std::memcpy(&v, bytes_.data() + i * width_, sizeof v);
        return v & mask_;
    }
    void set(std::size_t i, std::uint32_t v)
    {
        unsigned char *to = bytes_.data() + i * width_;
        switch (width_) {
        case 1:
            to[0] = static_cast<unsigned char>(v);
            break;
        case 2:
            std::memcpy(to, &v, 2);
            break;
        case 3:
            std::memcpy(to, &v, 2);
            to[2] = static_cast<unsigned char>(v >> 16);
            break;
        default:
            std::memcpy(to, &v, 4);
            break;
        }
    }
    // Writes the n items of `from` as items at, at + 1, ...: what set() does for each, but
    // for a width of three, four bytes an item, each item's fourth byte written over by the next
    // one, the last written in its three; the bytes past the last item stay as they were.
    void copy(std::size_t at, const std::uint32_t *from, std::size_t n)
    {
        unsigned char *to = bytes_.data() + at * width_;
        switch (width_) {
        case 1:
            for (std::size_t i = 0; i < n; ++i)
                to[i] = static_cast<unsigned char>(from[i]);
            break;
        case 2:
            for (std::size_t i = 0; i < n; ++i) {
                const auto v = static_cast<std::uint16_t>(from[i]);
                std::memcpy(to + 2 * i, &v, 2);
            }
            break;
        case 3:
            for (std::size_t i = 0; i + 1 < n; ++i)
                std::memcpy(to + 3 * i, from + i, 4);
            if (n > 0)
                set(at + n - 1, from[n - 1]);
            break;
        default:
            std::memcpy(to, from, 4 * n);
            break;
        }
    }
    // Where item i lies, for a prefetch.
    const void *address(std::size_t i) const { return bytes_.data() + i * width_; }

private:
    static_assert(std::endian::native == std::endian::little, "items are read little-endian");
    FillVector<unsigned char> bytes_;
    std::size_t size_ = 0;
    unsigned width_ = 4;
    std::uint32_t mask_ = ~std::uint32_t(0);
};

// Joined rows kept for results: the record numbers of each table, in the order of the join.
//
// Ownership: a row set is built by one run, then shared, read-only, by the results over it
// (RowResult holds it and points at its lists, which never change or move once shared; a sorted
// result visits the same rows through an order of its own) and weakly by the database's join
// cache; the last result to go frees it. It holds record numbers only, never pointers, and
// holds the tables those numbers index, so the tables' identities that name it in the join
// cache cannot be taken by other tables while it lives.
struct RowSet {
    std::size_t count = 0;
    std::vector<RecordList> rows;                          // indexed by FROM table
    std::vector<std::shared_ptr<const dbf::Table>> tables; // the FROM tables, in FROM order
};

// An executor refers to its query and plan node and lives only while run() executes that
// query; the batches it fills are its own or the caller's and hold record numbers only.
class Executor {
public:
    explicit Executor(const BoundQuery &query, std::vector<std::size_t> tables)
        : query_(query), tables_(std::move(tables))
    {
    }
    virtual ~Executor() = default;
    Executor(const Executor &) = delete;
    Executor &operator=(const Executor &) = delete;

    virtual void init() = 0;
    // Fills `batch` with the next rows (at least one) and returns true, or returns false at
    // the end. The batch's row lists are replaced, not appended to.
    virtual bool next(Batch &batch) = 0;
    // The FROM tables whose record numbers the batches carry.
    const std::vector<std::size_t> &outputTables() const { return tables_; }
    // Rows the executor will probably produce at most, 0 when unknown; used only to reserve
    // memory (a vector that doubles as it grows copies itself and may hold twice what it
    // needs at its peak).
    virtual std::size_t sizeHint() const { return 0; }

    // Whether the tree can run in pieces of its driving table (see piece()): every join of
    // it a hash join.
    virtual bool splittable() const = 0;
    // The records of the driving table, the scan at the bottom of the tree.
    virtual std::uint32_t drivingRecords() const = 0;
    // For a splittable tree after init(): a tree ready to run (no init()) that reads only the
    // driving table's records [begin, end) and shares, read-only, what init() built here (the
    // hash indexes and text dictionaries of the joins). Its rows are exactly the rows this
    // tree yields for those records, in the same order, so pieces run side by side and joined
    // in order yield what the whole tree yields. This tree must outlive its pieces.
    virtual std::unique_ptr<Executor> piece(std::uint32_t begin, std::uint32_t end) const = 0;

protected:
    const BoundQuery &query_;
    std::vector<std::size_t> tables_;
};

// The one factory from plan nodes to executors, for the scans and joins of a plan (a sort
// is not an executor: see sortOrder).
std::unique_ptr<Executor> makeExecutor(const PlanNode &node, const BoundQuery &query);

// Pulls every row of the root (after init()) into a RowSet of the root's output tables; a large
// splittable tree runs in pieces on several threads, joined in order.
RowSet collect(Executor &root, const BoundQuery &query);

// Counts the rows whose `column` holds a value.
std::size_t countValues(const RowSet &rows, const BoundColumn &column, const BoundQuery &query);

// The rows that the scans and joins of `node` yield, counted without keeping them: those in
// which `column` holds a value, or every row when `column` is null. A cross join without
// conditions of its own is counted as the product of its two sides, so a count over tables
// that nothing links costs one pass over each table, not one step per combination of rows;
// joins that may yield more rows than their sides hold are counted from groups of rows
// (countsByGroups); everything else runs batch by batch, in the memory of a few batches.
// Throws Error when the count exceeds a 64-bit integer.
std::uint64_t countRows(const PlanNode &node, const BoundColumn *column, const BoundQuery &query);

// Whether countRows counts the rows of `node` from groups of rows (countByGroups) rather than by
// running its joins: when some join may yield more rows than its two sides hold (a key with few
// values), judged from the tables' sizes and their key indexes before anything runs.
bool countsByGroups(const PlanNode &node, const BoundColumn *column, const BoundQuery &query);

// countRows() without running the joins: each step keeps one row of each group of rows that
// agree on what the later joins and the count read, with the number of rows it stands for, and
// a join multiplies the numbers of the groups it pairs. Exactly the count that running the
// joins gives, saturating at UINT64_MAX. Throws Error when a join would pair more than
// kMaxJoinRows groups, or a cross join with conditions of its own would step through more than
// kMaxCrossPairs pairs of rows, as it would when it runs.
std::uint64_t countByGroups(const PlanNode &node, const BoundColumn *column,
                            const BoundQuery &query);

// Throws Error, naming kMaxJoinRows, when a join of `node` would yield more rows than that
// before its own conditions: first bounded from the tables' sizes and the key indexes' longest
// runs of one key, and when that bound is too high, counted exactly from groups of rows. Called
// before the joins run, so that a join too large for memory is refused before its first row.
void checkJoinRows(const PlanNode &node, const BoundQuery &query);

// The order in which to visit the rows so that `key` ascends (NULL first), equal keys in the
// order of the rows: order[i] is the row shown i-th.
RowList sortOrder(const RowSet &rows, const BoundColumn &key, const BoundQuery &query);

} // namespace engine::sql
