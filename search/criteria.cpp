// Search criteria: phone and house numbers, letter cases, and the search queries.
#include "search/criteria.h"

#include "directory/query.h"
#include "directory/views.h"
#include "engine/text/cp1251.h"

#include <stdexcept>
#include <string>

namespace search {

namespace {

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

bool isDecimalDigit(QChar c)
{
    return c.unicode() >= u'0' && c.unicode() <= u'9';
}

// Each character of the page through `change`, a case rule of the code page; characters that
// the page lacks, surrogate halves included, stay as they are.
QString convertCase(const QString &text, char16_t (*change)(char16_t))
{
    QString out = text;
    for (QChar &c : out) {
        c = QChar(change(c.unicode()));
    }
    return out;
}

QString fromUtf8(std::string_view text)
{
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// Adds the condition of one criterion when it is given.
void addCondition(SearchQuery &search, const char *column, const char *parameter,
                  const QString &criterion, Condition::Type type = Condition::Type::Text)
{
    const QString value = CriterionValue(criterion);
    if (value.isEmpty()) {
        return;
    }
    search.text +=
        QStringLiteral(" AND %1=:%2").arg(QLatin1String(column), QLatin1String(parameter));
    search.conditions.append(
        Condition{QLatin1String(column), QLatin1String(parameter), value, type});
}

} // namespace

std::optional<std::int32_t> phoneNumber(const QString &text)
{
    qsizetype i = 0;
    const qsizetype n = text.size();
    while (i < n && text[i] == QLatin1Char(' ')) {
        ++i;
    }
    const QStringView rest = QStringView(text).mid(i);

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
    if (j == rest.size()) {
        return std::nullopt;
    }
    std::int64_t value = 0;
    for (; j < rest.size(); ++j) {
        if (!isDecimalDigit(rest[j])) {
            return std::nullopt;
        }
        value = value * 10 + (rest[j].unicode() - u'0');
        if (value > 2147483648LL) {
            return std::nullopt;
        }
    }
    if (negative) {
        value = -value;
    }
    if (value > 2147483647LL) {
        return std::nullopt;
    }
    return static_cast<std::int32_t>(value);
}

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

SearchQuery privateSearch(const Criteria &criteria, SearchMode mode)
{
    using Type = Condition::Type;
    SearchQuery search;
    search.text = fromUtf8(directory::kPrivateView);
    addCondition(search, "T.NTLF", "PHONE", criteria.phone, Type::Phone);
    if (mode == Mixed) {
        addCondition(search, "U.NAME", "STREET", criteria.street);
        addCondition(search, "F.DOM", "HOUSE", criteria.house, Type::HouseNumber);
        addCondition(search, "P.NAME", "LOCALITY", criteria.locality);
    } else {
        addCondition(search, "F.FAM", "SURNAME", criteria.surname);
        addCondition(search, "F.IMIA", "FIRSTNAME", criteria.firstName);
        addCondition(search, "F.OTCH", "PATRONYMIC", criteria.patronymic);
        addCondition(search, "U.NAME", "STREET", criteria.street);
        addCondition(search, "F.DOM", "HOUSE", criteria.house);
        addCondition(search, "F.KV", "FLAT", criteria.flat);
        addCondition(search, "P.NAME", "LOCALITY", criteria.locality);
    }
    search.text += QStringLiteral(" ORDER BY T.NTLF");
    return search;
}

SearchQuery enterpriseSearch(const Criteria &criteria, SearchMode mode)
{
    using Type = Condition::Type;
    SearchQuery search;
    search.text = fromUtf8(directory::kEnterpriseView);
    addCondition(search, "M.NTLF", "PHONE", criteria.phone, Type::Phone);
    if (mode != Mixed) {
        addCondition(search, "M.NAME", "DEPARTMENT", criteria.department);
    }
    addCondition(search, "U.NAME", "STREET", criteria.street);
    addCondition(search, "F.DOM", "HOUSE", criteria.house);
    addCondition(search, "P.NAME", "LOCALITY", criteria.locality);
    if (mode != Mixed) {
        addCondition(search, "F.NAME", "ENTERPRISE", criteria.enterprise);
    }
    search.text += QStringLiteral(" ORDER BY M.NTLF");
    return search;
}

void runOn(directory::Query &query, const SearchQuery &search)
{
    query.setText(search.text);
    for (const Condition &condition : search.conditions) {
        switch (condition.type) {
        case Condition::Type::Text:
            query.bindText(condition.parameter, condition.value);
            break;
        case Condition::Type::Phone: {
            const auto number = phoneNumber(condition.value);
            if (!number) {
                throw std::runtime_error(
                    QStringLiteral("Номер телефона «%1» не является целым числом")
                        .arg(condition.value)
                        .toStdString());
            }
            query.bindInteger(condition.parameter, *number);
            break;
        }
        case Condition::Type::HouseNumber: {
            const auto number = houseNumber(condition.value);
            if (!number) {
                throw std::runtime_error(
                    QStringLiteral("Поиск по частным лицам не выполнен: при поиске по обеим "
                                   "базам номер дома должен состоять только из цифр, а набрано "
                                   "«%1»")
                        .arg(condition.value)
                        .toStdString());
            }
            query.bindInteger(condition.parameter, *number);
            break;
        }
        }
    }
    query.open();
}

} // namespace search
