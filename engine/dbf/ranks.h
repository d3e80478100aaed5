// Sort ranks of a text or date field: one number per record that sorts as the field's text
// does, so that a sort compares integers instead of texts.
#pragma once

#include "table.h"

#include <cstddef>
#include <memory>

namespace engine::dbf {

// The ranks of a C or D field of `table` over all its records.
std::unique_ptr<RankColumn> buildRanks(const Table &table, std::size_t field);

} // namespace engine::dbf
