// The search criteria and the search queries built from them: the phone-number rules, the
// letter cases of Windows-1251, which criteria count as given, and the search query of each
// view, its text with either the typed values to bind or a refusal that names the field at
// fault. Knows no window; the search dialog (Unit4) hands it its fields' texts and shows a
// refusal.
#pragma once

#include <QList>
#include <QString>

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <variant>

namespace directory {
class Query;
}

namespace search {

// The search mode: which bases the dialog's two check boxes choose.
enum SearchMode : unsigned char {
    NoBase = 0,     // nothing chosen
    Private = 1,    // private persons
    Enterprise = 2, // enterprises
    Mixed = 3,      // both at once
};

// The ten criterion texts of the last search, as stored: phone, house and flat as typed, the
// department in lower case, the others in upper case.
struct Criteria {
    QString phone, surname, firstName, patronymic, street, house, flat, locality, department,
        enterprise;
};

// Phone text as a 32-bit signed integer: leading blanks (the space only), then an optional
// sign and decimal digits in the 32-bit range, or one of the prefixes "$", "x", "X", "0x",
// "0X" and up to eight hexadecimal digits (values from 80000000 are the negative numbers of
// the same 32 bits); nothing after the last digit. nullopt when the text is not of that form.
std::optional<std::int32_t> phoneNumber(const QString &text);

// House text as an integer: one or more decimal digits 0-9 and nothing else, at most
// 2147483647. nullopt otherwise.
std::optional<std::int32_t> houseNumber(const QString &text);

// Empty when the text is exactly "*", exactly " " or empty (the criterion is not given);
// otherwise the text unchanged.
QString CriterionValue(const QString &text);

// Upper and lower case of the whole text by the letter cases of Windows-1251 (Latin and
// Cyrillic letters, Ё/ё and the other Cyrillic letters of the page); every other character,
// one that the page lacks included, stays as it is. Nothing is trimmed.
QString upperCase(const QString &text);
QString lowerCase(const QString &text);

// A criterion's value ready to bind: an integer read from its text, or else its text as the
// tables hold it (the criterion's case rule applied). A plain pair rather than a variant: GCC 12
// misreads the move of a variant holding a QString as a read of uninitialised memory.
struct Value {
    std::optional<std::int32_t> integer; // set: bound as an integer
    QString text;                        // bound when `integer` is not set
};

// One condition of a search query: `column` equals the parameter `:parameter`.
struct Condition {
    // How the criterion's text is read for its column.
    enum class Type {
        Text,        // as it is: the value is a QString
        Phone,       // by the phone rules, phoneNumber(): the value is an integer
        HouseNumber, // by houseNumber(): the value is an integer
    };
    QString column;
    QString parameter;
    Value value;
    Type type;
};

// Why a search, or one view's query of it, cannot run: the dialog's field (EditN, by N) whose
// text its column cannot take, and the message the user reads.
struct Refusal {
    int field;
    QString message;
};

// A search query of one view: the view text with one condition per given criterion and the
// ordering; and either the values to bind, one condition each in the order of the text, or
// the refusal of the first criterion (in the table's order) whose text its column cannot take.
struct SearchQuery {
    QString text;
    std::variant<QList<Condition>, Refusal> values;

    // The conditions to bind, or nullptr when the query is refused.
    const QList<Condition> *conditions() const { return std::get_if<QList<Condition>>(&values); }
    // The refusal, or nullptr when the query can run.
    const Refusal *refusal() const { return std::get_if<Refusal>(&values); }
};

// How a criterion's text is stored from its field.
enum class CaseRule { AsTyped, Upper, Lower };

// Where a criterion is compared in one view's search query: the column (nullptr where the view
// has none) and how the criterion's text is read there, in the view's own mode and in mode 3.
struct CriterionColumn {
    const char *column;
    Condition::Type type;
    Condition::Type mixedType;
};

// One criterion: which of the dialog's fields (EditN, by N; 0 for none) it is copied from in
// modes 1, 2 and 3, its case rule, the query parameter and its column in each view. A
// criterion counts in a view's search query in the modes that copy it, where that view has a
// column for it; the table's order is the order of the conditions in both queries.
struct CriterionRule {
    QString Criteria::*criterion;
    int fields[3];
    CaseRule caseRule;
    const char *parameter;
    CriterionColumn privateColumn;
    CriterionColumn enterpriseColumn;

    // The field copied in mode, or 0.
    int fieldIn(SearchMode mode) const;
};

// The ten criteria of the search, one row each: the one table that both the dialog's copying
// of its fields and the building of the two search queries read.
std::span<const CriterionRule> criterionRules();

// The field that holds the phone number in mode (1 to 3).
int phoneField(SearchMode mode);

// Stores the criteria of mode (1 to 3) from the dialog's fields, each by its case rule;
// fieldText gives the text of field EditN. The criteria of other modes keep their values.
void copyCriteria(Criteria &criteria, SearchMode mode,
                  const std::function<QString(int field)> &fieldText);

// The private-persons search query over the criteria that mode names (all eight in mode 1;
// phone, street, house and locality in mode 3, the house then read as an integer). Refused
// when the phone is no number by the phone rules, or in mode 3 when the house is not all digits.
SearchQuery privateSearch(const Criteria &criteria, SearchMode mode);
// The enterprises search query (phone, department, street, house, locality, enterprise in
// mode 2; phone, street, house and locality in mode 3). Refused when the phone is no number.
SearchQuery enterpriseSearch(const Criteria &criteria, SearchMode mode);

// One press of "Поиск" in mode 1 to 3, read from the dialog's fields: the criteria to store
// (those of mode from its fields, each by its case rule; the others as they were) and the query
// of each view the mode searches.
struct Search {
    Criteria criteria;
    std::optional<SearchQuery> enterprises;    // modes 2 and 3; run first in mode 3
    std::optional<SearchQuery> privatePersons; // modes 1 and 3
};

// Reads the search of mode from the fields (fieldText gives the text of field EditN) over the
// criteria stored so far. A phone that is given and is no number refuses the search as a
// whole, since every view compares it: nothing is to be stored or run then. Any other refusal
// stays with the query of its view (the house of mode 3, which only the private persons'
// query reads as an integer), and the other view's query still runs.
std::variant<Search, Refusal> searchFromFields(const Criteria &stored, SearchMode mode,
                                               const std::function<QString(int field)> &fieldText);

// Sets the query's text (which closes it and forgets its parameters). A refused search is left
// so, closed and holding its text, and its refusal is returned; otherwise binds each
// condition's value as it is and opens the query, returning nullptr, and throws whatever the
// engine throws on Open (the query then stays closed).
const Refusal *runOn(directory::Query &query, const SearchQuery &search);

} // namespace search
