// The directory layer against a small town written by the test: Query (columns of the current
// row, walking, text changes, failures, parameters), and the data-aware grid (columns bound by
// name, current row kept with the query, default widths, marks, the read-only editor).
#include "fixtures.h"

#include "directory/dbgrid.h"
#include "directory/dbtext.h"
#include "directory/query.h"
#include "directory/views.h"

#include <QDir>
#include <QHeaderView>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <filesystem>
#include <functional>
#include <string>

using directory::DBGrid;
using directory::GridColumn;
using directory::Query;

namespace {

// Joins a view's text and one more SQL clause with a single space, so that the clause cannot run
// into the view's last word. The view is copied by its explicit length, because a string_view need
// not end in a zero byte. A clause that begins with AND only fits a view whose text ends inside
// its WHERE condition.
QString withClause(std::string_view view, const char *clause)
{
    return QString::fromUtf8(view.data(), static_cast<qsizetype>(view.size())) + QLatin1Char(' ') +
           QString::fromUtf8(clause);
}

// Every cell of the result, row by row.
QList<QStringList> cells(const engine::Result &result)
{
    QList<QStringList> rows;
    for (std::size_t r = 0; r < result.rowCount(); ++r) {
        QStringList row;
        for (std::size_t c = 0; c < result.columnCount(); ++c) {
            row.append(QString::fromLatin1(result.text(r, c)));
        }
        rows.append(row);
    }
    return rows;
}

} // namespace

class TestDirectory : public QObject {
    Q_OBJECT

private slots:
    // Qt Test knows this slot by its name and runs it once before the tests, which then follow in
    // the order declared here. If it fails, the tests are not run, so they may use database_
    // without checking it.
    void initTestCase();

    void queryReadsColumnsOfCurrentRow();
    void queryWalksRows();
    void queryTextChangeClosesAndDropsResult();
    void queryOpenFailureStaysClosed();
    void queryBindsParameters();
    void querySortedOpensTheSortTextAndKeepsWhatItShowedOnFailure();
    void querySortAfterSearchReusesTheHeldRows();
    void querySortAfterSearchReadsAChangedFileAfresh();
    void labelShowsColumnOfCurrentRow();

    void gridBindsColumnsByName();
    void gridAndQueryFollowEachOther();
    void gridDefaultWidths();
    void gridMarks();
    void gridReadOnlyEditor();
    void gridKeepsUserColumnsAcrossReopen();
    void gridTabMovesBetweenColumns();

private:
    // Declared before database_ and so destroyed after it: the folder is removed only once the
    // database over it is gone.
    QTemporaryDir dir_;
    std::unique_ptr<engine::Database> database_;
};

void TestDirectory::initTestCase()
{
    QVERIFY(dir_.isValid());
    fixtures::writeTown(dir_.path(), fixtures::smallTown());
    // The database below takes its folder from the current path, so the working directory must be
    // changed first. QVERIFY leaves the function on failure, and database_ then stays null.
    QVERIFY(QDir::setCurrent(dir_.path()));
    database_ = std::make_unique<engine::Database>(std::filesystem::current_path());
}

void TestDirectory::queryReadsColumnsOfCurrentRow()
{
    Query query(*database_);
    query.setLines(directory::kPrivateInitialLines);
    query.open();
    QVERIFY(query.isOpen());
    QCOMPARE(query.rowCount(), 3);
    QCOMPARE(query.currentRow(), 0);
    QCOMPARE(query.fieldText("NTLF"), QStringLiteral("21345")); // integer as plain digits
    QCOMPARE(query.fieldText("FAM"), QStringLiteral("Иванов"));
    QCOMPARE(query.fieldText("fam"), QStringLiteral("Иванов")); // names match in any case
    QCOMPARE(query.fieldText("NAME"), QStringLiteral("Ленина"));
    // The view has two columns called NAME, the street and the locality; the second is reached as
    // NAME_1.
    QCOMPARE(query.fieldText("NAME_1"), QStringLiteral("Лугови"));
    QCOMPARE(query.fieldText("KV"), QStringLiteral("3"));
    // An unknown column reads as an empty string and throws nothing.
    QCOMPARE(query.fieldText("NOSUCH"), QString());
}

