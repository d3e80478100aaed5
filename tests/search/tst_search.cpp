// The search dialog and its queries: the phone rules, the letter cases of Windows-1251 against
// glibc's own code-page table, the look of each search mode, the conditions of each mode's
// queries, the typed values or the refusal that the fields' texts give, and searches on a small
// town: results, texts that must match nothing, the phone error box and the failures that leave
// a view closed.
#include "controls.h"
#include "errorboxes.h"
#include "fixtures.h"

#include "directory/query.h"
#include "directory/views.h"
#include "search/Unit4.h"
#include "search/clickedit.h"
#include "search/criteria.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include <iconv.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <variant>

using search::Condition;
using search::SearchMode;

namespace {

// Windows-1251 byte to Unicode by glibc's table; nullopt for the unassigned byte.
std::optional<char32_t> glibcDecode(unsigned char byte)
{
    // The target names its byte order: plain "UTF-32" would make glibc write a byte order mark
    // first, and out has room for just one four-byte code unit. Byte 0xC0, the letter А, comes
    // back as 10 04 00 00.
    iconv_t cd = iconv_open("UTF-32LE", "CP1251");
    char in[1] = {static_cast<char>(byte)};
    char out[4] = {};
    char *inp = in;
    char *outp = out;
    std::size_t inLeft = 1;
    std::size_t outLeft = 4;
    const std::size_t done = iconv(cd, &inp, &inLeft, &outp, &outLeft);
    iconv_close(cd);
    // iconv returns (size_t)-1 when the page gives the byte no character. The descriptor is closed
    // before this test, so both return paths leave nothing open.
    if (done == static_cast<std::size_t>(-1)) {
        return std::nullopt;
    }
    // Each byte goes through unsigned char, since a plain signed char of 0xA0 would widen to
    // 0xFFFFFFA0 and spoil the bits above it. With 10 04 00 00 the sum is 0x10 | 0x04 << 8 =
    // 0x0410. The fourth byte is left out because Unicode ends at U+10FFFF, which fits in three.
    return static_cast<char32_t>(static_cast<unsigned char>(out[0]) |
                                 static_cast<unsigned char>(out[1]) << 8 |
                                 static_cast<unsigned char>(out[2]) << 16);
}

// The reverse lookup decodes all 256 bytes until one gives u. An unassigned byte yields nullopt,
// which compares unequal to any character, so it can't count as a match.
bool glibcEncodes(char32_t u)
{
    for (int b = 0; b < 256; ++b) {
        if (glibcDecode(static_cast<unsigned char>(b)) == u) {
            return true;
        }
    }
    return false;
}

QString str(const char *utf8)
{
    return QString::fromUtf8(utf8);
}

// A view's query as "PARAMETER=value" per condition, text in quotes and integers bare;
// {"refused by EditN: message"} when refused; {"-"} when the mode does not search the view.
QStringList described(const std::optional<search::SearchQuery> &query)
{
    if (!query) {
        return {QStringLiteral("-")};
    }
    // A refusal is looked for before conditions() is dereferenced. The field number is put in
    // first and the message last, so a percent sign in the message can't be taken for a place
    // marker.
    if (const search::Refusal *refusal = query->refusal()) {
        return {QStringLiteral("refused by Edit%1: %2").arg(refusal->field).arg(refusal->message)};
    }
    QStringList values;
    // A query with no conditions gives an empty list, which stays distinct from the "-" of a view
    // that is not searched.
    for (const Condition &c : *query->conditions()) {
        // The quotes show how a value is bound: a house read as an integer appears as HOUSE=7, the
        // same field bound as text as HOUSE="007".
        values.append(c.parameter + QLatin1Char('=') +
                      (c.value.integer ? QString::number(*c.value.integer)
                                       : QLatin1Char('"') + c.value.text + QLatin1Char('"')));
    }
    return values;
}

// The database, both views and a dialog over them, as one test needs them. The order of the
// members matters: they are built from top to bottom and destroyed from bottom to top, so the
// dialog, which was given pointers to the queries and a callback into this object, goes first and
// the database last.
struct Views {
    // The database is opened on the working directory, so a Views may be made only after init()
    // has moved into the temporary town.
    engine::Database database{std::filesystem::current_path()};
    directory::Query persons{database};
    directory::Query enterprises{database};
    QList<int> pagesShown;
    std::unique_ptr<TForm4> form;

    Views()
    {
        // Both views are opened with their start queries before the dialog exists. Tests read
        // these start rows and lines first and use them to tell whether a search left a view
        // alone.
        persons.setLines(directory::kPrivateInitialLines);
        persons.open();
        enterprises.setLines(directory::kEnterpriseInitialLines);
        enterprises.open();
        // In place of switching pages, the callback notes each page number the dialog asks for. A
        // test can thus check the page shown, or that none was.
        form = std::make_unique<TForm4>(&persons, &enterprises,
                                        [this](int page) { pagesShown.append(page); });
    }

    // Collects one field of all rows in the view's own order by moving its current row, then puts
    // the view back on the first row. An empty result gives an empty list.
    QStringList column(directory::Query &view, const char *name)
    {
        QStringList values;
        for (int row = 0; row < view.rowCount(); ++row) {
            view.setCurrentRow(row);
            values.append(view.fieldText(QLatin1String(name)));
        }
        view.first();
        return values;
    }
};

// Sets both check boxes as a user would leave them.
void choose(TForm4 &form, bool persons, bool enterprises)
{
    // The boxes are set one after the other, CheckBox1 first, so the dialog may pass through a
    // mode in between: from its start in mode 1, choose(form, false, true) goes through mode 0 to
    // mode 2. A box that already has the wanted state emits no change.
    findControl<QCheckBox>(form, "CheckBox1")->setChecked(persons);
    findControl<QCheckBox>(form, "CheckBox2")->setChecked(enterprises);
}

// The small town as the directory stores it, with one more department and one more subscriber
// whose surname holds a "?".
fixtures::Town searchTown()
{
    fixtures::Town town = fixtures::storedTown();
    // The new department goes in second place, so storedTown() must have at least one. It shares
    // enterprise number 100 and gives the enterprise searches a second phone, 20002, to tell apart
    // by department.
    town.departments.insert(town.departments.begin() + 1,
                            {100, QStringLiteral("20002"), QStringLiteral("бухгалтерия")});
    // The "?" lets the searches check that this character has no special meaning and that nothing
    // unencodable is turned into it. House 7 is also the number the enterprises answer to, so one
    // mixed search can find rows in both views.
    town.persons.push_back({13, QStringLiteral("КУЗНЕЦОВ?"), QStringLiteral("ОЛЕГ"),
                            QStringLiteral("ИЛЬИЧ"), 1, 2, QStringLiteral("7"), QString()});
    // The number 13 ties the phone to the subscriber above; 25000 is the result that shows this
    // row was found.
    town.phones.push_back({13, QStringLiteral("25000")});
    return town;
}

} // namespace

