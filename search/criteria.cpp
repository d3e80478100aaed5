// Search criteria: phone and house numbers, letter cases, and the search queries.
#include "search/criteria.h"

#include "directory/query.h"
#include "directory/views.h"
#include "engine/text/cp1251.h"

#include <string>

namespace search {

namespace {

// Gives 0 to 15, so 'b' and 'B' are both 11, and -1 for any other character, which callers must
// test before using the result.
int hexDigit(QChar c)
{
    const char16_t u = c.unicode();
    if (u >= u'0' && u <= u'9') {
        return u - u'0';
    }
    if (u >= u'a' && u <= u'f') {
        return u - u'a' + 10;
    }
    if (u >= u'A' && u <= u'F') {
        return u - u'A' + 10;
    }
    return -1;
}

// Compares with the ASCII range on purpose: QChar::isDigit also accepts digits of other scripts,
// for which subtracting '0' would give a wrong value.
bool isDecimalDigit(QChar c)
{
    return c.unicode() >= u'0' && c.unicode() <= u'9';
}

// Each character of the page through `change`, a case rule of the code page; characters that
// the page lacks, surrogate halves included, stay as they are.
QString convertCase(const QString &text, char16_t (*change)(char16_t))
{
    // Works on a copy and replaces one unit by one, so the length never changes, whereas
    // QString::toUpper may turn one letter into two.
    QString out = text;
    for (QChar &c : out) {
        c = QChar(change(c.unicode()));
    }
    return out;
}

// The size is passed because a string_view need not end in a null character.
QString fromUtf8(std::string_view text)
{
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

using Type = Condition::Type;
// The null column marks a criterion that a view does not have; buildSearch skips it before reading
// the types.
constexpr CriterionColumn kNone{nullptr, Type::Text, Type::Text};
// The first type applies when the view is searched alone, the second in a mixed search.
constexpr CriterionColumn textColumn(const char *column)
{
    return {column, Type::Text, Type::Text};
}
constexpr CriterionColumn phoneColumn(const char *column)
{
    return {column, Type::Phone, Type::Phone};
}

// In the order of the conditions of both queries. The fields by mode: private persons, then
// enterprises, then both at once (the private-persons fields serve both).
// clang-format off
const CriterionRule kRules[] = {
    // criterion             fields       case rule          parameter     private persons          enterprises
    {&Criteria::phone,      {9, 1, 9},   CaseRule::AsTyped, "PHONE",      phoneColumn("T.NTLF"),   phoneColumn("M.NTLF")},
    {&Criteria::surname,    {2, 0, 0},   CaseRule::Upper,   "SURNAME",    textColumn("F.FAM"),     kNone},
    {&Criteria::firstName,  {3, 0, 0},   CaseRule::Upper,   "FIRSTNAME",  textColumn("F.IMIA"),    kNone},
    {&Criteria::patronymic, {4, 0, 0},   CaseRule::Upper,   "PATRONYMIC", textColumn("F.OTCH"),    kNone},
    {&Criteria::department, {0, 10, 0},  CaseRule::Lower,   "DEPARTMENT", kNone,                   textColumn("M.NAME")},
    {&Criteria::street,     {5, 12, 5},  CaseRule::Upper,   "STREET",     textColumn("U.NAME"),    textColumn("U.NAME")},
    // Searching both bases, the private persons' house is bound as an integer.
    {&Criteria::house,      {6, 13, 6},  CaseRule::AsTyped, "HOUSE",      {"F.DOM", Type::Text, Type::HouseNumber},
                                                                                                   textColumn("F.DOM")},
    {&Criteria::flat,       {7, 0, 0},   CaseRule::AsTyped, "FLAT",       textColumn("F.KV"),      kNone},
    {&Criteria::locality,   {8, 14, 8},  CaseRule::Upper,   "LOCALITY",   textColumn("P.NAME"),    textColumn("P.NAME")},
    {&Criteria::enterprise, {0, 11, 0},  CaseRule::Upper,   "ENTERPRISE", kNone,                   textColumn("F.NAME")},
};
// clang-format on

QString byCaseRule(CaseRule rule, const QString &text)
{
    switch (rule) {
    case CaseRule::Upper:
        return upperCase(text);
    case CaseRule::Lower:
        return lowerCase(text);
    case CaseRule::AsTyped:
        break;
    }
    return text;
}

// A given criterion's text read as type: its value ready to bind, or nullopt when the text is
// not of that form.
std::optional<Value> readAs(Type type, const QString &text)
{
    switch (type) {
    case Type::Text:
        return Value{std::nullopt, text};
    case Type::Phone:
        if (const auto number = phoneNumber(text)) {
            return Value{*number, QString()};
        }
        return std::nullopt;
    case Type::HouseNumber:
        if (const auto number = houseNumber(text)) {
            return Value{*number, QString()};
        }
        return std::nullopt;
    }
    return std::nullopt;
}

// What the user reads when a criterion's text cannot be read as type (a phone or a house
// number; a text is always read).
QString refusalMessage(Type type, const QString &text)
{
    if (type == Type::HouseNumber) {
        // Only the private persons' query of mode 3 reads the house as an integer.
        return QStringLiteral("Поиск по частным лицам не выполнен: при поиске по обеим базам "
                              "номер дома должен состоять только из цифр, а набрано «%1»")
            .arg(text);
    }
    return QStringLiteral("Не правильно набран номер телефона");
}

// The search query of one view: its text, then a condition for each criterion given in mode
// (the view's own mode or Mixed), then the ordering. The text does not depend on the values, so
// a refused query keeps the text it would have run.
SearchQuery buildSearch(std::string_view view, CriterionColumn CriterionRule::*where,
                        const Criteria &criteria, SearchMode mode, const char *order)
{
    SearchQuery search;
    search.text = fromUtf8(view);
    QList<Condition> conditions;
    std::optional<Refusal> refusal;
    for (const CriterionRule &rule : kRules) {
        const CriterionColumn &column = rule.*where;
        const QString text = CriterionValue(criteria.*rule.criterion);
        if (column.column == nullptr || rule.fieldIn(mode) == 0 || text.isEmpty()) {
            continue;
        }
        search.text += QStringLiteral(" AND %1=:%2")
                           .arg(QLatin1String(column.column), QLatin1String(rule.parameter));
        if (refusal) {
            continue;
        }
        const Type type = mode == Mixed ? column.mixedType : column.type;
        if (std::optional<Value> value = readAs(type, text)) {
            conditions.append(Condition{QLatin1String(column.column), QLatin1String(rule.parameter),
                                        std::move(*value), type});
        } else {
            refusal = Refusal{rule.fieldIn(mode), refusalMessage(type, text)};
        }
    }
    search.text += QLatin1Char(' ') + QLatin1String(order);
    if (refusal) {
        search.values = std::move(*refusal);
    } else {
        search.values = std::move(conditions);
    }
    return search;
}

} // namespace

// Accepts leading blanks, then either a hexadecimal number marked by 0x, 0X, $, x or X, or a
// decimal one with an optional sign. Anything after the digits, even a blank, makes it fail. "
// $1F" gives 31 and "-5" gives -5. Failure is nullopt, which keeps it apart from the valid number
// 0.
std::optional<std::int32_t> phoneNumber(const QString &text)
{
    qsizetype i = 0;
    const qsizetype n = text.size();
    while (i < n && text[i] == QLatin1Char(' ')) {
        ++i;
    }
    const QStringView rest = QStringView(text).mid(i);

    // The prefix is looked for before the sign, so a signed hexadecimal text such as "-$5" goes to
    // the decimal part and fails at the '$'.
    qsizetype prefix = 0;
    if (rest.startsWith(QLatin1String("0x")) || rest.startsWith(QLatin1String("0X"))) {
        prefix = 2;
    } else if (rest.startsWith(QLatin1Char('$')) || rest.startsWith(QLatin1Char('x')) ||
               rest.startsWith(QLatin1Char('X'))) {
        prefix = 1;
    }
    if (prefix > 0) {
        const QStringView digits = rest.mid(prefix);
        if (digits.isEmpty()) {
            return std::nullopt;
        }
        // 64 bits leave room for one more digit beyond the limit, so the range test after each
        // step sees the true value. Leading zeros do no harm.
        std::uint64_t value = 0;
        for (const QChar c : digits) {
            const int d = hexDigit(c);
            if (d < 0) {
                return std::nullopt;
            }
            value = value * 16 + static_cast<std::uint64_t>(d);
            if (value > 0xFFFFFFFFu) {
                return std::nullopt;
            }
        }
        // Two's complement: 80000000 to FFFFFFFF are the negative numbers of the same 32 bits.
        const auto bits = static_cast<std::uint32_t>(value);
        // FFFFFFFF is 4294967295, and less 4294967296 that is -1; 80000000 becomes -2147483648.
        return bits <= 0x7FFFFFFFu
                   ? static_cast<std::int32_t>(bits)
                   : static_cast<std::int32_t>(static_cast<std::int64_t>(bits) - 0x100000000LL);
    }

    qsizetype j = 0;
    bool negative = false;
    if (j < rest.size() && (rest[j] == QLatin1Char('+') || rest[j] == QLatin1Char('-'))) {
        negative = rest[j] == QLatin1Char('-');
        ++j;
    }
    // Reached with no digits left: an empty text, blanks only, or a sign alone.
    if (j == rest.size()) {
        return std::nullopt;
    }
    std::int64_t value = 0;
    for (; j < rest.size(); ++j) {
        if (!isDecimalDigit(rest[j])) {
            return std::nullopt;
        }
        value = value * 10 + (rest[j].unicode() - u'0');
        // The limit here is one above the largest int32, because "-2147483648" needs that
        // magnitude. Testing after each digit also keeps a long text from overflowing the 64-bit
        // value.
        if (value > 2147483648LL) {
            return std::nullopt;
        }
    }
    if (negative) {
        value = -value;
    }
    // Stops "2147483648" without a minus, the one value the loop lets through that does not fit.
    if (value > 2147483647LL) {
        return std::nullopt;
    }
    return static_cast<std::int32_t>(value);
}

// Stricter than phoneNumber: ASCII digits only, with no blanks, sign or prefix, from 0 to
// 2147483647. "007" gives 7, while "12a" and " 12" give nullopt.
std::optional<std::int32_t> houseNumber(const QString &text)
{
    if (text.isEmpty()) {
        return std::nullopt;
    }
    std::int64_t value = 0;
    for (const QChar c : text) {
        if (!isDecimalDigit(c)) {
            return std::nullopt;
        }
        value = value * 10 + (c.unicode() - u'0');
        if (value > 2147483647LL) {
            return std::nullopt;
        }
    }
    return static_cast<std::int32_t>(value);
}

// Only these exact texts count as not given; two blanks or "* " remain a criterion and are
// returned untrimmed. The dialog's phone check and buildSearch both ask here, so they agree on
// which fields count.
QString CriterionValue(const QString &text)
{
    if (text.isEmpty() || text == QLatin1String("*") || text == QLatin1String(" ")) {
        return {};
    }
    return text;
}

QString upperCase(const QString &text)
{
    return convertCase(text, engine::text::toUpper);
}

QString lowerCase(const QString &text)
{
    return convertCase(text, engine::text::toLower);
}

// The result is a field number from 1, or 0 if the mode does not use the criterion. The index
// relies on Private, Enterprise and Mixed being numbered 1 to 3 in the order of the table: the
// phone's {9, 1, 9} gives 1 for Enterprise. NoBase has no entry and is answered first.
int CriterionRule::fieldIn(SearchMode mode) const
{
    return mode == NoBase ? 0 : fields[mode - 1];
}

// The span refers to the static table itself, so it stays valid for the whole run.
std::span<const CriterionRule> criterionRules()
{
    return kRules;
}

// Finds the phone by its member pointer, so the rows may be reordered. NoBase gives 0, which is
// not a field.
int phoneField(SearchMode mode)
{
    for (const CriterionRule &rule : kRules) {
        if (rule.criterion == &Criteria::phone) {
            return rule.fieldIn(mode);
        }
    }
    return 0;
}

// Stores the text of each field the mode uses, in the case its rule asks for. Other criteria keep
// their earlier values, and fieldText is never asked for field 0. A "*" is stored as typed; it is
// dropped only when the query is built.
void copyCriteria(Criteria &criteria, SearchMode mode,
                  const std::function<QString(int field)> &fieldText)
{
    for (const CriterionRule &rule : kRules) {
        if (const int field = rule.fieldIn(mode)) {
            criteria.*rule.criterion = byCaseRule(rule.caseRule, fieldText(field));
        }
    }
}

// Any mode but Mixed is treated as the view's own, so the field numbers always fit the columns
// chosen here.
SearchQuery privateSearch(const Criteria &criteria, SearchMode mode)
{
    return buildSearch(directory::kPrivateView, &CriterionRule::privateColumn, criteria,
                       mode == Mixed ? Mixed : Private, "ORDER BY T.NTLF");
}

SearchQuery enterpriseSearch(const Criteria &criteria, SearchMode mode)
{
    return buildSearch(directory::kEnterpriseView, &CriterionRule::enterpriseColumn, criteria,
                       mode == Mixed ? Mixed : Enterprise, "ORDER BY M.NTLF");
}

std::variant<Search, Refusal> searchFromFields(const Criteria &stored, SearchMode mode,
                                               const std::function<QString(int field)> &fieldText)
{
    Search search{stored, std::nullopt, std::nullopt};
    copyCriteria(search.criteria, mode, fieldText);
    if (mode == Enterprise || mode == Mixed) {
        search.enterprises = enterpriseSearch(search.criteria, mode);
    }
    if (mode == Private || mode == Mixed) {
        search.privatePersons = privateSearch(search.criteria, mode);
    }
    // The phone is the first criterion of the table and is read by the phone rules in every
    // view, so a phone that is no number is the refusal of each query there is.
    const int phone = phoneField(mode);
    for (const std::optional<SearchQuery> *query : {&search.enterprises, &search.privatePersons}) {
        if (const Refusal *refusal = *query ? (*query)->refusal() : nullptr;
            refusal && refusal->field == phone) {
            return *refusal;
        }
    }
    return search;
}

const Refusal *runOn(directory::Query &query, const SearchQuery &search)
{
    query.setText(search.text);
    const QList<Condition> *conditions = search.conditions();
    if (conditions == nullptr) {
        return search.refusal();
    }
    for (const Condition &condition : *conditions) {
        if (condition.value.integer) {
            query.bindInteger(condition.parameter, *condition.value.integer);
        } else {
            query.bindText(condition.parameter, condition.value.text);
        }
    }
    query.open();
    return nullptr;
}

} // namespace search