void TestDirectory::queryWalksRows()
{
    Query query(*database_);
    query.setLines(directory::kPrivateInitialLines);
    query.open();
    // The spy is set up after open(), so it counts only the moves made below and nothing that
    // opening announces.
    QSignalSpy moved(&query, &Query::currentRowChanged);

    QVERIFY(query.bof());
    QVERIFY(!query.eof());
    query.next();
    QCOMPARE(query.fieldText("NTLF"), QStringLiteral("21346"));
    query.next();
    QCOMPARE(query.fieldText("NTLF"), QStringLiteral("23456"));
    // Standing on the last row is not yet eof; it takes one more next() to raise it.
    QVERIFY(!query.eof());
    query.next(); // past the last row: eof, and the row stays
    QVERIFY(query.eof());
    QCOMPARE(query.currentRow(), 2);
    // Three calls of next() give two signals, for 0 to 1 and 1 to 2. The third leaves the row at 2
    // and announces nothing.
    QCOMPARE(moved.count(), 2);

    query.prior();
    QCOMPARE(query.currentRow(), 1);
    // One step back from the end clears eof again.
    QVERIFY(!query.eof());
    query.first();
    QCOMPARE(query.currentRow(), 0);
    QVERIFY(query.bof());
    // At the first row prior() has nowhere to go, and the row stays 0 instead of becoming -1.
    query.prior();
    QCOMPARE(query.currentRow(), 0);
    query.last();
    QCOMPARE(query.fieldText("FAM"), QStringLiteral("Петрова"));
    query.setCurrentRow(99); // clamped into the result
    QCOMPARE(query.currentRow(), 2);
    // The signal carries the row reached: the last one announced is 2, not the 99 asked for.
    QCOMPARE(moved.last().at(0).toInt(), 2);
}

void TestDirectory::queryTextChangeClosesAndDropsResult()
{
    Query query(*database_);
    query.setLines(directory::kPrivateInitialLines);
    query.open();
    const auto held = query.result(); // a report walking the old result keeps it
    QSignalSpy closed(&query, &Query::closed);

    query.setText(directory::kPrivateView); // even a text that selects the same rows
    QCOMPARE(closed.count(), 1);
    QVERIFY(!query.isOpen());
    QCOMPARE(query.rowCount(), 0);
    // A closed query has no current row, which reads as -1, and counts as being at eof, so a loop
    // that runs until eof ends at once.
    QCOMPARE(query.currentRow(), -1);
    QVERIFY(query.eof());
    QCOMPARE(query.fieldText("FAM"), QString());
    QCOMPARE(held->rowCount(), std::size_t{3});

    QSignalSpy opened(&query, &Query::opened);
    query.open();
    QCOMPARE(opened.count(), 1);
    query.open(); // already open: nothing
    QCOMPARE(opened.count(), 1);
    query.close();
    query.close();
    // One signal came from setText() and one from the first close(); closing a closed query is
    // silent, so the count is 2 and not 3.
    QCOMPARE(closed.count(), 2);
}

void TestDirectory::queryOpenFailureStaysClosed()
{
    Query query(*database_);
    // The spy must exist before open() is tried, or a signal sent ahead of the failure would go
    // unseen.
    QSignalSpy opened(&query, &Query::opened);
    query.setText(QStringLiteral("SELECT X.NAME FROM Data\\Nowhere.dbf X"));
    QVERIFY_THROWS_EXCEPTION(engine::Error, query.open());
    QVERIFY(!query.isOpen());
    QCOMPARE(opened.count(), 0);
    QCOMPARE(query.fieldText("NAME"), QString());
}