// Qt Test runs each private slot as a test, with a slot of the same name ending in _data supplying
// its rows. init() and cleanup() run around each data row too, so every row starts on freshly
// written files and no search result carries over.
class TestSearch : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void phoneRules_data();
    void phoneRules();
    void caseConversionOverTheCodePage();
    void criterionValue();

    void initialLook();
    void modeLook_data();
    void modeLook();
    void mixedHintStaysInModeOne();
    void clickAndTabSelectWholeText();
    void accessibleNamesAndKeyboardOrder();

    void queryConditions_data();
    void queryConditions();
    void criteriaCopiedByMode_data();
    void criteriaCopiedByMode();
    void searchReadFromFields_data();
    void searchReadFromFields();

    void searchResults_data();
    void searchResults();
    void quoteAndSqlWordsMatchNothing();
    void invalidPhoneShowsMessageAndTouchesNothing();
    void enterStartsNothingInModeZero();
    void mixedHouseNotIntegerFailsPrivateQueryOnly();
    void housesAndFlatsStoredEitherWay_data();
    void housesAndFlatsStoredEitherWay();
    void rejectedQueryLeavesViewClosedAndDialogOpen();

private:
    // Held by pointer so that init() can make a new directory for each run and cleanup() can
    // delete it, files included, at a chosen moment.
    std::unique_ptr<QTemporaryDir> dir_;
    // The working directory to go back to, which is state of the whole process and not of one
    // test.
    QString home_;
};

void TestSearch::init()
{
    // The current directory is read before it is changed. The town is then written first and
    // entered last, so a Views made by the test finds complete files.
    home_ = QDir::currentPath();
    dir_ = std::make_unique<QTemporaryDir>();
    // A failed check here makes Qt Test skip the test function, so no test runs on a directory
    // that could not be made.
    QVERIFY(dir_->isValid());
    fixtures::writeTown(dir_->path(), searchTown());
    QDir::setCurrent(dir_->path());
}

void TestSearch::cleanup()
{
    // Leaving the directory has to come before deleting it. Otherwise the process would stand in a
    // directory that is gone, and the next init() would take its home_ from there.
    QDir::setCurrent(home_);
    dir_.reset();
}

void TestSearch::phoneRules_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("valid");
    // In rows marked invalid the value is a filler 0 that phoneRules() does not compare.
    QTest::addColumn<int>("value");
    QTest::newRow("digits") << "21345" << true << 21345;
    QTest::newRow("leading blanks skipped") << "   21345" << true << 21345;
    QTest::newRow("plus sign") << "+21345" << true << 21345;
    QTest::newRow("minus sign") << "-5" << true << -5;
    QTest::newRow("largest") << "2147483647" << true << 2147483647;
    // Written as a subtraction because 2147483648 does not fit an int, so the literal -2147483648
    // would have a wider type. The rows around it test both ends of the 32-bit range and the first
    // number past each.
    QTest::newRow("smallest") << "-2147483648" << true << int(-2147483647 - 1);
    QTest::newRow("above the range") << "2147483648" << false << 0;
    QTest::newRow("below the range") << "-2147483649" << false << 0;
    QTest::newRow("many digits") << "99999999999999999999" << false << 0;
    // Blanks are skipped at the front only. The same blank after or inside the digits makes the
    // text no number, and so does a tab in front.
    QTest::newRow("trailing blank") << "21345 " << false << 0;
    QTest::newRow("embedded blank") << "21 345" << false << 0;
    QTest::newRow("hyphen") << "2-13-45" << false << 0;
    QTest::newRow("two blanks") << "  " << false << 0;
    QTest::newRow("sign alone") << "-" << false << 0;
    QTest::newRow("tab is not a blank") << "\t5" << false << 0;
    QTest::newRow("letter") << "12a" << false << 0;
    // These are digits by Unicode, and QChar::isDigit() accepts them, so a rule built on that call
    // would let them through. The phone rule takes ASCII digits alone.
    QTest::newRow("non-ASCII digits") << str("١٢٣") << false << 0;
    // Four prefixes mean hexadecimal: $, 0x, 0X and x or X alone, with digits in either letter
    // case. 7B is 7 * 16 + 11 = 123.
    QTest::newRow("$ prefix") << "$7B" << true << 123;
    QTest::newRow("0x prefix") << "0x7b" << true << 123;
    QTest::newRow("0X prefix") << "0X7B" << true << 123;
    QTest::newRow("x prefix") << "x7B" << true << 123;
    QTest::newRow("X prefix after blanks") << "  X7b" << true << 123;
    // Hexadecimal digits fill the 32 bits directly, so values from $80000000 up come out negative:
    // $FFFFFFFF is -1, while decimal 4294967295 would be out of range. A ninth significant digit,
    // as in $100000000, no longer fits.
    QTest::newRow("hex two's complement") << "$FFFFFFFF" << true << -1;
    QTest::newRow("hex lowest negative") << "0x80000000" << true << int(-2147483647 - 1);
    QTest::newRow("hex above 32 bits") << "$100000000" << false << 0;
    QTest::newRow("prefix alone") << "0x" << false << 0;
    // A sign belongs to decimal numbers; in front of a prefix it makes the text invalid.
    QTest::newRow("sign before prefix") << "-$10" << false << 0;
    QTest::newRow("hex digit out of range") << "$1G" << false << 0;
    QTest::newRow("zero") << "0" << true << 0;
}

void TestSearch::phoneRules()
{
    QFETCH(QString, text);
    QFETCH(bool, valid);
    QFETCH(int, value);
    const auto number = search::phoneNumber(text);
    QCOMPARE(number.has_value(), valid);
    // An empty optional must not be dereferenced, so the number is compared just for the valid
    // rows.
    if (valid) {
        QCOMPARE(*number, value);
    }
}

