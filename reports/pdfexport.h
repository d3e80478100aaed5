// Export of stored pages to a PDF file, one PDF page for each, painted as the preview paints them.
#pragma once

#include "reports/pageerror.h"

#include <QString>

#include <functional>

namespace reports {

class PageStore;

// Writes the pages as a PDF file, one PDF page for each, titled with the report title and made
// by the program. `progress`, when given, is told the pages written so far and in all after each
// page, and cancels the export by returning false. On failure or cancel no file is left (an earlier
// file of that name stays as it was) and the error says why: Unwritable, with the file's name and
// the system's reason, or Cancelled, with no message.
PageResult writePdf(const PageStore &store, const QString &path,
                    const std::function<bool(int done, int pages)> &progress = {});

} // namespace reports