void TestDirectory::queryBindsParameters()
{
    Query query(*database_);
    query.setText(withClause(directory::kPrivateView, "AND F.FAM=:Surname ORDER BY T.NTLF"));
    // Parameter names match in any case: the text says :Surname and the value is bound as SURNAME.
    // Binding comes after setText(), because a new text drops the values bound before it.
    query.bindText(QStringLiteral("SURNAME"), QStringLiteral("Петрова"));
    query.open();
    QCOMPARE(query.rowCount(), 1);
    QCOMPARE(query.fieldText("NTLF"), QStringLiteral("23456"));

    query.setText(withClause(directory::kPrivateView, "AND T.NTLF=:n"));
    query.bindInteger(QStringLiteral("N"), 21346);
    query.open();
    QCOMPARE(query.rowCount(), 1);
    QCOMPARE(query.fieldText("FAM"), QStringLiteral("Иванов"));

    // A new text forgets the old values: the parameter now has none and the open fails.
    query.setText(withClause(directory::kPrivateView, "AND T.NTLF=:n"));
    // The text is the one that has just opened with 21346 bound, so only the lost value can make
    // this open fail.
    QVERIFY_THROWS_EXCEPTION(engine::Error, query.open());
}

void TestDirectory::querySortedOpensTheSortTextAndKeepsWhatItShowedOnFailure()
{
    // From a search with a parameter: the sort shows the whole view in its order, the rows a
    // fresh query of the sort text gives, and forgets the parameter.
    Query query(*database_);
    query.setText(withClause(directory::kPrivateView, "AND T.NTLF=:n"));
    query.bindInteger(QStringLiteral("N"), 21346);
    query.open();
    for (const directory::SortOrder &order : directory::kSortOrders) {
        Query fresh(*database_);
        fresh.setText(withClause(directory::viewText(order.view), order.clause.data()));
        fresh.open();
        QSignalSpy closed(&query, &Query::closed);
        QSignalSpy opened(&query, &Query::opened);
        query.openSorted(directory::viewText(order.view), order.clause);
        QCOMPARE(closed.count(), 1);
        QCOMPARE(opened.count(), 1);
        QCOMPARE(query.lines(), fresh.lines());
        QCOMPARE(query.currentRow(), 0);
        QCOMPARE(cells(*query.result()), cells(*fresh.result()));
    }

    // A view that cannot be read: the error, and the query as it was, without a signal.
    query.setText(withClause(directory::kPrivateView, "AND T.NTLF=:n"));
    query.bindInteger(QStringLiteral("N"), 21346);
    query.open();
    query.last();
    const auto shown = query.result();
    const QStringList lines = query.lines();
    QSignalSpy closed(&query, &Query::closed);
    QVERIFY_THROWS_EXCEPTION(
        engine::Error,
        query.openSorted("SELECT X.NAME FROM Data\\Nowhere.dbf X", "ORDER BY X.NAME"));
    QCOMPARE(closed.count(), 0);
    QCOMPARE(query.result(), shown);
    QCOMPARE(query.lines(), lines);
    QCOMPARE(query.currentRow(), shown->rowCount() > 0 ? int(shown->rowCount()) - 1 : -1);
    query.close();
    query.open(); // the parameter is still bound
    QCOMPARE(query.fieldText("FAM"), QStringLiteral("Иванов"));
}

namespace {

// Shows the search for Петрова in place of the private persons' view.
void searchPetrova(Query &query)
{
    query.setText(withClause(directory::kPrivateView, "AND F.FAM=:Surname ORDER BY T.NTLF"));
    query.bindText(QStringLiteral("SURNAME"), QStringLiteral("Петрова"));
    query.open();
}

// Sorts the private persons' view; how many joins the sort made.
std::uint64_t joinsOfSort(engine::Database &database, Query &query, std::string_view order)
{
    const std::uint64_t before = database.joinsMade();
    query.openSorted(directory::kPrivateView, order);
    return database.joinsMade() - before;
}

} // namespace

