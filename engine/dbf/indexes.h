// Key indexes of a table: a hash index over all its live records on integer-stored numeric
// fields, which every join to the table on those fields looks up.
#pragma once

#include "key_index.h"
#include "table.h"

#include <memory>
#include <vector>

namespace engine::dbf {

// The index of `table` on the fields whose numeric columns are `cols` (integer-stored); a
// record with NULL in any of them is left out.
std::shared_ptr<KeyIndex> buildKeyIndex(const Table &table,
                                        const std::vector<const NumericColumn *> &cols);

} // namespace engine::dbf