// The expected case is worked out from two outside sources, Qt's Unicode tables and glibc's page,
// so the converters are not checked against a table of their own. The whole texts at the end add
// ß, which the page lacks and which QString::toUpper() would turn into SS; here it must stay as it
// is.
void TestSearch::caseConversionOverTheCodePage()
{
    // Expected: Unicode's case of a Latin or Cyrillic letter when glibc's table of the page
    // holds it, every other character unchanged.
    int letters = 0;
    for (int b = 0; b < 256; ++b) {
        const auto u = glibcDecode(static_cast<unsigned char>(b));
        if (!u) {
            continue;
        }
        // The characters of this page lie in the first 65536 code points, so one QChar holds each
        // of them without a surrogate pair.
        const QChar c(static_cast<char16_t>(*u));
        // The script test keeps out the micro sign of byte 0xB5: Unicode calls it a lower-case
        // letter, but of no particular script, and its capital is Greek.
        const bool letter = c.isLetter() && (c.script() == QChar::Script_Latin ||
                                             c.script() == QChar::Script_Cyrillic);
        QChar upper = c;
        QChar lower = c;
        // A letter changes case only if the page can also store the result; otherwise the expected
        // text is the letter itself.
        if (letter && glibcEncodes(c.toUpper().unicode())) {
            upper = c.toUpper();
        }
        if (letter && glibcEncodes(c.toLower().unicode())) {
            lower = c.toLower();
        }
        // Adds 1 for a character that has two cases on this page. А and а are separate bytes and
        // each count, hence the factor 2 in the total: 2 * (26 + 33 + 14) = 146. The total would
        // expose a letter test that let too few characters through.
        letters += upper != lower;
        QVERIFY2(search::upperCase(QString(c)) == QString(upper),
                 qPrintable(QStringLiteral("upper case of byte %1").arg(b, 2, 16)));
        QVERIFY2(search::lowerCase(QString(c)) == QString(lower),
                 qPrintable(QStringLiteral("lower case of byte %1").arg(b, 2, 16)));
    }
    QCOMPARE(letters, 2 * (26 + 33 + 14)); // Latin, Russian, the other Cyrillic letters
    // Whole texts: nothing trimmed, characters the page lacks kept.
    QCOMPARE(search::upperCase(str(" ёлкин ß ")), str(" ЁЛКИН ß "));
    QCOMPARE(search::lowerCase(str("ЎЗЕЛ Ґ Є Ї І Ћ")), str("ўзел ґ є ї і ћ"));
}

void TestSearch::criterionValue()
{
    QCOMPARE(search::CriterionValue(QStringLiteral("*")), QString());
    QCOMPARE(search::CriterionValue(QStringLiteral(" ")), QString());
    QCOMPARE(search::CriterionValue(QString()), QString());
    // Just the exact texts "*", one blank and the empty text mean that nothing is asked for.
    // Anything longer is a real value and is kept whole, blanks included, so two blanks in a phone
    // field are later refused as no number.
    for (const char *given : {"**", "  ", " *", "* ", "?", "x"}) {
        QCOMPARE(search::CriterionValue(QLatin1String(given)), QLatin1String(given));
    }
}

void TestSearch::initialLook()
{
    Views views;
    TForm4 &form = *views.form;
    QCOMPARE(form.windowTitle(), str("Поиск данных ..."));
    QCOMPARE(form.size(), QSize(278, 391));
    QVERIFY(findControl<QCheckBox>(form, "CheckBox1")->isChecked());
    QVERIFY(!findControl<QCheckBox>(form, "CheckBox2")->isChecked());
    QCOMPARE(findControl<QGroupBox>(form, "GroupBox3")->title(), str("ЧАСТНЫЕ ЛИЦА"));
    QCOMPARE(findControl<QGroupBox>(form, "GroupBox3")->toolTip(),
             str("Форма для поиска в базе \"Частные лица\""));
    QCOMPARE(findControl<QGroupBox>(form, "GroupBox4")->toolTip(),
             str("Форма для поиска в базе \"Предприятия\""));
    // The dialog is not shown in this test, and a child of an unshown window reports isVisible()
    // as false whatever its own state. isHidden() tells whether the control itself was hidden.
    QVERIFY(!findControl<QGroupBox>(form, "GroupBox3")->isHidden());
    QVERIFY(findControl<QGroupBox>(form, "GroupBox4")->isHidden());
    QVERIFY(findControl<QLabel>(form, "Label15")->isHidden());
    QVERIFY(findControl<QPushButton>(form, "Button1")->isEnabled());
    QVERIFY(findControl<QPushButton>(form, "Button1")->isDefault());
    QCOMPARE(findControl<QAbstractButton>(form, "SpeedButton1")->focusPolicy(), Qt::NoFocus);
    for (QLabel *legend :
         {findControl<QLabel>(form, "Label16"), findControl<QLabel>(form, "Label17"),
          findControl<QLabel>(form, "Label18"), findControl<QLabel>(form, "Label19")}) {
        QVERIFY(legend->isHidden());
    }
    for (QLineEdit *edit : form.findChildren<QLineEdit *>()) {
        QCOMPARE(edit->text(), QStringLiteral("*"));
        QCOMPARE(edit->size(), QSize(121, 21));
    }
    // Fixes the number of fields, without which the loop above would also pass if it found none.
    QCOMPARE(form.findChildren<QLineEdit *>().size(), 14);
    QCOMPARE(findControl<QGroupBox>(form, "GroupBox3")->geometry(), QRect(6, 63, 268, 217));
    QCOMPARE(findControl<QGroupBox>(form, "GroupBox4")->geometry(), QRect(6, 95, 268, 161));
    QCOMPARE(findControl<search::ClickEdit>(form, "Edit9")->pos(), QPoint(133, 25));
    QCOMPARE(findControl<search::ClickEdit>(form, "Edit1")->pos(), QPoint(130, 16));
    QCOMPARE(findControl<QPushButton>(form, "Button1")->geometry(), QRect(197, 360, 75, 25));
    QCOMPARE(findControl<QAbstractButton>(form, "SpeedButton1")->geometry(), QRect(6, 360, 75, 25));
    QCOMPARE(findControl<QLabel>(form, "Label15")->font().pixelSize(), 19);
    // Each label ends left of its field.
    QVERIFY(findControl<QLabel>(form, "Label8")->geometry().right() <
            findControl<search::ClickEdit>(form, "Edit8")->x());
    QVERIFY(findControl<QLabel>(form, "Label14")->geometry().right() <
            findControl<search::ClickEdit>(form, "Edit14")->x());
}

void TestSearch::modeLook_data()
{
    QTest::addColumn<bool>("persons");
    QTest::addColumn<bool>("enterprises");
    QTest::addColumn<int>("mode");
    QTest::addColumn<bool>("personsBox");
    QTest::addColumn<bool>("enterprisesBox");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<bool>("allRows");
    // searchEnabled concerns Button1, which is off when no base is chosen. The mode number itself
    // follows from the boxes: 1 for private persons plus 2 for enterprises, so both together give
    // 3.
    QTest::addColumn<bool>("searchEnabled");
    QTest::newRow("neither") << false << false << 0 << false << false << str("ЧАСТНЫЕ ЛИЦА") << true
                             << false;
    QTest::newRow("private persons")
        << true << false << 1 << true << false << str("Частные лица") << true << true;
    QTest::newRow("enterprises") << false << true << 2 << false << true << str("ЧАСТНЫЕ ЛИЦА")
                                 << true << true;
    // The mixed mode reuses the private persons' box for both bases under another title, without
    // the surname, first name, patronymic and flat rows.
    QTest::newRow("both") << true << true << 3 << true << false << str("Поиск...") << false << true;
}