void TestDirectory::querySortAfterSearchReusesTheHeldRows()
{
    // The view opened as the window opens it, then held, sorted or neither, then a search shown
    // in its place: the sort that brings the view back joins the tables again only when
    // nothing held the view's rows.
    struct Case {
        const char *name;
        std::function<void(Query &)> before;
        std::uint64_t joins;
    };
    const Case cases[] = {
        {"held", [](Query &q) { q.holdRows(directory::kPrivateView); }, 0},
        {"sorted", [](Query &q) { q.openSorted(directory::kPrivateView, "ORDER BY F.FAM"); }, 0},
        {"nothing held", [](Query &) {}, 1},
    };
    for (const Case &c : cases) {
        engine::Database database(std::filesystem::current_path());
        Query query(database);
        query.setLines(directory::kPrivateInitialLines);
        query.open();
        c.before(query);
        searchPetrova(query);
        QCOMPARE(query.rowCount(), 1);

        QVERIFY2(joinsOfSort(database, query, "ORDER BY T.NTLF") == c.joins, c.name);
        QCOMPARE(fixtures::column(&query, "NTLF"), (QStringList{"21345", "21346", "23456"}));

        // Searched and sorted again: the sort held the rows it showed.
        searchPetrova(query);
        QVERIFY2(joinsOfSort(database, query, "ORDER BY F.FAM") == 0, c.name);
        QCOMPARE(fixtures::column(&query, "FAM"), (QStringList{"Иванов", "Иванов", "Петрова"}));
    }
}

void TestDirectory::querySortAfterSearchReadsAChangedFileAfresh()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    fixtures::Town town = fixtures::smallTown();
    fixtures::writeTown(dir.path(), town);
    engine::Database database(dir.path().toStdString());
    Query query(database);
    query.setLines(directory::kPrivateInitialLines);
    query.open();
    query.holdRows(directory::kPrivateView);
    const auto view = query.result();
    searchPetrova(query);
    QVERIFY(database.keepsTablesOf(*view));

    // A phone added while the search is shown: the sort reads the file afresh and joins its
    // rows; the rows held over the old table serve no more.
    town.phones.push_back({10, QStringLiteral("21340")});
    fixtures::writeTown(dir.path(), town);
    QCOMPARE(joinsOfSort(database, query, "ORDER BY T.NTLF"), std::uint64_t{1});
    QCOMPARE(fixtures::column(&query, "NTLF"), (QStringList{"21340", "21345", "21346", "23456"}));
    QVERIFY(!database.keepsTablesOf(*view));
    QVERIFY(database.keepsTablesOf(*query.result()));

    // Changed before the search, read afresh by it: the next sort joins the new tables once,
    // and then holds those rows for the sort after the next search.
    town.phones.push_back({11, QStringLiteral("23450")});
    fixtures::writeTown(dir.path(), town);
    searchPetrova(query);
    QCOMPARE(fixtures::column(&query, "NTLF"), (QStringList{"23450", "23456"}));
    QCOMPARE(joinsOfSort(database, query, "ORDER BY T.NTLF"), std::uint64_t{1});
    QCOMPARE(query.rowCount(), 5);
    searchPetrova(query);
    QCOMPARE(joinsOfSort(database, query, "ORDER BY F.FAM"), std::uint64_t{0});
    QCOMPARE(query.rowCount(), 5);
}

void TestDirectory::labelShowsColumnOfCurrentRow()
{
    Query query(*database_);
    directory::DBText label;
    // The label is tied to its query before that has a text. From here on it is never set again
    // and has to follow the query's opening and closing by itself.
    label.setField(&query, QStringLiteral("COUNT OF NTLF"));
    QCOMPARE(label.text(), QString());
    query.setLines(directory::kCountInitialLines);
    query.open();
    QCOMPARE(label.text(), QStringLiteral("3"));
    query.setText(directory::kEnterpriseCount);
    QCOMPARE(label.text(), QString()); // closed
    query.open();
    // The field is still COUNT OF NTLF, so the enterprise count must give its column the same name
    // as the private one. The new figure is 2, where the old was 3.
    QCOMPARE(label.text(), QStringLiteral("2"));
}

