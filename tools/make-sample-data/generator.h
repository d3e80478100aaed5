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

// Which faulty rows the directory holds.
enum class Faults {
    None,    // none: every row shows in the lists, no repeats, no odd texts
    Dropped, // the rows the views leave out, described above (the default)
    All,     // those, and a few rows that repeat or collide (an account of two subscribers or
             // two enterprises, a telephone number twice in PayTLF and in both telephone tables,
             // a street code defined twice) and a few texts that make a search miss (a Latin
             // letter in a Russian surname and the reverse, a leading and a double blank, a
             // surname in lower case, a department with a capital, a non-breaking space, Ё
             // against Е in one account)
};

// Builds the directory for `subscribers` private subscribers (kMinSubscribers..kMaxSubscribers)
// and hands each table to `emit` as soon as it is complete, in the order Punkt, ULICA, Lico,
// PayTLF, FIRMA, MESTO, so that a large directory is never held in memory all at once.
// Throws std::invalid_argument for a count out of range.
void generate(int subscribers, const std::function<void(const NamedTable &)> &emit,
              Faults faults = Faults::Dropped);

} // namespace sample
