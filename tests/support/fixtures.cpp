// Town fixtures written with the dBASE writer.
#include "fixtures.h"

#include "dbf_writer.h"
#include "directory/query.h"
#include "directory/textcodec.h"

#include <QDir>

namespace fixtures {

namespace {

std::string bytes(const QString &text)
{
    return directory::toCp1251(text);
}

std::string number(int value)
{
    return std::to_string(value);
}

void put(const QString &dir, const QStringList &leaveOut, const char *file,
         const dbfwriter::Table &table)
{
    if (leaveOut.contains(QString::fromLatin1(file))) {
        return;
    }
    dbfwriter::write((dir + QStringLiteral("/Data/") + QString::fromLatin1(file)).toStdString(),
                     table);
}

} // namespace

Town smallTown()
{
    Town town;
    town.localities = {{1, QStringLiteral("Лугови")}, {2, QStringLiteral("Заречье")}};
    town.streets = {{1, 1, QStringLiteral("Ленина")},
                    {1, 2, QStringLiteral("Садовая")},
                    {2, 1, QStringLiteral("Речная")}};
    town.persons = {
        {10, QStringLiteral("Иванов"), QStringLiteral("Иван"), QStringLiteral("Иванович"), 1, 1,
         QStringLiteral("12"), QStringLiteral("3")},
        {11, QStringLiteral("Петрова"), QStringLiteral("Анна"), QStringLiteral("Сергеевна"), 2, 1,
         QStringLiteral("5а"), QString()},
        {12, QStringLiteral("Сидоров"), QStringLiteral("Пётр"), QStringLiteral("Ильич"), 1, 9,
         QStringLiteral("1"), QString()}, // street 9 does not exist
    };
    town.phones = {{10, QStringLiteral("21345")},
                   {10, QStringLiteral("21346")},
                   {11, QStringLiteral("0")}, // 0: no telephone
                   {11, QStringLiteral("23456")},
                   {12, QStringLiteral("24567")}};
    town.enterprises = {{100, QStringLiteral("Хлебозавод"), 1, 2, QStringLiteral("7")},
                        {101, QStringLiteral("Почта"), 2, 1, QStringLiteral("1")}};
    town.departments = {{100, QStringLiteral("20001"), QStringLiteral("Приёмная")},
                        {101, QStringLiteral("20101"), QStringLiteral("Начальник")}};
    return town;
}

Town storedTown()
{
    Town town = smallTown();
    for (Person &p : town.persons) {
        p.surname = p.surname.toUpper();
        p.name = p.name.toUpper();
        p.patronymic = p.patronymic.toUpper();
    }
    for (Street &s : town.streets) {
        s.name = s.name.toUpper();
    }
    for (Locality &l : town.localities) {
        l.name = l.name.toUpper();
    }
    for (Department &d : town.departments) {
        d.name = d.name.toLower();
    }
    for (Enterprise &e : town.enterprises) {
        e.name = e.name.toUpper();
    }
    return town;
}

void writeTown(const QString &dir, const Town &town, const QStringList &leaveOut)
{
    QDir(dir).mkpath(QStringLiteral("Data"));
    using dbfwriter::Field;
    using dbfwriter::Table;

    Table lico;
    lico.fields = {{"LSCHET", 'N', 8}, {"FAM", 'C', 20},  {"IMIA", 'C', 15}, {"OTCH", 'C', 20},
                   {"PUNKT", 'N', 4},  {"ULICA", 'N', 4}, {"DOM", 'C', 6},   {"KV", 'C', 5}};
    const char address = town.numericAddresses ? 'N' : 'C';
    lico.fields[6].type = address;
    lico.fields[7].type = address;
    for (const Person &p : town.persons) {
        lico.records.push_back({number(p.account), bytes(p.surname), bytes(p.name),
                                bytes(p.patronymic), number(p.locality), number(p.street),
                                bytes(p.house), bytes(p.flat)});
    }
    put(dir, leaveOut, "Lico.dbf", lico);

    Table pay;
    pay.fields = {{"LSCHET", 'N', 8}, {"NTLF", 'N', 7}};
    for (const Phone &p : town.phones) {
        pay.records.push_back({number(p.account), bytes(p.number)});
    }
    put(dir, leaveOut, "PayTLF.dbf", pay);

    Table ulica;
    ulica.fields = {{"PUNKT", 'N', 4}, {"ULICA", 'N', 4}, {"NAME", 'C', 30}};
    for (const Street &s : town.streets) {
        ulica.records.push_back({number(s.locality), number(s.street), bytes(s.name)});
    }
    put(dir, leaveOut, "ULICA.dbf", ulica);

    Table punkt;
    punkt.fields = {{"PUNKT", 'N', 4}, {"NAME", 'C', 25}};
    for (const Locality &l : town.localities) {
        punkt.records.push_back({number(l.locality), bytes(l.name)});
    }
    put(dir, leaveOut, "Punkt.dbf", punkt);

    Table mesto;
    mesto.fields = {{"LSCHET", 'N', 8}, {"NTLF", 'N', 7}, {"NAME", 'C', 40}};
    for (const Department &d : town.departments) {
        mesto.records.push_back({number(d.account), bytes(d.number), bytes(d.name)});
    }
    put(dir, leaveOut, "MESTO.dbf", mesto);

    Table firma;
    firma.fields = {{"LSCHET", 'N', 8},
                    {"NAME", 'C', 40},
                    {"PUNKT", 'N', 4},
                    {"ULICA", 'N', 4},
                    {"DOM", 'C', 6}};
    firma.fields[4].type = address;
    for (const Enterprise &e : town.enterprises) {
        firma.records.push_back({number(e.account), bytes(e.name), number(e.locality),
                                 number(e.street), bytes(e.house)});
    }
    put(dir, leaveOut, "FIRMA.dbf", firma);
}

QStringList column(directory::Query *view, const char *name)
{
    QStringList values;
    for (int row = 0; row < view->rowCount(); ++row) {
        view->setCurrentRow(row);
        values.append(view->fieldText(QLatin1String(name)));
    }
    view->first();
    return values;
}

} // namespace fixtures