void TestSearch::modeLook()
{
    QFETCH(bool, persons);
    QFETCH(bool, enterprises);
    QFETCH(int, mode);
    QFETCH(bool, personsBox);
    QFETCH(bool, enterprisesBox);
    QFETCH(QString, caption);
    QFETCH(bool, allRows);
    QFETCH(bool, searchEnabled);

    Views views;
    TForm4 &form = *views.form;
    // From here on isVisible() is meaningful, since it needs the window itself to be shown.
    form.show();
    // Set in an order that never passes through mode 3 on the way to another mode.
    if (persons) {
        findControl<QCheckBox>(form, "CheckBox2")->setChecked(enterprises);
        findControl<QCheckBox>(form, "CheckBox1")->setChecked(persons);
    } else {
        // CheckBox1 starts checked, so it is cleared first: the modes run 1, 0, 2. In the other
        // order they would run 1, 3, 2, and the tool tip of mode 3 outlives that mode, as
        // mixedHintStaysInModeOne() shows, which could upset the last check here.
        findControl<QCheckBox>(form, "CheckBox1")->setChecked(persons);
        findControl<QCheckBox>(form, "CheckBox2")->setChecked(enterprises);
    }
    QCOMPARE(int(form.Group()), mode);
    QCOMPARE(findControl<QGroupBox>(form, "GroupBox3")->isVisible(), personsBox);
    QCOMPARE(findControl<QGroupBox>(form, "GroupBox4")->isVisible(), enterprisesBox);
    QCOMPARE(findControl<QGroupBox>(form, "GroupBox3")->title(), caption);
    for (QWidget *row : std::initializer_list<QWidget *>{
             findControl<search::ClickEdit>(form, "Edit2"),
             findControl<search::ClickEdit>(form, "Edit3"),
             findControl<search::ClickEdit>(form, "Edit4"),
             findControl<search::ClickEdit>(form, "Edit7"), findControl<QLabel>(form, "Label2"),
             findControl<QLabel>(form, "Label3"), findControl<QLabel>(form, "Label4"),
             findControl<QLabel>(form, "Label7")}) {
        // Asks for the row's own state: in mode 2 the rows are not hidden themselves, although the
        // box around them is, so isVisible() would be false where allRows is true.
        QCOMPARE(!row->isHidden(), allRows);
    }
    QCOMPARE(findControl<QPushButton>(form, "Button1")->isEnabled(), searchEnabled);
    QCOMPARE(findControl<QLabel>(form, "Label15")->isVisible(),
             mode == 0); // "Нужно выбрать базу поиска"
    QCOMPARE(findControl<QGroupBox>(form, "GroupBox3")->toolTip() == str("Смешанный поиск"),
             mode == 3);
}

void TestSearch::mixedHintStaysInModeOne()
{
    Views views;
    TForm4 &form = *views.form;
    findControl<search::ClickEdit>(form, "Edit2")->setText(str("Петрова"));
    // Goes from mode 1 to mode 3 and back. The title and the rows return to those of mode 1, while
    // the tool tip of the mixed search remains.
    choose(form, true, true);
    choose(form, true, false);
    QCOMPARE(findControl<QGroupBox>(form, "GroupBox3")->title(), str("Частные лица"));
    QCOMPARE(findControl<QGroupBox>(form, "GroupBox3")->toolTip(), str("Смешанный поиск"));
    QVERIFY(!findControl<search::ClickEdit>(form, "Edit2")->isHidden());
    QCOMPARE(findControl<search::ClickEdit>(form, "Edit2")->text(),
             str("Петрова")); // the fields keep their texts
}

void TestSearch::clickAndTabSelectWholeText()
{
    Views views;
    TForm4 &form = *views.form;
    form.show();
    // Mouse events need a window that is really on the screen, so the test waits for it.
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    findControl<search::ClickEdit>(form, "Edit5")->setText(str("Садовая"));
    // A plain line edit would only place its cursor at the point clicked. The field must select
    // its whole text instead, so that the next key typed replaces it.
    QTest::mouseClick(findControl<search::ClickEdit>(form, "Edit5"), Qt::LeftButton, {},
                      QPoint(10, 10));
    QCOMPARE(findControl<search::ClickEdit>(form, "Edit5")->selectedText(), str("Садовая"));
    QTest::mouseClick(findControl<search::ClickEdit>(form, "Edit2"), Qt::LeftButton, {},
                      QPoint(5, 10));
    QCOMPARE(findControl<search::ClickEdit>(form, "Edit2")->selectedText(), QStringLiteral("*"));
    QTest::keyClicks(findControl<search::ClickEdit>(form, "Edit2"),
                     QStringLiteral("iv")); // typing replaces the "*"
    QCOMPARE(findControl<search::ClickEdit>(form, "Edit2")->text(), QStringLiteral("iv"));
    QCOMPARE(findControl<search::ClickEdit>(form, "Edit5")->selectedText(),
             QString()); // each handler acts on its own field

    findControl<search::ClickEdit>(form, "Edit6")->setText(QStringLiteral("12"));
    // Focus is put on Edit7 without a click, so that the Tab key alone brings it to Edit6 and
    // causes the selection checked below.
    findControl<search::ClickEdit>(form, "Edit7")->setFocus(Qt::OtherFocusReason);
    QTest::keyClick(findControl<search::ClickEdit>(form, "Edit7"),
                    Qt::Key_Tab); // the keyboard order runs Edit8, Edit7, Edit6
    QCOMPARE(QApplication::focusWidget(), findControl<search::ClickEdit>(form, "Edit6"));
    QCOMPARE(findControl<search::ClickEdit>(form, "Edit6")->selectedText(), QStringLiteral("12"));
}

void TestSearch::accessibleNamesAndKeyboardOrder()
{
    Views views;
    TForm4 &form = *views.form;
    QCOMPARE(findControl<search::ClickEdit>(form, "Edit9")->accessibleName(), str("№ ТЕЛЕФОНА"));
    QCOMPARE(findControl<search::ClickEdit>(form, "Edit14")->accessibleName(),
             str("НАСЕЛЕННЫЙ ПУНКТ"));
    QCOMPARE(findControl<search::ClickEdit>(form, "Edit10")->accessibleName(), str("ОТДЕЛ"));
    for (QLineEdit *edit : form.findChildren<QLineEdit *>()) {
        QVERIFY2(!edit->accessibleName().isEmpty(), qPrintable(edit->objectName()));
    }

    // Tab walks the visible controls in the tabled order; mode 3 skips the hidden rows.
    form.show();
    // QApplication::focusWidget() is null while no window of the program is active, and the loop
    // below dereferences it.
    QVERIFY(QTest::qWaitForWindowActive(&form));
    choose(form, true, true);
    findControl<QCheckBox>(form, "CheckBox1")->setFocus(Qt::OtherFocusReason);
    QStringList order;
    // Mode 3 has seven stops, so the eighth Tab shows that the order wraps round to CheckBox2.
    // SpeedButton1 is not among them because it takes no focus, and Edit7 is passed over because
    // its row is hidden.
    for (int i = 0; i < 8; ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        order.append(QApplication::focusWidget()->objectName());
    }
    QCOMPARE(order, QStringList({"CheckBox2", "Edit8", "Edit6", "Edit5", "Edit9", "Button1",
                                 "CheckBox1", "CheckBox2"}));
}

