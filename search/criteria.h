// The search criteria and the search queries built from them: the phone-number rules, the
// letter cases of Windows-1251, which criteria count as given, and the text and bound values
// of the search query of each view. Knows no window; the search dialog (Unit4) fills it in.
#pragma once

#include <QList>
#include <QString>

#include <cstdint>
#include <optional>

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
