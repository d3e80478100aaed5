// Reads every cell of a result in every way the program does, so that a fault in decoding a
// cell shows in the fuzz targets and not first in a grid or a report.
#pragma once

#include "engine/engine.h"

#include <string>

inline void readEveryCell(const engine::Result &r)
{
    std::string cells;
    for (std::size_t row = 0; row < r.rowCount(); ++row)
        for (std::size_t c = 0; c < r.columnCount(); ++c) {
            r.appendText(row, c, cells);
            (void)r.isNull(row, c);
            (void)r.integer(row, c);
        }
}
