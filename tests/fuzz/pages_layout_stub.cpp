// The saved-pages fuzz target loads files, whose stores keep the pages they carry: such a store
// never lays a page out again. The one entry of the report layout that the store calls is
// therefore defined here, failing loudly if it is ever reached, so that the target stays the
// store and Qt alone rather than the whole report engine with its query and its tables.
#include "reports/run.h"

#include <cstdlib>

void reports::ReportLayout::layPage(std::size_t, std::size_t, Target &)
{
    std::abort();
}
