// The executor classes, shared by their implementation files and the factory.
#pragma once

#include "engine/dbf/key_index.h"
#include "executor.h"
#include "filter.h"

#include <bit>
#include <optional>
#include <string>
#include <unordered_map>

namespace engine::sql {

// ---- join key codes, shared by the hash join and the counts of joins ----

inline std::int64_t realCode(double v)
{
    return std::bit_cast<std::int64_t>(v == 0 ? 0.0 : v); // -0 and +0 are one key
}

using Dictionary = std::unordered_map<std::string_view, std::int64_t>;

// The code of one non-NULL key value that is not a text (the same on both sides of the join);
// false for a text, which takes its code from the build side's dictionary.
inline bool plainCode(KeyEncoding encoding, const Value &v, std::int64_t &code)
{
    switch (encoding) {
    case KeyEncoding::Integer:
        code = v.integer;
        return true;
    case KeyEncoding::Real:
        code = realCode(v.real);
        return true;
    case KeyEncoding::Logical:
        code = v.logical ? 1 : 0;
        return true;
    case KeyEncoding::Text:
        break;
    }
    return false;
}

// The build side gives each new text its code.
inline std::int64_t buildCode(KeyEncoding encoding, const Value &v, Dictionary &dictionary)
{
    std::int64_t code = 0;
    if (!plainCode(encoding, v, code))
        code = dictionary.emplace(v.text, std::int64_t(dictionary.size())).first->second;
    return code;
}

// The probe side only looks texts up: false when the value can match nothing, a text that no
// build row holds. The dictionary is only read, so pieces of a join share it.
inline bool probeCode(KeyEncoding encoding, const Value &v, const Dictionary &dictionary,
                      std::int64_t &code)
{
    if (plainCode(encoding, v, code))
        return true;
    const auto it = dictionary.find(v.text);
    if (it == dictionary.end())
        return false;
    code = it->second;
    return true;
}

// Throws the Error that refuses a cross join of more than kMaxCrossPairs pairs of rows.
[[noreturn]] void crossJoinTooLarge();

// Reads one table's live records and keeps those that pass its conditions.
class ScanExecutor final : public Executor {
public:
    ScanExecutor(const BoundQuery &query, const ScanPlan &plan);
    void init() override;
    bool next(Batch &batch) override;
    std::size_t sizeHint() const override;
    bool splittable() const override { return true; }
    std::uint32_t drivingRecords() const override;
    std::unique_ptr<Executor> piece(std::uint32_t begin, std::uint32_t end) const override;
    // All rows at once, in record order (a build side); in pieces when the table is large.
    std::vector<std::uint32_t> all();

private:
    std::unique_ptr<ScanExecutor> scanPiece(std::uint32_t begin, std::uint32_t end) const;

    const ScanPlan &plan_;
    // Made by init() and shared, read-only, with the pieces of the scan: a filter is made once
    // (whatever it prepares for its table, on one thread) and applied by every piece.
    std::shared_ptr<const std::vector<std::unique_ptr<RowFilter>>> filters_;
    std::uint32_t cursor_ = 0;
    std::uint32_t end_ = 0; // the records read are [cursor_, end_)
};

// Builds a hash index over the build table on the join keys and streams the probe side
// through it. The index over a whole table on integer keys is kept in the table, so later
// queries over the same file reuse it.
//
// Ownership: the build side (`build_`) is made by init() and shared, read-only, with the
// pieces of the executor (see piece()); the last of them to go frees it. Its `index` is the
// table's index, which it holds while the join runs (the table may let go of it meanwhile), or
// one built for this run alone (a filtered or non-integer build side). The text dictionaries hold
// views of the build table's record bytes. Executors live only while one query runs, and the query
// holds every table they read, so nothing here outlives what it points into.
class HashJoinExecutor final : public Executor {
public:
    // `carried`: the tables whose record numbers the batches carry (a count leaves out the
    // tables that nothing above the join reads; without the build table, a join with one
    // match at most per row only learns which rows have one); all of the node's tables
    // without it.
    HashJoinExecutor(const BoundQuery &query, const PlanNode &node, std::unique_ptr<Executor> child,
                     std::optional<std::vector<std::size_t>> carried = std::nullopt);
    void init() override;
    bool next(Batch &batch) override;
    // Joins on keys mostly find one partner per probe row (an account, a street).
    std::size_t sizeHint() const override { return child_->sizeHint(); }
    bool splittable() const override { return child_->splittable(); }
    std::uint32_t drivingRecords() const override { return child_->drivingRecords(); }
    std::unique_ptr<Executor> piece(std::uint32_t begin, std::uint32_t end) const override;

private:
    struct Build {
        std::shared_ptr<const dbf::KeyIndex> index;
        // Text key parts: the code of each distinct build-side text.
        std::vector<std::unordered_map<std::string_view, std::int64_t>> dictionaries;
    };

    // Codes and validity (no NULL, text known to the build side) of every row of in_.
    void computeProbeKeys();
    void startProbing();

    const PlanNode &node_;
    std::unique_ptr<Executor> child_;
    std::vector<std::size_t> copied_; // the probe side's tables that the batches carry on
    bool buildCarried_ = true;
    std::vector<TupleFilter> residual_;
    std::shared_ptr<const Build> build_;
    Batch in_;
    std::vector<std::int64_t> codes_; // in_.size rows of keys.size() codes
    std::vector<std::uint8_t> valid_;
    std::vector<std::uint32_t> selected_; // probe rows with a match, unique index only
    // Unique index, integer keys of 32-bit columns: each part's column (its rows set for each
    // batch), and codes_ and valid_ are not made. Empty otherwise.
    std::vector<dbf::KeyIndex::KeyColumn> columns_;
    std::size_t inPos_ = 0;
    std::uint32_t handle_ = 0; // next match of row inPos_ still to emit
    bool done_ = false;
};

// Pairs every probe row with every build row; used only when no equality links the tables.
class CrossJoinExecutor final : public Executor {
public:
    CrossJoinExecutor(const BoundQuery &query, const PlanNode &node,
                      std::unique_ptr<Executor> child);
    void init() override;
    bool next(Batch &batch) override;
    // Its steps are bounded by kMaxCrossPairs, so it always runs on one thread.
    bool splittable() const override { return false; }
    std::uint32_t drivingRecords() const override { return child_->drivingRecords(); }
    std::unique_ptr<Executor> piece(std::uint32_t, std::uint32_t) const override { return nullptr; }

private:
    const PlanNode &node_;
    std::unique_ptr<Executor> child_;
    std::vector<TupleFilter> residual_;
    std::vector<std::uint32_t> build_;
    Batch in_;
    std::size_t inPos_ = 0;
    std::size_t buildPos_ = 0;
    bool done_ = false;
};

} // namespace engine::sql
