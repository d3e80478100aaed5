// The executor classes, shared by their implementation files and the factory.
#pragma once

#include "engine/dbf/key_index.h"
#include "executor.h"
#include "filter.h"

#include <optional>
#include <string>
#include <unordered_map>

namespace engine::sql {

// Reads one table's live records and keeps those that pass its conditions.
class ScanExecutor final : public Executor {
public:
    ScanExecutor(const BoundQuery &query, const ScanPlan &plan);
    void init() override;
    bool next(Batch &batch) override;
    std::size_t sizeHint() const override;
    // All rows at once (a build side).
    std::vector<std::uint32_t> all();

private:
    const ScanPlan &plan_;
    std::vector<std::unique_ptr<RowFilter>> filters_;
    std::uint32_t cursor_ = 0;
};

// Builds a hash index over the build table on the join keys and streams the probe side
// through it. The index over a whole table on integer keys is kept in the table, so later
// queries over the same file reuse it.
//
// Ownership: `index_` points at that index, owned by the table for its life, or at ownIndex_
// (a filtered or non-integer build side), freed with the executor. The text dictionaries
// hold views of the build table's record bytes. Executors live only while one query runs,
// and the query holds every table they read, so nothing here outlives what it points into.
class HashJoinExecutor final : public Executor {
public:
    HashJoinExecutor(const BoundQuery &query, const PlanNode &node,
                     std::unique_ptr<Executor> child);
    void init() override;
    bool next(Batch &batch) override;
    // Joins on keys mostly find one partner per probe row (an account, a street).
    std::size_t sizeHint() const override { return child_->sizeHint(); }

private:
    // Codes and validity (no NULL, text known to the build side) of every row of in_.
    void computeProbeKeys();

    const PlanNode &node_;
    std::unique_ptr<Executor> child_;
    std::vector<TupleFilter> residual_;
    const dbf::KeyIndex *index_ = nullptr;
    std::optional<dbf::KeyIndex> ownIndex_;
    // Text key parts: the code of each distinct build-side text.
    std::vector<std::unordered_map<std::string_view, std::int64_t>> dictionaries_;
    Batch in_;
    std::vector<std::int64_t> codes_; // in_.size rows of keys.size() codes
    std::vector<std::uint8_t> valid_;
    std::vector<std::uint32_t> selected_; // probe rows with a match, unique index only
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