void TestSearch::queryConditions_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<bool>("privateView");
    QTest::addColumn<QStringList>("conditions"); // column=parameter:type, in query order
    // The order in these lists counts, since the query text is compared as a whole. The letters
    // before the dot are table aliases, so the same parameter can stand for different columns:
    // PHONE is T.NTLF here and M.NTLF for enterprises.
    const QStringList everyPrivate{"T.NTLF=PHONE:phone",    "F.FAM=SURNAME:text",
                                   "F.IMIA=FIRSTNAME:text", "F.OTCH=PATRONYMIC:text",
                                   "U.NAME=STREET:text",    "F.DOM=HOUSE:text",
                                   "F.KV=FLAT:text",        "P.NAME=LOCALITY:text"};
    const QStringList everyEnterprise{"M.NTLF=PHONE:phone",   "M.NAME=DEPARTMENT:text",
                                      "U.NAME=STREET:text",   "F.DOM=HOUSE:text",
                                      "P.NAME=LOCALITY:text", "F.NAME=ENTERPRISE:text"};
    QTest::newRow("mode 1") << 1 << true << everyPrivate;
    QTest::newRow("mode 2") << 2 << false << everyEnterprise;
    // A mixed search uses the four criteria that both views have: phone, street, house and
    // locality. Surname, flat, department and the others are dropped even when they hold a value.
    QTest::newRow("mode 3 enterprises") << 3 << false
                                        << QStringList{"M.NTLF=PHONE:phone", "U.NAME=STREET:text",
                                                       "F.DOM=HOUSE:text", "P.NAME=LOCALITY:text"};
    QTest::newRow("mode 3 private persons: house as an integer")
        << 3 << true
        << QStringList{"T.NTLF=PHONE:phone", "U.NAME=STREET:text", "F.DOM=HOUSE:house",
                       "P.NAME=LOCALITY:text"};
}

void TestSearch::queryConditions()
{
    QFETCH(int, mode);
    QFETCH(bool, privateView);
    QFETCH(QStringList, conditions);
    // Each criterion has a value, in the order phone, surname, first name, patronymic, street,
    // house, flat, locality, department, enterprise. Phone and house must be plain numbers: mode 3
    // binds the house as an integer, and a refusal would leave no conditions to compare.
    const search::Criteria every{"1", "A", "B", "C", "D", "5", "6", "E", "f", "G"};
    const auto m = static_cast<SearchMode>(mode);
    const search::SearchQuery query =
        privateView ? search::privateSearch(every, m) : search::enterpriseSearch(every, m);
    QStringList seen;
    // The expected text starts from the view's constant and grows by one " AND column=:PARAMETER"
    // for each condition, so that constant must already end inside a condition. With a street
    // alone the addition would be " AND U.NAME=:STREET ORDER BY T.NTLF". Values appear nowhere in
    // it.
    QString expectedText = QString::fromUtf8(privateView ? directory::kPrivateView.data()
                                                         : directory::kEnterpriseView.data());
    // conditions() is null for a refused query, so it is checked before the loop dereferences it.
    QVERIFY(query.conditions());
    for (const Condition &c : *query.conditions()) {
        const char *type = c.type == Condition::Type::Text    ? "text"
                           : c.type == Condition::Type::Phone ? "phone"
                                                              : "house";
        seen.append(QStringLiteral("%1=%2:%3").arg(c.column, c.parameter, QLatin1String(type)));
        expectedText += QStringLiteral(" AND %1=:%2").arg(c.column, c.parameter);
    }
    QCOMPARE(seen, conditions);
    expectedText +=
        privateView ? QStringLiteral(" ORDER BY T.NTLF") : QStringLiteral(" ORDER BY M.NTLF");
    QCOMPARE(query.text, expectedText);

    // Criteria that are not given add nothing: the view text and the ordering alone.
    const search::Criteria none{"*", " ", "", "*", "*", " ", "", "*", "*", "*"};
    const search::SearchQuery bare =
        privateView ? search::privateSearch(none, m) : search::enterpriseSearch(none, m);
    // Two things are required: the query is not refused, and its list of conditions is empty.
    QVERIFY(bare.conditions() && bare.conditions()->isEmpty());
    // A colon marks a parameter, so one left in the text would be a parameter with no value bound
    // to it.
    QVERIFY(!bare.text.contains(QLatin1Char(':')));
}

void TestSearch::criteriaCopiedByMode_data()
{
    // Field EditN holds "ЁjN"; the criteria stored from the fields of each mode, in the order
    // phone, surname, first name, patronymic, street, house, flat, locality, department,
    // enterprise ("old": kept from before).
    QTest::addColumn<int>("mode");
    // "Ёj" starts with a capital and goes on with a small letter, so each treatment shows: ЁJ was
    // put in upper case, ёj in lower case, Ёj was left alone. Names and places go to upper case
    // and the department to lower; phone, house and flat stay as typed.
    QTest::addColumn<QStringList>("stored");
    QTest::newRow("mode 1") << 1 << QStringList{"Ёj9", "ЁJ2", "ЁJ3", "ЁJ4", "ЁJ5",
                                                "Ёj6", "Ёj7", "ЁJ8", "old", "old"};
    QTest::newRow("mode 2") << 2 << QStringList{"Ёj1",  "old", "old",  "old",  "ЁJ12",
                                                "Ёj13", "old", "ЁJ14", "ёj10", "ЁJ11"};
    QTest::newRow("mode 3") << 3 << QStringList{"Ёj9", "old", "old", "old", "ЁJ5",
                                                "Ёj6", "old", "ЁJ8", "old", "old"};
}

void TestSearch::criteriaCopiedByMode()
{
    QFETCH(int, mode);
    QFETCH(QStringList, stored);
    const QString old = QStringLiteral("old");
    search::Criteria c{old, old, old, old, old, old, old, old, old, old};
    const auto m = static_cast<SearchMode>(mode);
    // The reader answers with the number of the field it was asked for, so the stored text tells
    // which Edit each criterion came from. Those a mode does not read keep "old".
    search::copyCriteria(c, m, [](int field) { return QStringLiteral("Ёj%1").arg(field); });
    const QStringList seen{c.phone, c.surname, c.firstName, c.patronymic, c.street,
                           c.house, c.flat,    c.locality,  c.department, c.enterprise};
    QCOMPARE(seen, stored);
    // The phone is read from Edit1 for enterprises and from Edit9 in the other modes; a refusal
    // names the same field.
    QCOMPARE(search::phoneField(m), m == search::Enterprise ? 1 : 9);
}

