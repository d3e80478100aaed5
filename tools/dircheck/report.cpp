// Writing the check's findings: the causes' names and titles, a record's fields as text, and
// the explanation of each finding, made from its few numbers and the tables when it is printed.
#include "report.h"

#include "engine/text/cp1251.h"

#include <algorithm>
#include <cstdio>

namespace dircheck {

using Table = engine::TableFile;
using FieldType = Table::FieldType;

namespace {

// Decides where textReport() prints a cause: those of Tables inside the block of the table
// concerned, the others under the heading of their section.
enum class Section { Tables, Dropped, Repeated, Texts };

// The views point at string literals, so they stay valid for the whole run and causeCode() can
// hand them out without a copy.
struct CauseInfo {
    Section section;
    std::string_view code;
    std::string_view title;
};

// In the order of Cause.
constexpr CauseInfo kCauses[kCauseCount] = {
    {Section::Tables, "lenient", "Принято с допущением"},
    {Section::Tables, "star-cell", "Число не поместилось в поле (звёздочки), прочитано как пустое"},
    {Section::Tables, "bad-number", "В числовом поле не число, прочитано как пустое"},
    {Section::Tables, "code-page-mark",
     "Тексты по виду в другой кодовой странице, чем отмечена для таблицы"},
    {Section::Dropped, "phone-unknown-account",
     "Телефоны неизвестных лицевых счетов: в Lico.dbf нет абонента с таким LSCHET"},
    {Section::Dropped, "subscriber-no-phone",
     "Абоненты без телефона: в PayTLF.dbf нет номера их лицевого счёта, кроме 0"},
    {Section::Dropped, "phone-zero",
     "Телефон 0 или пустой номер: такие строки не показываются и не считаются"},
    {Section::Dropped, "subscriber-no-street",
     "Абоненты на несуществующей улице: в ULICA.dbf нет их пары PUNKT, ULICA"},
    {Section::Dropped, "subscriber-no-locality",
     "Абоненты в несуществующем населённом пункте: в Punkt.dbf нет их PUNKT"},
    {Section::Dropped, "place-unknown-firm",
     "Телефоны неизвестных предприятий: в FIRMA.dbf нет предприятия с таким LSCHET"},
    {Section::Dropped, "firm-no-street",
     "Предприятия на несуществующей улице: в ULICA.dbf нет их пары PUNKT, ULICA"},
    {Section::Dropped, "firm-no-locality",
     "Предприятия в несуществующем населённом пункте: в Punkt.dbf нет их PUNKT"},
    {Section::Dropped, "place-no-phone",
     "Телефоны предприятий без номера: показываются в списке, но не считаются"},
    {Section::Repeated, "subscriber-account-twice",
     "Лицевой счёт у нескольких абонентов: каждый телефон счёта показывается у каждого из них"},
    {Section::Repeated, "firm-account-twice",
     "Лицевой счёт у нескольких предприятий: каждый телефон счёта показывается у каждого из "
     "них"},
    {Section::Repeated, "phone-twice", "Один номер телефона в нескольких строках"},
    {Section::Repeated, "street-twice",
     "Улица определена несколько раз для одного пункта: её жители и предприятия показываются "
     "по разу на каждое определение"},
    {Section::Repeated, "locality-twice",
     "Населённый пункт определён несколько раз: его жители и предприятия показываются по разу "
     "на каждое определение"},
    {Section::Texts, "latin-in-cyrillic", "Латинские буквы в русском слове"},
    {Section::Texts, "cyrillic-in-latin", "Русские буквы в латинском слове"},
    {Section::Texts, "blanks", "Пробел в начале текста или два пробела подряд"},
    {Section::Texts, "lower-case",
     "Строчные буквы там, где поиск сравнивает прописными или где остальные записи столбца "
     "написаны прописными"},
    {Section::Texts, "upper-case", "Прописные буквы в отделе: поиск сравнивает отделы строчными"},
    {Section::Texts, "foreign-char", "Знаки, которые не буквы, не цифры и не знаки препинания"},
    {Section::Texts, "yo-spelling", "Ё и Е написаны по-разному в записях одного лицевого счёта"},
};

// Every cause has its entry, in the order of the enumeration.
static_assert(kCauses[kCauseCount - 1].code == "yo-spelling" &&
              kCauses[std::size_t(Cause::UpperCase)].code == "upper-case");

// The cause's number is the index, so a new cause needs its entry at the same position in kCauses.
// A shifted entry would put findings under another cause's title.
const CauseInfo &infoOf(Cause cause)
{
    return kCauses[std::size_t(cause)];
}

// Literals in this file are UTF-8 already, while table texts and field names arrive in
// Windows-1251. Converting at the point of use keeps the two from being mixed in one string.
std::string utf8(std::string_view cp1251)
{
    return engine::text::toUtf8(cp1251);
}

// The mask keeps the result to two digits, even if a char was widened with its sign, so the text
// is 4 characters and fits the buffer.
std::string hexByte(unsigned b)
{
    char buf[8];
    std::snprintf(buf, sizeof buf, "0x%02X", b & 0xFFu);
    return buf;
}

// A text for the report: control bytes as <0x09>, everything else in UTF-8.
std::string visible(std::string_view cp1251)
{
    std::string out;
    // Start of the run of plain bytes not yet copied. Runs are converted whole, and a control byte
    // ends one: for "A", a tab, "B" the output is "A", "<0x09>", "B".
    std::size_t from = 0;
    for (std::size_t i = 0; i < cp1251.size(); ++i) {
        const auto b = static_cast<unsigned char>(cp1251[i]);
        if (b >= 0x20 && b != 0x7F)
            continue;
        out += utf8(cp1251.substr(from, i - from));
        out += "<" + hexByte(b) + ">";
        from = i + 1;
    }
    // The run after the last control byte, or the whole text if there was none; empty when the
    // text ends in a control byte.
    out += utf8(cp1251.substr(from));
    return out;
}

// A text for a TSV cell: tabs and line breaks as blanks.
std::string cell(std::string_view cp1251)
{
    // Replacing after the conversion is sound, because in UTF-8 these three byte values occur only
    // as the characters themselves. One blank replaces one character, so the row keeps its number
    // of columns.
    std::string out = utf8(cp1251);
    for (char &c : out)
        if (c == '\t' || c == '\n' || c == '\r')
            c = ' ';
    return out;
}

std::string_view trimmedRaw(std::string_view s)
{
    // Numbers stand at the right of their field, so the filling to remove is mostly in front; the
    // end is left to withoutPad(). A cell of nothing but blanks comes out empty, which explain()
    // takes as an empty number.
    while (!s.empty() && (s.front() == ' ' || s.front() == '\0'))
        s.remove_prefix(1);
    return engine::withoutPad(s);
}

// A field's value as the file holds it: a text without its pad blanks, a number as written;
// an I field (four binary bytes) as the integer the reader makes of them.
std::string valueOf(const Table &t, std::uint32_t record, std::size_t field)
{
    switch (t.fields()[field].type) {
    case FieldType::Character:
        return std::string(t.text(record, field));
    case FieldType::Integer:
        // The raw bytes of such a field are binary and would print as control characters, so this
        // type goes through the reader's numbers.
        return std::to_string(t.numbers(field).integer(record));
    default:
        break;
    }
    // Taken from the raw cell and not from the parsed number: a cell read as empty still shows its
    // stars or letters here, and explain() needs them to tell the reasons apart.
    return std::string(trimmedRaw(t.raw(record, field)));
}

std::string fieldName(const LoadedTable &t, std::uint16_t field)
{
    // A finding about a whole record or table has no field. Its name is then empty, which leaves
    // the column blank in the TSV report.
    return field == kNoField ? std::string() : utf8(t.table->fields()[field].name);
}

// One line for the whole record, in the order of the table's fields, as in "LSCHET=120,
// ULICA=«...»". Only character fields get the quotes, which make an empty text or a blank at its
// start visible.
std::string fieldsText(const LoadedTable &lt, std::uint32_t record)
{
    const Table &t = *lt.table;
    std::string out;
    for (std::size_t f = 0; f < t.fields().size(); ++f) {
        if (f)
            out += ", ";
        out += utf8(t.fields()[f].name);
        out += '=';
        const std::string v = valueOf(t, record, f);
        if (t.fields()[f].type == FieldType::Character)
            out += "«" + visible(v) + "»";
        else
            out += visible(v);
    }
    return out;
}

std::string value(const LoadedTable &lt, std::uint32_t record, std::string_view field)
{
    // A table may lack the field asked for; a dash then stands for the value, so that the
    // explanation can still be printed. An empty result is something else: the field exists and
    // its cell is empty.
    const auto f = lt.table->findField(field);
    return f ? visible(valueOf(*lt.table, record, *f)) : std::string("—");
}

// Expects a field name that is plain ASCII, since it goes into the UTF-8 report without
// conversion.
std::string named(const LoadedTable &lt, std::uint32_t record, std::string_view field)
{
    return std::string(field) + " " + value(lt, record, field);
}

std::string times(std::uint32_t n)
{
    // Russian takes "раза" after 2, 3 and 4, except after 12, 13 and 14: 2 and 22 give "раза",
    // while 1, 5, 12 and 112 give "раз".
    const std::uint32_t tens = n % 100, ones = n % 10;
    const bool few = ones >= 2 && ones <= 4 && !(tens >= 12 && tens <= 14);
    return std::to_string(n) + (few ? " раза" : " раз");
}

// A byte that the check points at: the character, its code and, for the invisible ones, a name.
std::string describeByte(unsigned b)
{
    std::string name;
    // Named here are bytes that would be invisible or misleading between quotes. The code is added
    // to each name, which tells apart the two kinds of line break that share one.
    switch (b) {
    case 0x00:
        name = "нулевой байт";
        break;
    case 0x09:
        name = "табуляция";
        break;
    case 0x0A:
    case 0x0D:
        name = "перевод строки";
        break;
    case 0xA0:
        name = "неразрывный пробел";
        break;
    case 0xAD:
        name = "мягкий перенос";
        break;
    case 0x98:
        name = "байт, которому в кодировке нет знака";
        break;
    default:
        // The remaining control bytes share one general name; anything else can be printed and is
        // shown as its character, converted from Windows-1251.
        if (b < 0x20 || b == 0x7F)
            name = "управляющий знак";
        else
            name = "«" + utf8(std::string(1, char(b))) + "»";
    }
    return name + " (байт " + hexByte(b) + ")";
}

// Worded to fit into the middle of the BadNumber explanation, between the cell and the words
// saying it was read as empty.
std::string emptyCellWhy(Table::EmptyCell why)
{
    using EmptyCell = Table::EmptyCell;
    switch (why) {
    case EmptyCell::Stars:
        return "звёздочки вместо числа";
    case EmptyCell::NotANumber:
        return "не число";
    case EmptyCell::OutOfRange:
        return "число вне допустимых пределов";
    case EmptyCell::Fraction:
        return "дробное число в поле без дробной части, где рядом целые, которые дробными не "
               "хранятся точно";
    }
    return {};
}

// Turns the numbers of a finding into a sentence. What a and b mean depends on the cause: a
// position, a record, a count, an index or a flag. Whoever changes what the check stores for a
// cause has to change its case here as well.
std::string explain(const Tables &tables, Cause cause, const Finding &f)
{
    const LoadedTable &lt = tables[std::size_t(f.table)];
    const std::string field = fieldName(lt, f.field);
    // Built for each finding but used only by the causes whose a is a position in the text. For
    // the others this prefix means nothing and is dropped.
    const std::string at = field + ", знак " + std::to_string(f.a) + ": ";
    switch (cause) {
    case Cause::Lenient:
        // Here a is an index into the table's own list of notes, so that list must be the one the
        // finding was made from.
        return lt.table->notes().lenient[f.a];
    case Cause::StarCell:
        // Shows the raw cell, because the reader gives no value for it; the stars are the
        // evidence.
        return "поле " + field + " «" + visible(trimmedRaw(lt.table->raw(f.record, f.field))) +
               "» прочитано как пустое";
    case Cause::BadNumber:
        return "поле " + field + " «" + visible(trimmedRaw(lt.table->raw(f.record, f.field))) +
               "»: " + emptyCellWhy(Table::EmptyCell(f.a)) + ", прочитано как пустое";
    case Cause::CodePageMark:
        // A non-zero a means that the texts look like DOS 866 while the table is taken as
        // Windows-1251, and 0 the reverse. With a page file the sentence names that file as the
        // source of the mark, otherwise it speaks of the mark alone.
        if (!lt.table->notes().pageFile.empty())
            return f.a ? "похоже на DOS 866, а файл " + lt.table->notes().pageFile +
                             " называет Windows-1251"
                       : "похоже на Windows-1251, а файл " + lt.table->notes().pageFile +
                             " называет DOS 866";
        return f.a ? "похоже на DOS 866, а отмечено как Windows-1251"
                   : "похоже на Windows-1251, а отмечено как DOS 866";
    case Cause::PhoneUnknownAccount:
        return "нет абонента с " + named(lt, f.record, "LSCHET");
    case Cause::SubscriberNoPhone:
        return "нет телефона у " + named(lt, f.record, "LSCHET");
    case Cause::PhoneZero: {
        // The order of the tests matters. An empty cell has to go first, since the search for
        // something other than a star finds nothing in it either and would report stars.
        const std::string number = value(lt, f.record, "NTLF");
        if (number.empty())
            return "номер пустой";
        if (number.find_first_not_of('*') == std::string::npos)
            return "номер из звёздочек прочитан как пустой";
        // The cell holds something other than stars, but the reader made no number of it. Only
        // when it did make one is the number reported as 0.
        if (const auto ntlf = lt.table->findField("NTLF");
            ntlf && lt.table->numbers(*ntlf).isNull(f.record))
            return "номер «" + number + "» не число, прочитан как пустой";
        return "номер 0";
    }
    case Cause::SubscriberNoStreet:
    case Cause::FirmNoStreet:
        return "нет улицы " + named(lt, f.record, "PUNKT") + ", " + named(lt, f.record, "ULICA");
    case Cause::SubscriberNoLocality:
    case Cause::FirmNoLocality:
        return "нет пункта " + named(lt, f.record, "PUNKT");
    case Cause::PlaceUnknownFirm:
        return "нет предприятия с " + named(lt, f.record, "LSCHET");
    case Cause::PlaceNoPhone: {
        // The same tests as for PhoneZero but without the zero: what is neither empty nor all
        // stars is reported as not being a number.
        const std::string number = value(lt, f.record, "NTLF");
        if (number.empty())
            return "поле NTLF пустое";
        if (number.find_first_not_of('*') == std::string::npos)
            return "номер из звёздочек прочитан как пустой";
        return "номер «" + number + "» не число, прочитан как пустой";
    }
    case Cause::AccountTwiceLico:
        // Here a is the number of records that share the account, the one shown included in the
        // wording.
        return named(lt, f.record, "LSCHET") + " у " + std::to_string(f.a) + " абонентов";
    case Cause::AccountTwiceFirma:
        return named(lt, f.record, "LSCHET") + " у " + std::to_string(f.a) + " предприятий";
    case Cause::PhoneTwice: {
        std::string where;
        // Adds one table's share and skips a table without the number. With a = 2 and b = 1 the
        // text becomes "в PayTLF.dbf 2 раза, в MESTO.dbf 1 раз". From 255 on the count is given as
        // "255 or more", not as an exact figure.
        auto count = [&](std::uint32_t n, std::string_view table) {
            if (n == 0)
                return;
            if (!where.empty())
                where += ", ";
            where += "в " + std::string(table) + " " + (n >= 255 ? "255 раз и больше" : times(n));
        };
        count(f.a, "PayTLF.dbf");
        count(f.b, "MESTO.dbf");
        return "номер " + value(lt, f.record, "NTLF") + ": " + where;
    }
    case Cause::StreetTwice:
        return named(lt, f.record, "PUNKT") + ", " + named(lt, f.record, "ULICA") + " определены " +
               times(f.a);
    case Cause::LocalityTwice:
        return named(lt, f.record, "PUNKT") + " определён " + times(f.a);
    case Cause::LatinInCyrillic:
        // The letter in b is a Windows-1251 byte. It is converted and named as Latin in words,
        // because it can look the same as the Russian one.
        return at + "латинская буква «" + utf8(std::string(1, char(f.b))) + "» в русском слове";
    case Cause::CyrillicInLatin:
        return at + "русская буква «" + utf8(std::string(1, char(f.b))) + "» в латинском слове";
    case Cause::Blanks:
        // With b set, a gives the place of the double blank. Without it the blank is at the start,
        // so no position is printed.
        return f.b ? at + "два пробела подряд" : field + ": пробел в начале";
    case Cause::LowerCase:
        // A non-zero b means the search itself compares in capitals, so the record is missed; 0
        // means only that the text differs from the rest of its column.
        return field + (f.b ? ": строчные буквы, а поиск сравнивает прописными"
                            : ": строчные буквы, а остальные записи столбца прописными");
    case Cause::UpperCase:
        return field + ": прописные буквы, а поиск сравнивает строчными";
    case Cause::ForeignChar:
        return at + describeByte(f.b);
    case Cause::YoSpelling: {
        // Here a is the other record's number counted from 1, as printed, so 1 is taken off to
        // read it. Both records are in the same table and the same field is compared.
        const std::string other = visible(lt.table->text(f.a - 1, f.field));
        return field + ": «" + visible(lt.table->text(f.record, f.field)) + "», а в записи " +
               std::to_string(f.a) + " того же счёта «" + other + "»";
    }
    }
    // Reached only by a value that has no case above; each case returns by itself.
    return {};
}

std::string versionName(unsigned char v)
{
    // The bytes the writers use whose name the low bits do not tell; the others by those bits.
    struct Known {
        unsigned char byte;
        const char *name;
    };
    static constexpr Known kKnown[] = {
        {0x8B, "dBASE IV, с файлом memo"},
        {0x8C, "dBASE 7, с файлом memo"},
        {0xF5, "FoxPro 2, с файлом memo"},
        {0xFB, "FoxBASE"},
    };
    std::string name;
    // Looked up first, because the low bits would mislead for these bytes: 0x8B has 3 in them and
    // would come out as dBASE III, 0xFB likewise.
    const auto known = std::find_if(std::begin(kKnown), std::end(kKnown),
                                    [v](const Known &k) { return k.byte == v; });
    if (known != std::end(kKnown)) {
        // The names in the table already mention the memo file where it applies, so the test of
        // the high bit is kept to the branch below.
        name = known->name;
    } else if (v >= 0x30 && v <= 0x32) {
        // Also ahead of the low bits, which are 0, 1 and 2 here: two of these bytes would be
        // unknown and 0x32 would pass for FoxBASE.
        name = "Visual FoxPro";
    } else {
        // The low three bits give the family and the high bit the memo file: 0x03 is dBASE III,
        // and 0x83 is the same with a memo file.
        switch (v & 0x07) {
        case 2:
            name = "FoxBASE";
            break;
        case 3:
            name = "dBASE III";
            break;
        case 4:
            name = "dBASE IV или 7";
            break;
        case 5:
            name = "dBASE V";
            break;
        case 6:
            name = "dBASE IV SQL";
            break;
        default:
            name = "неизвестный";
        }
        if (v & 0x80)
            name += ", с файлом memo";
    }
    return name + " (байт " + hexByte(v) + ")";
}

std::string codePage(const Table::Notes &notes)
{
    // Added to each of the answers below, so that the header's own byte can be seen even where
    // something else decided the page.
    const std::string byte = " (байт 29 = " + hexByte(notes.languageDriver) + ")";
    // The order follows how the page was decided: a guess from the texts first, then a page file,
    // then the header. The dos866 flag can be set in each of these, so testing it earlier would
    // name the header as the source by mistake.
    if (notes.codePageDetected)
        return std::string(notes.dos866 ? "DOS 866" : "Windows-1251") +
               ", в заголовке не отмечена, выбрана по тексту" + byte;
    if (!notes.pageFile.empty())
        return std::string(notes.dos866 ? "DOS 866" : "Windows-1251") + ", по файлу " +
               notes.pageFile + " («" + notes.pageFileText + "»), в заголовке не отмечена" + byte +
               (notes.dos866 ? "; тексты перекодированы в Windows-1251" : "");
    if (notes.dos866)
        return "DOS 866, отмечена в заголовке" + byte + "; тексты перекодированы в Windows-1251";
    // Told apart from the last case only in the wording: both are Windows-1251, but here the
    // header says so and there it is assumed.
    if (notes.languageDriver == 0xC9)
        return "Windows-1251, отмечена в заголовке" + byte;
    return "Windows-1251 по умолчанию" + byte;
}

std::string date(const Table::Notes &notes)
{
    char buf[48];
    // Written from the header's numbers without correction, so an impossible date is still shown
    // as it stands.
    std::snprintf(buf, sizeof buf, "%02d.%02d.%04d", notes.updateDay, notes.updateMonth,
                  notes.updateYear);
    std::string s = buf;
    // Month and day are tested against their own ranges, each by itself; a header of zeros
    // therefore prints its date with the remark.
    if (notes.updateMonth < 1 || notes.updateMonth > 12 || notes.updateDay < 1 ||
        notes.updateDay > 31)
        s += " (такой даты нет)";
    return s;
}

// Call only when shown is less than total, as the subtraction is unsigned. With 57 findings and a
// limit of 20 it announces 37 more.
std::string more(std::size_t shown, std::size_t total)
{
    return "    … и ещё " + std::to_string(total - shown) + " (все покажет --limit 0)\n";
}

// Tells whether the file name can stand once in the cause's title. An empty list gives true, but
// then there is no first finding to take the name from, so the caller skips empty lists
// beforehand.
bool singleTable(const std::vector<Finding> &found)
{
    for (const Finding &f : found)
        if (f.table != found.front().table)
            return false;
    return true;
}

} // namespace

// Gives code outside this file the same form of control bytes as the reports here.
std::string visibleText(std::string_view cp1251)
{
    return visible(cp1251);
}

// The same code that stands in the cause column of the TSV report, so the two can be matched.
std::string_view causeCode(Cause cause)
{
    return infoOf(cause).code;
}

std::string textReport(const std::filesystem::path &workingDirectory, const Tables &tables,
                       const CheckResult &result, std::size_t limit)
{
    std::string out;
    const auto &found = result.findings;
    // The limit applies to each list separately, not to the report as a whole, and 0 lifts it. The
    // result does not exceed n, so it can bound the loops directly.
    auto shown = [&](std::size_t n) { return limit == 0 ? n : std::min(n, limit); };

    out += "Проверка таблиц справочника в папке " + workingDirectory.string() + "\n\n";
    out += "ТАБЛИЦЫ\n";
    for (std::size_t i = 0; i < kTableCount; ++i) {
        const LoadedTable &lt = tables[i];
        const Table &t = *lt.table;
        const auto &notes = t.notes();
        // Needs each of the tables loaded, as the pointers are followed without a test; run()
        // leaves before this when loading gave errors.
        out += "\n" + lt.fileName + ": " + lt.path.string() + "\n";
        out += "  формат: " + versionName(notes.version) + "\n";
        out += "  кодовая страница: " + codePage(notes) + "\n";
        // Printed next to the code page it casts doubt on, and outside the limit. The findings of
        // all tables share one list, hence the choice by table.
        for (const Finding &f : found[std::size_t(Cause::CodePageMark)])
            if (std::size_t(f.table) == i)
                out += "  " + explain(tables, Cause::CodePageMark, f) + "\n";
        // Deleted records are the difference between all records and the live ones.
        out += "  записей: " + std::to_string(t.recordCount()) +
               ", из них удалённых: " + std::to_string(t.recordCount() - t.liveCount()) + "\n";
        out += "  последнее изменение по заголовку: " + date(notes) + "\n";
        for (const std::string &line : notes.lenient)
            out += "  принято с допущением: " + line + "\n";
        // The cells read as empty, by cause: those of stars, and those that hold no number.
        const std::pair<Cause, std::string_view> cellCauses[] = {
            {Cause::StarCell, "числа, не поместившиеся в поле (звёздочки), прочитаны как пустые"},
            {Cause::BadNumber, "в числовых полях не числа, прочитаны как пустые"},
        };
        for (const auto &[cause, heading] : cellCauses) {
            // Gathered first, because the heading gives the number of cells in this table alone
            // and the limit counts within it. Pointers avoid copying, and the findings outlive the
            // loop.
            std::vector<const Finding *> cells;
            for (const Finding &f : found[std::size_t(cause)])
                if (std::size_t(f.table) == i)
                    cells.push_back(&f);
            if (cells.empty())
                continue;
            out += "  " + std::string(heading) + ": " + std::to_string(cells.size()) + "\n";
            // Records are numbered from 0 in the code and from 1 in the report, so index 0 is
            // printed as record 1.
            for (std::size_t s = 0; s < shown(cells.size()); ++s)
                out += "    запись " + std::to_string(cells[s]->record + 1) + ": " +
                       explain(tables, cause, *cells[s]) + "\n";
            if (shown(cells.size()) < cells.size())
                out += more(shown(cells.size()), cells.size());
        }
    }

    // Section::Tables is left out, as its causes are already printed in the blocks above; they
    // still count in the total at the end.
    const std::pair<Section, std::string_view> sections[] = {
        {Section::Dropped, "СТРОКИ, КОТОРЫЕ НЕ ПОПАДАЮТ В СПИСКИ ИЛИ В ИХ СЧЁТ"},
        {Section::Repeated, "СТРОКИ, КОТОРЫЕ ПОВТОРЯЮТСЯ ИЛИ СОВПАДАЮТ"},
        {Section::Texts, "ТЕКСТЫ, ИЗ-ЗА КОТОРЫХ ПОИСК НЕ НАХОДИТ ЗАПИСЬ"},
    };
    for (const auto &[section, heading] : sections) {
        // Counts the findings of the section in full, whatever the limit. The heading is printed
        // even with 0, so that the reader sees that the section was checked.
        std::size_t inSection = 0;
        for (std::size_t c = 0; c < kCauseCount; ++c)
            if (kCauses[c].section == section)
                inSection += found[c].size();
        out += "\n" + std::string(heading) + ": " + std::to_string(inSection) + "\n";
        for (std::size_t c = 0; c < kCauseCount; ++c) {
            // Causes without findings get no title. This also guarantees that the list has a first
            // element for the file name below.
            if (kCauses[c].section != section || found[c].empty())
                continue;
            const auto &list = found[c];
            // If the findings come from one table, its name stands once in the title; otherwise
            // each row begins with its own.
            const bool one = singleTable(list);
            out += "\n  " + std::string(kCauses[c].title) + " — ";
            if (one)
                out += tables[std::size_t(list.front().table)].fileName + ": ";
            out += std::to_string(list.size()) + "\n";
            // These rows are in the list but not in the status bar, so both numbers are given here
            // to show the difference next to its reason.
            if (Cause(c) == Cause::PlaceNoPhone)
                out += "  Строк в списке предприятий: " + std::to_string(result.enterpriseRows) +
                       ", а в строке состояния: " + std::to_string(result.enterpriseCounted) +
                       ".\n";
            for (std::size_t i = 0; i < shown(list.size()); ++i) {
                const Finding &f = list[i];
                const LoadedTable &lt = tables[std::size_t(f.table)];
                out += "    ";
                if (!one)
                    out += lt.fileName + ", ";
                // Two lines for each finding: the record with all its fields, then the explanation
                // indented below it.
                out += "запись " + std::to_string(f.record + 1) + ": " + fieldsText(lt, f.record) +
                       "\n      " + explain(tables, Cause(c), f) + "\n";
            }
            if (shown(list.size()) < list.size())
                out += more(shown(list.size()), list.size());
        }
    }

    out += "\nСПИСКИ\n";
    out += "  абоненты - строк: " + std::to_string(result.privateRows) +
           ", столько же в строке состояния\n";
    out += "  предприятия - строк: " + std::to_string(result.enterpriseRows) +
           ", в строке состояния: " + std::to_string(result.enterpriseCounted) + "\n";
    // The same total that run() turns into its exit code, so the closing sentence and the code
    // agree. It includes the findings of the tables part and those cut by the limit.
    const std::size_t total = result.total();
    out += "\n";
    if (total == 0)
        out += "Ничего не найдено: все записи попадают в списки, повторов и опечаток нет.\n";
    else
        out += "Всего найдено: " + std::to_string(total) + ".\n";
    return out;
}

std::string tsvReport(const Tables &tables, const CheckResult &result, std::size_t limit)
{
    // The last heading stands for as many columns as the table has fields, so rows of different
    // tables differ in length after the fifth column.
    std::string out = "таблица\tзапись\tпричина\tполе\tпояснение\tполя записи\n";
    for (std::size_t c = 0; c < kCauseCount; ++c) {
        const auto &list = result.findings[c];
        // As in the text report, the limit holds for each cause, but here no line tells how many
        // rows were left out.
        const std::size_t n = limit == 0 ? list.size() : std::min(list.size(), limit);
        for (std::size_t i = 0; i < n; ++i) {
            const Finding &f = list[i];
            const LoadedTable &lt = tables[std::size_t(f.table)];
            out += lt.fileName + '\t';
            // A finding about a whole table has no record. Its cell stays blank, but the tab after
            // it is still written, which keeps the following columns in place.
            if (f.record != kNoRecord)
                out += std::to_string(f.record + 1);
            out += '\t';
            out += kCauses[c].code;
            out += '\t' + fieldName(lt, f.field) + '\t';
            std::string why = explain(tables, Cause(c), f);
            // Control bytes of table texts are already written out as codes by visible(); this
            // covers what may come from elsewhere, such as the reader's notes. A tab or line break
            // would split the row.
            for (char &ch : why)
                if (ch == '\t' || ch == '\n')
                    ch = ' ';
            out += why;
            // Without a record there are no values to read, so the row ends after the explanation.
            // Otherwise each field gets its cell, even an empty one, in the table's own order.
            if (f.record != kNoRecord)
                for (std::size_t field = 0; field < lt.table->fields().size(); ++field)
                    out += '\t' + cell(valueOf(*lt.table, f.record, field));
            out += '\n';
        }
    }
    return out;
}

} // namespace dircheck