void TestDirectory::gridBindsColumnsByName()
{
    Query query(*database_);
    DBGrid grid;
    grid.setColumns({{QStringLiteral("NAME_1"), QStringLiteral("ПУНКТ"), 50},
                     {QStringLiteral("FAM"), QStringLiteral("ФАМИЛИЯ"), 60},
                     {QStringLiteral("NOSUCH"), QStringLiteral("НЕТ"), 40}});
    grid.setQuery(&query);
    QAbstractItemModel *model = grid.model();
    QCOMPARE(model->columnCount(), 3);
    // The columns come from setColumns() and not from the result, so the model has all three
    // before the query has even a text.
    QCOMPARE(model->rowCount(), 0); // closed: no rows, titles all the same
    QCOMPARE(model->headerData(1, Qt::Horizontal).toString(), QStringLiteral("ФАМИЛИЯ"));

    query.setLines(directory::kPrivateInitialLines);
    query.open();
    QCOMPARE(model->rowCount(), 3);
    QCOMPARE(model->index(0, 0).data().toString(), QStringLiteral("Лугови"));
    QCOMPARE(model->index(0, 1).data().toString(), QStringLiteral("Иванов"));
    QCOMPARE(model->index(0, 2).data().toString(), QString()); // missing column: empty
    QCOMPARE(model->index(2, 0).data().toString(), QStringLiteral("Заречье"));

    // Another text with the columns in another order: the grid follows the names.
    query.setText(QStringLiteral("SELECT P.NAME, F.FAM FROM Data\\Lico.dbf F, Data\\Punkt.dbf P "
                                 "WHERE P.PUNKT=F.PUNKT ORDER BY F.FAM"));
    query.open();
    QCOMPARE(model->rowCount(), 3);
    QCOMPARE(model->index(0, 0).data().toString(), QString()); // now there is no NAME_1
    QCOMPARE(model->index(0, 1).data().toString(), QStringLiteral("Иванов"));
    // This text lists persons, not telephones: Сидоров is in the table of persons but in none of
    // the three rows of the private view, whose last is Петрова.
    QCOMPARE(model->index(2, 1).data().toString(), QStringLiteral("Сидоров"));
}

void TestDirectory::gridAndQueryFollowEachOther()
{
    Query query(*database_);
    query.setLines(directory::kPrivateInitialLines);
    DBGrid grid;
    grid.setColumns({{QStringLiteral("NTLF"), QStringLiteral("№"), 0},
                     {QStringLiteral("FAM"), QStringLiteral("ФАМИЛИЯ"), 0}});
    grid.setQuery(&query);
    grid.resize(300, 200);
    grid.show();
    // The keys sent below need a window that is really on the screen, so the test waits for it.
    QVERIFY(QTest::qWaitForWindowExposed(&grid));

    query.open();
    // Opening the query is enough to give the grid a current cell; nothing has been clicked or
    // selected.
    QCOMPARE(grid.currentIndex().row(), 0);

    query.setCurrentRow(2);
    QCOMPARE(grid.currentIndex().row(), 2);
    query.prior();
    QCOMPARE(grid.currentIndex().row(), 1);

    // Now the other direction: the grid is moved and the query must follow, so that fieldText()
    // reads the row the user sees.
    grid.setCurrentIndex(grid.model()->index(2, 1));
    QCOMPARE(query.currentRow(), 2);
    QCOMPARE(query.fieldText("NTLF"), QStringLiteral("23456"));
    QTest::keyClick(&grid, Qt::Key_Up);
    QCOMPARE(query.currentRow(), 1);
    // Up goes from row 2 to row 1 and stays in column 1.
    QCOMPARE(grid.currentIndex().column(), 1);

    // A reopened query starts from its first row, and so does the grid, in the same column.
    query.setLines(directory::kPrivateInitialLines);
    query.open();
    QCOMPARE(query.currentRow(), 0);
    QCOMPARE(grid.currentIndex().row(), 0);
    QCOMPARE(grid.currentIndex().column(), 1);
}

