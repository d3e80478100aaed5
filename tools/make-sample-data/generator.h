// The sample directory of one small town: six dBASE tables of subscribers, their telephones,
// streets, localities, enterprises and the enterprises' telephones, all text in Windows-1251.
//
// The output depends only on the number of subscribers: the generator draws from its own
// fixed-seed random sequence, so the same count always gives the same bytes. A few rows of each
// kind that the directory views leave out are mixed in on purpose (telephone 0, a street or
// locality that does not exist, a telephone of an account that does not exist, an enterprise on
// a missing street) along with a few enterprise telephones without a number.
#pragma once

#include <filesystem>

namespace sample {

inline constexpr int kDefaultSubscribers = 5000;
inline constexpr int kMinSubscribers = 100;
inline constexpr int kMaxSubscribers = 9000000;
inline constexpr int kMaxMonth = 24;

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

// Writes the directory for `subscribers` private subscribers (kMinSubscribers..kMaxSubscribers)
// as it is `month` months later (0..kMaxMonth; 0 is the town as generated, each later month has
// about 1 % of the subscribers gone, 1.5 % moved, 1 % with a new number and 1.2 % joined)
// into the folder `data`, which must exist, replacing the six tables there. Each table goes to
// a file of its own beside its table as its rows are made, so that not even the largest town is
// held in memory, and the six are renamed into place once all are written: a failed run leaves
// the old tables as they were and no file of its own behind. Throws
// std::invalid_argument for a count out of range and std::runtime_error when a file cannot be
// written.
void generate(int subscribers, const std::filesystem::path &data, Faults faults = Faults::Dropped,
              int month = 0);

} // namespace sample