void TestSearch::searchReadFromFields_data()
{
    // The fields are given as "N=text" (the others hold "*", as the dialog starts); a refusal of
    // the whole search as "EditN: message", or the values of each view's query (described()).
    QTest::addColumn<int>("mode");
    QTest::addColumn<QStringList>("fields");
    QTest::addColumn<QString>("refusal");
    QTest::addColumn<QStringList>("enterprises");
    QTest::addColumn<QStringList>("privatePersons");
    const QString badPhone = str("Не правильно набран номер телефона");
    // Builds the list described() gives for a refused private query, with the rejected house
    // quoted in the message as it was typed.
    const auto badHouse = [](const char *house) {
        return QStringList{str("refused by Edit6: Поиск по частным лицам не выполнен: при поиске "
                               "по обеим базам номер дома должен состоять только из цифр, а "
                               "набрано «%1»")
                               .arg(str(house))};
    };
    const QStringList none{"-"};
    // One row for each treatment: the phone is skipped past its blank and read as hexadecimal,
    // 0x5361 = 21345; the surname goes to upper case; the house 5а is allowed, because mode 1
    // compares houses as text.
    QTest::newRow("mode 1: each kind of value")
        << 1 << QStringList{"9= 0x5361", str("2=иванов"), str("6=5а"), "7=3"} << QString() << none
        << QStringList{"PHONE=21345", str("SURNAME=\"ИВАНОВ\""), str("HOUSE=\"5а\""), "FLAT=\"3\""};
    QTest::newRow("mode 1: a blank phone is not given")
        << 1 << QStringList{"9= "} << QString() << none << QStringList{};
    QTest::newRow("mode 1: two blanks are a phone that is no number")
        << 1 << QStringList{"9=  ", str("2=иванов")} << "Edit9: " + badPhone << none << none;
    // A control character after the digits is enough for a refusal. Edit9 holds a good phone here,
    // which shows that mode 2 does not fall back on it.
    QTest::newRow("mode 2: the phone of its own field")
        << 2 << QStringList{"1=20001\x01", "9=21345"} << "Edit1: " + badPhone << none << none;
    QTest::newRow("mode 2: the private persons' fields are not read")
        << 2 << QStringList{"9=bad", "6=5a", str("10=БУХГАЛТЕРИЯ"), "13=7"} << QString()
        << QStringList{str("DEPARTMENT=\"бухгалтерия\""), "HOUSE=\"7\""} << none;
    QTest::newRow("mode 3: the phone in both views")
        << 3 << QStringList{"9=-5", "1=bad"} << QString() << QStringList{"PHONE=-5"}
        << QStringList{"PHONE=-5"};
    // The phone is checked first and refuses the whole search, so no query is made for either
    // view. In such rows the last two columns are fillers.
    QTest::newRow("mode 3: a bad phone refuses before a bad house")
        << 3 << QStringList{"9=x", str("6=5а")} << "Edit9: " + badPhone << none << none;
    QTest::newRow("mode 3: a house not all digits refuses the private query only")
        << 3 << QStringList{str("5=садовая"), str("6=5а")} << QString()
        << QStringList{str("STREET=\"САДОВАЯ\""), str("HOUSE=\"5а\"")} << badHouse("5а");
    // 007 stays as typed for the enterprises, which compare text, and becomes the integer 7 for
    // private persons.
    QTest::newRow("mode 3: the house as an integer for private persons only")
        << 3 << QStringList{"6=007"} << QString() << QStringList{"HOUSE=\"007\""}
        << QStringList{"HOUSE=7"};
    // One more than the largest 32-bit number, 2147483647. All digits, yet it can't be bound as an
    // integer, so the private query is refused while the enterprises' query keeps the text.
    QTest::newRow("mode 3: a house above the 32-bit range")
        << 3 << QStringList{"6=2147483648"} << QString() << QStringList{"HOUSE=\"2147483648\""}
        << badHouse("2147483648");
}

// Reading a search from the fields, with no window: the typed values each view's query binds,
// or the refusal with the field at fault.
void TestSearch::searchReadFromFields()
{
    QFETCH(int, mode);
    QFETCH(QStringList, fields);
    QFETCH(QString, refusal);
    QFETCH(QStringList, enterprises);
    QFETCH(QStringList, privatePersons);
    QMap<int, QString> texts;
    for (const QString &field : fields) {
        // The text is cut at the first "=", so what follows may hold any characters, further
        // equals signs and blanks among them.
        const qsizetype eq = field.indexOf(QLatin1Char('='));
        texts.insert(field.left(eq).toInt(), field.mid(eq + 1));
    }
    const search::Criteria stored;
    const std::variant<search::Search, search::Refusal> read =
        search::searchFromFields(stored, static_cast<SearchMode>(mode), [&](int field) {
            // Fields the row does not mention read "*", which puts no condition in the query.
            return texts.value(field, QStringLiteral("*"));
        });
    if (const auto *refused = std::get_if<search::Refusal>(&read)) {
        QCOMPARE(QStringLiteral("Edit%1: %2").arg(refused->field).arg(refused->message), refusal);
        // A refused search holds no queries to describe, so the row ends once the message and the
        // field are compared.
        return;
    }
    // Reaching this point means the search was accepted, so a row that expected a refusal must
    // fail here.
    QCOMPARE(QString(), refusal);
    const search::Search &search = std::get<search::Search>(read);
    QCOMPARE(described(search.enterprises), enterprises);
    QCOMPARE(described(search.privatePersons), privatePersons);
}

void TestSearch::searchResults_data()
{
    // The fields are given as "EditN=text"; the expected phones of the searched view(s).
    QTest::addColumn<bool>("persons");
    QTest::addColumn<bool>("enterprises");
    QTest::addColumn<QStringList>("fields");
    QTest::addColumn<QStringList>("privatePhones"); // "-" : the view keeps its start rows
    QTest::addColumn<QStringList>("enterprisePhones");
    // A search of one base asks for its page, 0 for private persons or 1 for enterprises. A mixed
    // search fills both views and asks for none.
    QTest::addColumn<QList<int>>("pages");
    const QStringList untouched{"-"};
    QTest::newRow("surname typed in lower case")
        << true << false << QStringList{str("Edit2=иванов")} << QStringList{"21345", "21346"}
        << untouched << QList<int>{0};
    QTest::newRow("every field at *: the whole list")
        << true << false << QStringList{} << QStringList{"21345", "21346", "23456", "25000"}
        << untouched << QList<int>{0};
    QTest::newRow("phone in hexadecimal") << true << false << QStringList{"Edit9=0x5361"}
                                          << QStringList{"21345"} << untouched << QList<int>{0};
    // The letter after the number is compared in the case typed: the stored house is 5а, so 5А
    // with a capital finds nothing, and the next row finds it. Surnames differ, being put in upper
    // case before they are compared.
    QTest::newRow("house compared as typed") << true << false << QStringList{str("Edit6=5А")}
                                             << QStringList{} << untouched << QList<int>{0};
    QTest::newRow("house with its letter") << true << false << QStringList{str("Edit6=5а")}
                                           << QStringList{"23456"} << untouched << QList<int>{0};
    QTest::newRow("trailing blank is not trimmed")
        << true << false << QStringList{str("Edit2=Иванов ")} << QStringList{} << untouched
        << QList<int>{0};
    QTest::newRow("? is an ordinary character")
        << true << false << QStringList{str("Edit2=кузнецов?")} << QStringList{"25000"} << untouched
        << QList<int>{0};
    // The town has a subscriber КУЗНЕЦОВ?, so a conversion that wrote "?" for the character the
    // page lacks would wrongly find 25000. The search must run and give no rows.
    QTest::newRow("text outside the code page matches nothing")
        << true << false << QStringList{str("Edit2=Кузнецов😀")} << QStringList{} << untouched
        << QList<int>{0};
    QTest::newRow("department typed in upper case")
        << false << true << QStringList{str("Edit10=БУХГАЛТЕРИЯ")} << untouched
        << QStringList{"20002"} << QList<int>{1};
    QTest::newRow("enterprise and street")
        << false << true << QStringList{str("Edit11=хлебозавод"), str("Edit12=садовая")}
        << untouched << QStringList{"20001", "20002"} << QList<int>{1};
    // The surname and enterprise fields hold texts that no row has. Results in both views show
    // that mode 3 leaves these fields out.
    QTest::newRow("mixed: street narrows both, house as integer")
        << true << true
        << QStringList{str("Edit5=садовая"), "Edit6=7", str("Edit2=ignored"), "Edit11=ignored"}
        << QStringList{"25000"} << QStringList{"20001", "20002"} << QList<int>{};
    QTest::newRow("mixed: house 12 as an integer finds the text 12")
        << true << true << QStringList{"Edit6=12"} << QStringList{"21345", "21346"} << QStringList{}
        << QList<int>{};
}