void TestDirectory::gridDefaultWidths()
{
    Query query(*database_);
    query.setLines(directory::kPrivateInitialLines);
    query.open();
    DBGrid grid;
    // Here the query is attached, already open, before the columns are set, the reverse of the
    // other grid tests. A width of 0 asks for the default one.
    grid.setQuery(&query);
    grid.setColumns({{QStringLiteral("NTLF"), QStringLiteral("№ ТЕЛЕФОНА ОЧЕНЬ ДЛИННЫЙ"), 0},
                     {QStringLiteral("NAME"), QStringLiteral("У"), 0},
                     {QStringLiteral("FAM"), QStringLiteral("ФАМИЛИЯ"), 106}});
    const QHeaderView *titles = grid.horizontalHeader();
    const QFontMetrics cells(grid.font());
    const QFontMetrics heads(titles->font());
    // A long title wins over the field's 7 characters; the 30 characters of a street name win
    // over a short title; a given width is kept as it is.
    QVERIFY(titles->sectionSize(0) >=
            heads.horizontalAdvance(QStringLiteral("№ ТЕЛЕФОНА ОЧЕНЬ ДЛИННЫЙ")));
    QVERIFY(titles->sectionSize(1) >= 30 * cells.horizontalAdvance(QLatin1Char('0')));
    // The upper bound catches a default that is far too wide; between 30 and 40 digits there is
    // room for the cell's margins.
    QVERIFY(titles->sectionSize(1) < 40 * cells.horizontalAdvance(QLatin1Char('0')));
    QCOMPARE(titles->sectionSize(2), 106);
}

void TestDirectory::gridMarks()
{
    Query query(*database_);
    query.setLines(directory::kPrivateInitialLines);
    query.open();
    DBGrid grid;
    grid.setColumns({{QStringLiteral("NTLF"), QStringLiteral("№"), 80},
                     {QStringLiteral("FAM"), QStringLiteral("ФАМИЛИЯ"), 80}});
    grid.setQuery(&query);
    grid.setOptions(DBGrid::MultiSelect);
    grid.resize(300, 200);
    grid.show();
    QVERIFY(QTest::qWaitForWindowExposed(&grid));

    // Clicks the middle of the cell in column 1 of the given row. The click goes to the viewport,
    // because that is the widget of an item view that receives the mouse and the one visualRect()
    // measures in.
    const auto click = [&grid](int row, Qt::KeyboardModifiers modifiers = {}) {
        const QRect cell = grid.visualRect(grid.model()->index(row, 1));
        QTest::mouseClick(grid.viewport(), Qt::LeftButton, modifiers, cell.center());
    };
    click(0);
    QCOMPARE(grid.markedRows(), QList<int>({0}));
    click(2); // a plain click marks the clicked row alone
    QCOMPARE(grid.markedRows(), QList<int>({2}));
    QCOMPARE(query.currentRow(), 2);
    click(0, Qt::ControlModifier); // Ctrl+click adds one row
    // Row 0 was added after row 2, yet the list reads 0, 2: it is in row order, not in the order
    // of the clicks.
    QCOMPARE(grid.markedRows(), QList<int>({0, 2}));
    click(2, Qt::ControlModifier); // ... and removes one
    QCOMPARE(grid.markedRows(), QList<int>({0}));
    QTest::keyClick(grid.viewport(), Qt::Key_Down); // moving leaves the marks alone
    QCOMPARE(grid.markedRows(), QList<int>({0}));

    // Without the option a click marks nothing.
    grid.setOptions({});
    click(1);
    // The mark left on row 0 is gone as well, not merely left without company.
    QCOMPARE(grid.markedRows(), QList<int>());
}

void TestDirectory::gridReadOnlyEditor()
{
    Query query(*database_);
    query.setLines(directory::kEnterpriseInitialLines);
    query.open();
    DBGrid grid;
    grid.setColumns({{QStringLiteral("NAME"), QStringLiteral("ОТДЕЛ"), 120}});
    grid.setQuery(&query);
    grid.resize(300, 200);
    grid.show();
    QVERIFY(QTest::qWaitForWindowExposed(&grid));
    const QModelIndex cell = grid.model()->index(0, 0);

    grid.setCurrentIndex(cell);
    QTest::keyClick(grid.viewport(), Qt::Key_F2);
    QVERIFY(grid.findChild<QLineEdit *>() == nullptr); // no editor without the option

    grid.setOptions(DBGrid::ReadOnlyEditor);
    grid.setCurrentIndex(cell);
    QTest::keyClick(grid.viewport(), Qt::Key_F2);
    auto *editor = grid.findChild<QLineEdit *>();
    QVERIFY(editor != nullptr);
    QVERIFY(editor->isReadOnly());
    QCOMPARE(editor->text(), QStringLiteral("Приёмная"));
    // Typing into the read-only editor and closing it with Return must leave the cell as it was.
    QTest::keyClicks(editor, QStringLiteral("xyz"));
    QTest::keyClick(editor, Qt::Key_Return);
    QCOMPARE(cell.data().toString(), QStringLiteral("Приёмная"));
    // The model itself refuses the write too, so the data does not depend on the editor being
    // read-only.
    QVERIFY(!grid.model()->setData(cell, QStringLiteral("другое"), Qt::EditRole));
}

