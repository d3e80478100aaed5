// Small town directories for the window tests: the six tables written into a folder Data, each
// row given in UTF-8 and stored as Windows-1251.
#pragma once

#include <QString>
#include <QStringList>

#include <string>
#include <vector>

namespace directory {
class Query;
}

namespace fixtures {

struct Person {
    int account;
    QString surname, name, patronymic;
    int locality, street;
    QString house, flat;
};
struct Phone {
    int account;
    QString number; // empty for a blank field
};
struct Street {
    int locality, street;
    QString name;
};
struct Locality {
    int locality;
    QString name;
};
struct Department {
    int account;
    QString number;
    QString name;
};
struct Enterprise {
    int account;
    QString name;
    int locality, street;
    QString house;
};

struct Town {
    std::vector<Person> persons;         // Lico.dbf
    std::vector<Phone> phones;           // PayTLF.dbf
    std::vector<Street> streets;         // ULICA.dbf
    std::vector<Locality> localities;    // Punkt.dbf
    std::vector<Department> departments; // MESTO.dbf
    std::vector<Enterprise> enterprises; // FIRMA.dbf
    // DOM and KV written as numbers, N(6,0) and N(5,0), as some writers store them.
    bool numericAddresses = false;
};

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
