// Putting the rows of a plan that starts from a search into the order of the usual plan.
#pragma once

#include "executor.h"

#include <cstddef>
#include <vector>

namespace engine::sql {

// Orders the rows by the record numbers of the tables in `order` (Plan::joinOrder), the first
// table's first, then the next table's among equal ones, and so on: the order in which the
// usual plan yields them, since each of its joins keeps the order of the rows it reads and
// gives the matches of one row in record order.
void restoreJoinOrder(RowSet &rows, const std::vector<std::size_t> &order);

} // namespace engine::sql