void TestDirectory::gridKeepsUserColumnsAcrossReopen()
{
    Query query(*database_);
    query.setLines(directory::kEnterpriseInitialLines);
    query.open();
    DBGrid grid;
    grid.setColumns({{QStringLiteral("NTLF"), QStringLiteral("№ ТЕЛ."), 43},
                     {QStringLiteral("NAME"), QStringLiteral("ОТДЕЛ"), 100},
                     {QStringLiteral("NAME_1"), QStringLiteral("ПРЕДПРИЯТИЕ"), 100}});
    grid.setOptions(DBGrid::ColumnSizing);
    grid.setQuery(&query);
    QHeaderView *titles = grid.horizontalHeader();
    QVERIFY(titles->sectionsMovable());
    QCOMPARE(titles->sectionResizeMode(0), QHeaderView::Interactive);

    // moveSection() takes places on the screen, resizeSection() the column's own number. The order
    // becomes NAME, NAME_1, NTLF, and the width of 77 goes to column 1, NAME, wherever it stands.
    titles->moveSection(0, 2); // as the user's drag does
    titles->resizeSection(1, 77);
    query.setText(withClause(directory::kEnterpriseView, "ORDER BY M.NAME"));
    query.open();
    // The third place still holds column 0, NTLF: the reopened query has not put the columns back
    // in their first order.
    QCOMPARE(titles->logicalIndex(2), 0);
    QCOMPARE(titles->sectionSize(1), 77);
    QCOMPARE(titles->sectionSize(0), 43);
    // Shows that the new text was really read: sorted by department, Начальник comes first, where
    // the initial text puts Приёмная.
    QCOMPARE(query.fieldText("NAME"), QStringLiteral("Начальник"));
}

void TestDirectory::gridTabMovesBetweenColumns()
{
    Query query(*database_);
    query.setLines(directory::kPrivateInitialLines);
    query.open();
    DBGrid grid;
    grid.setColumns({{QStringLiteral("NTLF"), QStringLiteral("№"), 60},
                     {QStringLiteral("FAM"), QStringLiteral("Ф"), 60},
                     {QStringLiteral("IMIA"), QStringLiteral("И"), 60}});
    grid.setQuery(&query);
    grid.resize(300, 200);
    grid.show();
    QVERIFY(QTest::qWaitForWindowExposed(&grid));
    grid.setFocus();
    QCOMPARE(grid.currentIndex(), grid.model()->index(0, 0));
    QTest::keyClick(&grid, Qt::Key_Tab);
    QCOMPARE(grid.currentIndex(), grid.model()->index(0, 1));
    QTest::keyClick(&grid, Qt::Key_Tab);
    QTest::keyClick(&grid, Qt::Key_Tab); // past the last column: the next row's first
    // Three Tabs in all: from (0, 0) to (0, 1), (0, 2) and then (1, 0), and the query's row goes
    // along.
    QCOMPARE(grid.currentIndex(), grid.model()->index(1, 0));
    QCOMPARE(query.currentRow(), 1);
    // Shift+Tab crosses the row's edge in the other direction, from (1, 0) back to the last column
    // of row 0.
    QTest::keyClick(&grid, Qt::Key_Backtab, Qt::ShiftModifier);
    QCOMPARE(grid.currentIndex(), grid.model()->index(0, 2));
    QVERIFY(grid.hasFocus()); // Tab stays inside the grid
}

// Supplies main() with the application object that the widgets need. The moc output is included
// after it because the Q_OBJECT class is declared in this source file and not in a header.
QTEST_MAIN(TestDirectory)
#include "tst_directory.moc"
