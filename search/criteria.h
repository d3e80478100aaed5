// The search criteria and the search queries built from them: the phone-number rules, the
// letter cases of Windows-1251, which criteria count as given, and the text and bound values
// of the search query of each view. Knows no window; the search dialog (Unit4) fills it in.
#pragma once

#include <QList>
#include <QString>

#include <cstdint>
#include <functional>
#include <optional>
#include <span>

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

// One condition of a search query: `column` equals the parameter `:parameter`.
struct Condition {
    enum class Type {
        Text,        // bound as text
        Phone,       // bound as an integer read by the phone rules
        HouseNumber, // bound as an integer read by houseNumber()
    };
    QString column;
    QString parameter;
    QString value; // the criterion's text
    Type type;
};

// A search query of one view: the view text, one condition per given criterion, the ordering.
struct SearchQuery {
    QString text;
    QList<Condition> conditions;
};

// How a criterion's text is stored from its field.
enum class CaseRule { AsTyped, Upper, Lower };

// Where a criterion is compared in one view's search query: the column (nullptr where the view
// has none) and how the value is bound there, in the view's own mode and in mode 3.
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
// phone, street, house and locality in mode 3, the house then bound as an integer).
SearchQuery privateSearch(const Criteria &criteria, SearchMode mode);
// The enterprises search query (phone, department, street, house, locality, enterprise in
// mode 2; phone, street, house and locality in mode 3).
SearchQuery enterpriseSearch(const Criteria &criteria, SearchMode mode);

// Sets the query's text, binds each condition's value and opens it. Throws when a value cannot
// be bound as its type (the query then stays closed, holding the search text) and whatever
// the engine throws on Open.
void runOn(directory::Query &query, const SearchQuery &search);

} // namespace search
