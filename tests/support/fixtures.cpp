// Town fixtures written with the town writer.
#include "fixtures.h"

#include "directory/query.h"
#include "directory/textcodec.h"

namespace fixtures {

// Builds a small town in memory, writes a town out as tables under a Data folder, and reads a
// view's column back as a list for comparison. The second town is derived from the first, so a row
// changed here reaches both, and the counts the shell tests expect depend on these rows.
Town smallTown()
{
    Town town;
    town.localities = {{1, QStringLiteral("Лугови")}, {2, QStringLiteral("Заречье")}};
    // Street numbers repeat between localities: 1 is Ленина in locality 1 but Речная in locality
    // 2, so a street is found only by both numbers.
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
    // Of these five rows the shell tests count three: 21345, 21346 and 23456. The 0 drops out, and
    // 24567 goes with its subscriber's missing street.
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
    // Departments go to lower case, unlike the other names; house numbers and telephones keep
    // their spelling.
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
    std::vector<std::string> left;
    for (const QString &file : leaveOut) {
        left.push_back(file.toStdString());
    }
    // Text is converted to CP1251 on its way into the tables.
    town::write((dir + QStringLiteral("/Data")).toStdString(),
                town::tables(town, [](const QString &text) { return directory::toCp1251(text); }),
                left);
}

QStringList column(directory::Query *view, const char *name)
{
    QStringList values;
    for (int row = 0; row < view->rowCount(); ++row) {
        // fieldText takes no row, so the view's current row has to move first.
        view->setCurrentRow(row);
        values.append(view->fieldText(QLatin1String(name)));
    }
    // The caller's earlier position is not restored: the view ends on its first row.
    view->first();
    return values;
}

} // namespace fixtures