void TestSearch::searchResults()
{
    QFETCH(bool, persons);
    QFETCH(bool, enterprises);
    QFETCH(QStringList, fields);
    QFETCH(QStringList, privatePhones);
    QFETCH(QStringList, enterprisePhones);
    QFETCH(QList<int>, pages);

    Views views;
    TForm4 &form = *views.form;
    // The start rows are read before the search; a view marked "-" must still show exactly these
    // afterwards.
    const QStringList privateBefore = views.column(views.persons, "NTLF");
    const QStringList enterpriseBefore = views.column(views.enterprises, "NTLF");
    choose(form, persons, enterprises);
    for (const QString &field : fields) {
        const qsizetype eq = field.indexOf(QLatin1Char('='));
        // Fields are found by object name. The name is checked, so a misspelt row fails instead of
        // searching with one condition fewer.
        auto *edit = form.findChild<QLineEdit *>(field.left(eq));
        QVERIFY(edit);
        edit->setText(field.mid(eq + 1));
    }
    // The watcher must exist before the click: a message box runs its own event loop, and click()
    // would not return until something closed it.
    ErrorBoxWatcher boxes;
    findControl<QPushButton>(form, "Button1")->click();
    QCOMPARE(boxes.seen().size(), 0);
    QVERIFY(views.persons.isOpen());
    QVERIFY(views.enterprises.isOpen());
    QCOMPARE(views.column(views.persons, "NTLF"),
             privatePhones == QStringList{"-"} ? privateBefore : privatePhones);
    QCOMPARE(views.column(views.enterprises, "NTLF"),
             enterprisePhones == QStringList{"-"} ? enterpriseBefore : enterprisePhones);
    QCOMPARE(views.pagesShown, pages);
}

void TestSearch::quoteAndSqlWordsMatchNothing()
{
    Views views;
    TForm4 &form = *views.form;
    // Quotes, comment signs, a parameter's name and an ORDER BY, each of which would change the
    // query if it were pasted into the text. Bound as a value, each is just a surname nobody has.
    for (const char *surname : {"Иванов' OR 'A'='A", "' OR 1=1 --", "Иванов\" OR F.FAM<>\"",
                                ":PHONE", "X' ORDER BY F.FAM"}) {
        findControl<search::ClickEdit>(form, "Edit2")->setText(str(surname));
        findControl<QPushButton>(form, "Button1")->click();
        QCOMPARE(views.persons.rowCount(), 0);
        // The text typed never becomes part of the query.
        QVERIFY(!views.persons.lines().join(QString()).contains(str(surname)));
        // The text of the query is the same for all five surnames and ends in the parameter's
        // name, not its value.
        QVERIFY(
            views.persons.lines().join(QString()).endsWith(str("F.FAM=:SURNAME ORDER BY T.NTLF")));
    }
}

void TestSearch::invalidPhoneShowsMessageAndTouchesNothing()
{
    Views views;
    TForm4 &form = *views.form;
    form.show();
    QVERIFY(QTest::qWaitForWindowActive(&form));
    // Mode 2 takes its phone from Edit1, so the refusal must come from that field and bring the
    // focus back to it. The department filled in below is valid and lets the test see that nothing
    // is stored before the phone is accepted.
    choose(form, false, true);
    findControl<search::ClickEdit>(form, "Edit1")->setText(QStringLiteral("21 345"));
    findControl<search::ClickEdit>(form, "Edit10")->setText(str("Бухгалтерия"));
    const QStringList before = views.persons.lines();
    const QStringList enterprisesBefore = views.enterprises.lines();

    QWidget *owner = nullptr;
    // The call waits in the event queue until the message box runs its own loop inside click(),
    // which is when the box can be found. It is queued before the watcher is made, so as to look
    // at the box while it is still open. The captured locals outlive it, since click() has not
    // returned by then.
    QTimer::singleShot(0, [&] {
        // The box is owned by the dialog; ErrorBoxWatcher then closes it.
        for (QWidget *w : QApplication::topLevelWidgets()) {
            if (auto *box = qobject_cast<QMessageBox *>(w); box && box->isVisible()) {
                owner = box->parentWidget();
            }
        }
    });
    ErrorBoxWatcher boxes;
    findControl<QPushButton>(form, "Button1")->click();
    // The count is checked first, as the lines below index the first box.
    QCOMPARE(boxes.seen().size(), 1);
    QCOMPARE(boxes.seen()[0].title, str("Ошибка"));
    QCOMPARE(boxes.seen()[0].text, str("Не правильно набран номер телефона"));
    QCOMPARE(boxes.seen()[0].icon, QMessageBox::Warning);
    QCOMPARE(owner, &form);
    QCOMPARE(form.focusWidget(), findControl<search::ClickEdit>(form, "Edit1"));
    QVERIFY(form.isVisible());
    // Both views must keep the query they had: the phone is checked before either of them is given
    // new lines.
    QCOMPARE(views.persons.lines(), before);
    QCOMPARE(views.enterprises.lines(), enterprisesBefore);
    QCOMPARE(form.searchCriteria().department, QString()); // nothing stored
    QVERIFY(views.pagesShown.isEmpty());
}

