// Small town directories for the window tests: the six tables written into a folder Data by the
// town writer, each row given in UTF-8 and stored as Windows-1251.
#pragma once

#include "town.h"

#include <QString>
#include <QStringList>

#include <string>
#include <vector>

namespace directory {
class Query;
}

namespace fixtures {

// The rows of the six tables with their texts in UTF-8, stored as Windows-1251.
using Person = town::Person<QString>;         // Lico.dbf
using Phone = town::Phone<QString>;           // PayTLF.dbf; a blank number is an empty text
using Street = town::Street<QString>;         // ULICA.dbf
using Locality = town::Locality<QString>;     // Punkt.dbf
using Department = town::Department<QString>; // MESTO.dbf
using Enterprise = town::Enterprise<QString>; // FIRMA.dbf
// With its knobs: numericAddresses (DOM and KV as numbers), widths (fields of other lengths).
using Town = town::Town<QString>;

// A little town: 3 private rows in the view (a subscriber with two phones, a phone 0 left out,
// a subscriber on a street that does not exist left out) and 2 enterprise rows.
Town smallTown();

// The small town with its texts stored as the directory stores them: names, streets, places and
// enterprises in upper case, departments in lower case, so that searches can match.
Town storedTown();

// Writes the town's tables into dir/Data; the files named in `leaveOut` (e.g. "FIRMA.dbf") are
// not written.
void writeTown(const QString &dir, const Town &town, const QStringList &leaveOut = {});

// Every value of one result column of the open view, walking its current row from the first to
// the last; leaves the current row on the first.
QStringList column(directory::Query *view, const char *name);

} // namespace fixtures
