// The page codec: one item layout, the packed pages, and the file's writer and reader.
#include "reports/pagecodec.h"

#include <QIODevice>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <type_traits>

namespace reports::pagecodec {

namespace {

// Turns report pages into bytes and back in two forms: a deflated one for memory, made by pack()
// and undone by unpack(), and the file form, written by appendHeader() and appendPage() and read
// by Reader. Both take an item's fields through itemField() and setItemField(), so a change to
// those two switches changes both forms at once. A file is read strictly forward: readHeader()
// fixes the version that readPage() goes by, and finish() judges the stream after the last page.
constexpr char kMagic[8] = {'D', 'I', 'R', 'P', 'A', 'G', 'E', 'S'};
// 1: items without fits; 2: a fitted text's item carries its stretch and size.
constexpr std::uint16_t kVersion = 2;

// The one layout of an item, in memory and in the file alike: six u16 fields in this order,
// then, for a fitted text, whose style has its top bit set, its stretch and size.
constexpr std::uint16_t kFittedBit = 0x8000;
// The loops over the fields, the buffer size in pack() and the smallest item in readPage() all
// rest on this number, so it has to match the cases of both switches below.
constexpr int kItemFields = 6;

// Signed positions travel as their bit pattern: -1 goes out as 0xFFFF, and the cast in
// setItemField() makes it -1 again.
std::uint16_t itemField(const Item &i, int f)
{
    switch (f) {
    case 0:
        return static_cast<std::uint16_t>(i.leftHundredths);
    case 1:
        return static_cast<std::uint16_t>(i.topHundredths);
    case 2:
        return static_cast<std::uint16_t>(i.widthHundredths);
    case 3:
        return static_cast<std::uint16_t>(i.heightHundredths);
    case 4:
        // The mark is derived from the stretch: style 3 of a fitted text goes out as 0x8003. Style
        // indexes therefore have to stay below 0x8000.
        return i.fitted() ? static_cast<std::uint16_t>(i.style | kFittedBit) : i.style;
    default:
        return i.length;
    }
}

// The field as read; the style keeps its fitted mark until the fit is read (takeFitted()).
void setItemField(Item &i, int f, std::uint16_t v)
{
    switch (f) {
    case 0:
        i.leftHundredths = static_cast<std::int16_t>(v);
        break;
    case 1:
        i.topHundredths = static_cast<std::int16_t>(v);
        break;
    case 2:
        i.widthHundredths = static_cast<std::int16_t>(v);
        break;
    case 3:
        i.heightHundredths = static_cast<std::int16_t>(v);
        break;
    case 4:
        i.style = v;
        break;
    default:
        i.length = v;
        break;
    }
}

// Whether the item as read has a fit to follow; clears the mark from its style.
bool takeFitted(Item &i)
{
    if (!(i.style & kFittedBit)) {
        return false;
    }
    i.style = static_cast<std::uint16_t>(i.style & ~kFittedBit);
    return true;
}

// Appends a number as the file holds it, little-endian.
template <typename T> void putLittle(std::string &out, T value)
{
    static_assert(std::is_unsigned_v<T>);
    for (std::size_t n = 0; n < sizeof value; ++n) {
        // Lowest byte first, whatever the machine's own order: 0x1234 goes out as 34 12.
        out += static_cast<char>((value >> (8 * n)) & 0xff);
    }
}

// Writes no count; the caller puts it in front, as the reader needs it to find the end.
void putBytes(std::string &out, const QByteArray &bytes)
{
    out.append(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

} // namespace

QByteArray pack(const std::vector<Item> &items, std::string_view text, std::string &raw)
{
    const auto count = static_cast<quint32>(items.size());
    std::size_t fitted = 0;
    for (const Item &i : items) {
        fitted += i.fitted() ? 1 : 0;
    }
    // The exact size, as the copies below advance a bare pointer: 10 items, 2 of them fitted, with
    // 50 bytes of text take 4 + (60 + 4) * 2 + 50 = 182 bytes.
    raw.resize(sizeof count + (items.size() * kItemFields + fitted * 2) * sizeof(std::uint16_t) +
               text.size());
    char *at = raw.data();
    std::memcpy(at, &count, sizeof count);
    at += sizeof count;
    for (int f = 0; f < kItemFields; ++f) {
        for (const Item &i : items) {
            const std::uint16_t v = itemField(i, f);
            // Copied in the machine's own byte order, unlike the file's numbers; unpack() copies
            // it back the same way.
            std::memcpy(at, &v, sizeof v);
            at += sizeof v;
        }
    }
    for (const Item &i : items) {
        if (i.fitted()) {
            std::memcpy(at, &i.stretch, sizeof i.stretch);
            std::memcpy(at + 2, &i.decipoints, sizeof i.decipoints);
            at += 4;
        }
    }
    // An empty view may hold a null pointer, which memcpy() must not be given even for zero bytes.
    if (!text.empty()) {
        std::memcpy(at, text.data(), text.size());
    }
    // Level 1 is deflate's fastest.
    QByteArray packed = qCompress(reinterpret_cast<const uchar *>(raw.data()),
                                  static_cast<qsizetype>(raw.size()), 1);
    packed.squeeze(); // made in a buffer of the worst case's size
    return packed;
}

StoredPage unpack(const QByteArray &packed)
{
    const QByteArray raw = qUncompress(packed);
    StoredPage page;
    quint32 count = 0;
    // qUncompress() returns an empty array for data it cannot inflate; the result is then a page
    // without items.
    if (static_cast<std::size_t>(raw.size()) < sizeof count) {
        return page;
    }
    std::memcpy(&count, raw.constData(), sizeof count);
    const char *at = raw.constData() + sizeof count;
    page.items.resize(count);
    for (int f = 0; f < kItemFields; ++f) {
        for (Item &i : page.items) {
            std::uint16_t v = 0;
            std::memcpy(&v, at, sizeof v);
            at += sizeof v;
            setItemField(i, f, v);
        }
    }
    // The fits can be read only now, after the whole style column, because the marks in the styles
    // tell which items have one.
    for (Item &i : page.items) {
        if (takeFitted(i)) {
            std::memcpy(&i.stretch, at, sizeof i.stretch);
            std::memcpy(&i.decipoints, at + 2, sizeof i.decipoints);
            at += 4;
        }
    }
    // The text has no count of its own; it is whatever follows the fits. In the 182-byte example
    // in pack() that is 182 - 4 - 120 - 8 = 50 bytes.
    page.text.assign(at, static_cast<std::size_t>(raw.constData() + raw.size() - at));
    return page;
}

void appendHeader(std::string &out, const Header &header, std::uint32_t pageCount)
{
    out.append(kMagic, sizeof kMagic);
    putLittle(out, kVersion);
    const QByteArray title = header.title.toUtf8();
    // Counts are in UTF-8 bytes, not characters: eleven Cyrillic letters and a space count 23.
    putLittle(out, static_cast<std::uint32_t>(title.size()));
    putBytes(out, title);
    putLittle(out, header.paperWidth);
    putLittle(out, header.paperLength);
    putLittle(out, static_cast<std::uint16_t>(header.styles.size()));
    for (const Style &s : header.styles) {
        const QByteArray family = s.font.family.toUtf8();
        putLittle(out, static_cast<std::uint8_t>(s.kind));
        putLittle(out, static_cast<std::uint32_t>(s.color.rgba()));
        putLittle(out, static_cast<std::uint8_t>(s.opaque));
        putLittle(out, static_cast<std::uint8_t>(s.alignment));
        putLittle(out, static_cast<std::uint8_t>(s.font.bold));
        putLittle(out, static_cast<std::uint16_t>(s.font.pointSize));
        putLittle(out, static_cast<std::uint16_t>(family.size()));
        putBytes(out, family);
    }
    // Stands before the pages, so the caller has to know it in advance and append exactly that
    // many; finish() refuses bytes left over.
    putLittle(out, pageCount);
}

void appendPage(std::string &out, const StoredPage &page)
{
    putLittle(out, static_cast<std::uint32_t>(page.items.size()));
    for (const Item &i : page.items) {
        for (int f = 0; f < kItemFields; ++f) {
            putLittle(out, itemField(i, f));
        }
        // The fit follows its own item here, while pack() gathers all fits behind the columns.
        if (i.fitted()) {
            putLittle(out, i.stretch);
            putLittle(out, i.decipoints);
        }
    }
    // Has to equal the sum of the items' lengths, or readPage() refuses the page.
    putLittle(out, static_cast<std::uint32_t>(page.text.size()));
    out += page.text;
}

Reader::Reader(QIODevice &file, qint64 size, const QString &path)
    : file_(file), size_(size), path_(path), in_(&file)
{
    // QDataStream is big-endian unless told otherwise.
    in_.setByteOrder(QDataStream::LittleEndian);
}

qint64 Reader::left() const
{
    // QDataStream does no buffering of its own, so the device's position is where the next number
    // starts.
    return size_ - file_.pos();
}

bool Reader::readBytes(std::uint32_t count, QByteArray &into)
{
    // Tested before the resize, so a damaged count cannot ask for more memory than the file has
    // bytes left.
    if (count > left()) {
        return false;
    }
    into.resize(count);
    return in_.readRawData(into.data(), static_cast<int>(count)) == static_cast<int>(count);
}

PageResult Reader::readHeader(Header &header, std::uint32_t &pageCount)
{
    char magic[sizeof kMagic] = {};
    if (in_.readRawData(magic, sizeof magic) != sizeof magic ||
        !std::equal(magic, magic + sizeof magic, kMagic)) {
        return notPages(path_, PageErrorKind::Magic);
    }
    in_ >> version_;
    // A file that ends right after the magic gives version 0 and is refused here.
    if (version_ < 1 || version_ > kVersion) {
        return notPages(path_, PageErrorKind::Version);
    }
    quint32 titleSize = 0;
    QByteArray titleBytes;
    in_ >> titleSize;
    if (!readBytes(titleSize, titleBytes)) {
        return notPages(path_, PageErrorKind::Title);
    }
    quint16 styleCount = 0;
    in_ >> header.paperWidth >> header.paperLength >> styleCount;
    header.title = QString::fromUtf8(titleBytes);
    header.styles.clear();
    for (quint16 n = 0; n < styleCount && ok(); ++n) {
        quint8 kind = 0, opaque = 0, alignment = 0, bold = 0;
        quint32 rgba = 0;
        quint16 points = 0, familySize = 0;
        in_ >> kind >> rgba >> opaque >> alignment >> bold >> points >> familySize;
        QByteArray family;
        // The limits on kind and alignment are the highest enumerators, which keeps the casts
        // below within their enums. Numbers past the end of the file read as 0, so a style cut off
        // before its point size fails here too.
        if (kind > 2 || alignment > 1 || points == 0 || points > 200 ||
            !readBytes(familySize, family)) {
            return notPages(path_, PageErrorKind::Style);
        }
        Style s;
        s.kind = static_cast<ItemKind>(kind);
        s.color = QColor::fromRgba(rgba);
        s.opaque = opaque != 0;
        s.alignment = alignment ? Alignment::Center : Alignment::Left;
        s.font = ReportFont{QString::fromUtf8(family), points, bold != 0};
        header.styles.push_back(s);
    }
    pageCount = 0;
    // Reads as 0 when the file has ended; finish() then reports the truncation.
    in_ >> pageCount;
    return {};
}

PageResult Reader::readPage(const std::vector<Style> &styles, std::vector<Item> &items,
                            QByteArray &text)
{
    // Counted before anything is read, so that errors here and in finish() name the page begun
    // last, starting from 1.
    const std::size_t page = ++pages_;
    quint32 itemCount = 0;
    in_ >> itemCount;
    // The smallest item takes 12 bytes.
    if (itemCount > left() / (kItemFields * 2)) {
        return notPages(path_, PageErrorKind::ItemCount, page);
    }
    // Resets the items of a reused vector; otherwise one without a fit would keep the stretch of
    // an earlier page.
    items.assign(itemCount, Item{});
    std::size_t textNeeded = 0;
    for (std::size_t n = 0; n < items.size(); ++n) {
        Item &i = items[n];
        for (int f = 0; f < kItemFields; ++f) {
            std::uint16_t v = 0;
            in_ >> v;
            setItemField(i, f, v);
        }
        // In version 1 the top bit is no mark; it stays in the index and is left to the range test
        // below.
        if (version_ >= 2 && takeFitted(i)) {
            in_ >> i.stretch >> i.decipoints;
            // A stretch of 0 would mean not fitted, and 2000 tenths match the 200-point limit of a
            // style. An index out of range passes this test, to be reported as StyleIndex just
            // below.
            if (i.stretch == 0 || i.stretch > 10000 || i.decipoints > 2000 ||
                (i.style < styles.size() && styles[i.style].kind != ItemKind::Text)) {
                return notPages(path_, PageErrorKind::Fitted, page, n + 1);
            }
        }
        if (i.style >= styles.size()) {
            return notPages(path_, PageErrorKind::StyleIndex, page, n + 1);
        }
        textNeeded += i.length;
    }
    quint32 textSize = 0;
    in_ >> textSize;
    // The texts are told apart only by the item lengths, so the sum must match exactly: lengths 5,
    // 0 and 7 need 12 bytes.
    if (textSize != textNeeded || !readBytes(textSize, text)) {
        return notPages(path_, PageErrorKind::Texts, page);
    }
    return {};
}

PageResult Reader::finish(const Header &header) const
{
    if (!ok()) {
        // In the page read last, where the numbers stopped being read; in the header when
        // there is none.
        return notPages(path_, PageErrorKind::Truncated, pages_);
    }
    if (left() != 0) {
        return notPages(path_, PageErrorKind::TrailingData);
    }
    // Comes after the truncation test, because a header cut off before the paper sizes leaves them
    // 0 as well.
    if (header.paperWidth == 0 || header.paperLength == 0) {
        return notPages(path_, PageErrorKind::Paper);
    }
    return {};
}

} // namespace reports::pagecodec