void TestSearch::enterStartsNothingInModeZero()
{
    Views views;
    TForm4 &form = *views.form;
    form.show();
    QVERIFY(QTest::qWaitForWindowActive(&form));
    choose(form, false, false);
    const QStringList before = views.persons.lines();
    // Button1 is the default button, which Enter in a dialog presses, but it is disabled in mode
    // 0. The dialog must neither search nor close.
    QTest::keyClick(&form, Qt::Key_Return);
    QVERIFY(form.isVisible());
    QCOMPARE(views.persons.lines(), before);

    choose(form, true, false); // Enter in a field of mode 1 searches and closes the dialog
    findControl<search::ClickEdit>(form, "Edit2")->setFocus();
    // The same key in mode 1, where the button is enabled, shows that the check above does not
    // pass merely because Enter has no effect.
    QTest::keyClick(findControl<search::ClickEdit>(form, "Edit2"), Qt::Key_Return);
    QVERIFY(!form.isVisible());
    QVERIFY(views.persons.lines() != before);
}

void TestSearch::mixedHouseNotIntegerFailsPrivateQueryOnly()
{
    Views views;
    TForm4 &form = *views.form;
    form.show();
    choose(form, true, true);
    // 5а is a house that the enterprises' query can compare as text but the private query of mode
    // 3 can't bind as an integer, so the two views part ways in one search.
    findControl<search::ClickEdit>(form, "Edit6")->setText(str("5а"));
    ErrorBoxWatcher boxes;
    findControl<QPushButton>(form, "Button1")->click();
    QCOMPARE(boxes.seen().size(), 1);
    QVERIFY2(boxes.seen()[0].text.contains(str("номер дома")), qPrintable(boxes.seen()[0].text));
    QVERIFY(boxes.seen()[0].text.contains(str("«5а»")));
    // The enterprises view has its new (empty) result; the private-persons view is closed and
    // holds its failed query; the dialog stays open.
    QVERIFY(views.enterprises.isOpen());
    // No enterprise has house 5а, so no rows here means that the query ran, unlike the private
    // view, which is not even open.
    QCOMPARE(views.enterprises.rowCount(), 0);
    QVERIFY(!views.persons.isOpen());
    QVERIFY(views.persons.lines().join(QString()).contains(QStringLiteral("F.DOM=:HOUSE")));
    QVERIFY(form.isVisible());
    QVERIFY(views.pagesShown.isEmpty());
}

void TestSearch::housesAndFlatsStoredEitherWay_data()
{
    QTest::addColumn<bool>("persons");
    QTest::addColumn<bool>("enterprises");
    QTest::addColumn<QStringList>("fields");
    QTest::addColumn<QStringList>("privatePhones"); // "-" : the view keeps its start rows
    QTest::addColumn<QStringList>("enterprisePhones");
    const QStringList untouched{"-"};
    QTest::newRow("private: house")
        << true << false << QStringList{"Edit6=12"} << QStringList{"21345", "21346"} << untouched;
    QTest::newRow("private: house and flat") << true << false << QStringList{"Edit6=12", "Edit7=3"}
                                             << QStringList{"21345", "21346"} << untouched;
    QTest::newRow("private: flat alone")
        << true << false << QStringList{"Edit7=3"} << QStringList{"21345", "21346"} << untouched;
    QTest::newRow("private: another flat")
        << true << false << QStringList{"Edit6=12", "Edit7=4"} << QStringList{} << untouched;
    // housesAndFlatsStoredEitherWay() stores this house as a plain 5, so 5а finds nothing in
    // either form of the files. It must give an empty result and no error when the column is
    // numeric.
    QTest::newRow("private: a house no number names")
        << true << false << QStringList{str("Edit6=5а")} << QStringList{} << untouched;
    QTest::newRow("enterprises: house")
        << false << true << QStringList{"Edit13=7"} << untouched << QStringList{"20001", "20002"};
    QTest::newRow("enterprises: a house no number names")
        << false << true << QStringList{str("Edit13=7б")} << untouched << QStringList{};
    QTest::newRow("both: house") << true << true << QStringList{"Edit6=7"} << QStringList{"25000"}
                                 << QStringList{"20001", "20002"};
}

// The same town with DOM and KV written as text and as numbers: every search mode finds the
// same rows over both.
void TestSearch::housesAndFlatsStoredEitherWay()
{
    QFETCH(bool, persons);
    QFETCH(bool, enterprises);
    QFETCH(QStringList, fields);
    QFETCH(QStringList, privatePhones);
    QFETCH(QStringList, enterprisePhones);

    // Both forms go through the same expectations within one data row, so a search that treats
    // numeric columns differently from text columns fails in one of the two passes.
    for (const bool numeric : {false, true}) {
        fixtures::Town town = searchTown();
        town.persons[1].house = QStringLiteral("5"); // a house a number can hold
        town.numericAddresses = numeric;
        // init() has already written a town here; its data directory is removed so that no file of
        // the other column type is left. Views is made after this and lives for one pass, so each
        // pass opens the files just written.
        QVERIFY(QDir(dir_->path() + QStringLiteral("/Data")).removeRecursively());
        fixtures::writeTown(dir_->path(), town);
        Views views;
        TForm4 &form = *views.form;
        const QStringList privateBefore = views.column(views.persons, "NTLF");
        const QStringList enterpriseBefore = views.column(views.enterprises, "NTLF");
        choose(form, persons, enterprises);
        for (const QString &field : fields) {
            const qsizetype eq = field.indexOf(QLatin1Char('='));
            auto *edit = form.findChild<QLineEdit *>(field.left(eq));
            QVERIFY(edit);
            edit->setText(field.mid(eq + 1));
        }
        ErrorBoxWatcher boxes;
        findControl<QPushButton>(form, "Button1")->click();
        QCOMPARE(boxes.seen().size(), 0);
        QCOMPARE(views.column(views.persons, "NTLF"),
                 privatePhones == QStringList{"-"} ? privateBefore : privatePhones);
        QCOMPARE(views.column(views.enterprises, "NTLF"),
                 enterprisePhones == QStringList{"-"} ? enterpriseBefore : enterprisePhones);
    }
}

void TestSearch::rejectedQueryLeavesViewClosedAndDialogOpen()
{
    Views views;
    TForm4 &form = *views.form;
    form.show();
    choose(form, false, true);
    // The file is removed after both views have opened, so the start queries succeed and the
    // failure falls on the search itself.
    QVERIFY(QFile::remove(dir_->path() + QStringLiteral("/Data/FIRMA.dbf")));
    ErrorBoxWatcher boxes;
    findControl<QPushButton>(form, "Button1")->click();
    QCOMPARE(boxes.seen().size(), 1);
    // The message must name the table that could not be read, in whatever letter case.
    QVERIFY(boxes.seen()[0].text.contains(QStringLiteral("FIRMA"), Qt::CaseInsensitive));
    QVERIFY(!views.enterprises.isOpen());
    // In mode 2 the private persons' view takes no part in the search, so the failure must not
    // close it.
    QVERIFY(views.persons.isOpen());
    QVERIFY(form.isVisible());
    QVERIFY(views.pagesShown.isEmpty());
}

// Makes the QApplication that the widgets need and runs the slots of TestSearch. The moc output is
// included after it because the Q_OBJECT class is declared in a source file and not in a header.
QTEST_MAIN(TestSearch)
#include "tst_search.moc"
