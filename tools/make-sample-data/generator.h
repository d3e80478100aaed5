// The sample directory of one small town: six dBASE tables of subscribers, their telephones,
// streets, localities, enterprises and the enterprises' telephones, all text in Windows-1251.
//
// The output depends only on the number of subscribers: the generator draws from its own
// fixed-seed random sequence, so the same count always gives the same bytes. A few rows of each
// kind that the directory views leave out are mixed in on purpose (telephone 0, a street or
// locality that does not exist, a telephone of an account that does not exist, an enterprise on
// a missing street) along with a few enterprise telephones without a number.
#pragma once

#include "dbf_writer.h"

#include <functional>
#include <string>

namespace sample {

inline constexpr int kDefaultSubscribers = 5000;
inline constexpr int kMinSubscribers = 100;
inline constexpr int kMaxSubscribers = 1000000;

// One finished table and the file name it is stored under in the Data folder ("Lico.dbf").
struct NamedTable {
    std::string fileName;
    dbfwriter::Table table;
};

// Builds the directory for `subscribers` private subscribers (kMinSubscribers..kMaxSubscribers)
// and hands each table to `emit` as soon as it is complete, in the order Punkt, ULICA, Lico,
// PayTLF, FIRMA, MESTO, so that a large directory is never held in memory all at once.
// Throws std::invalid_argument for a count out of range.
void generate(int subscribers, const std::function<void(const NamedTable &)> &emit);

} // namespace sample
