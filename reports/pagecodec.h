// The page codec: the saved pages' file format, and the packed form in which the page store
// keeps a page in memory, with the one layout of an item's fields that both follow.
//
// File format (all numbers little-endian):
//   magic    8 bytes  "DIRPAGES"
//   version  u16      2 (files of version 1 load as well)
//   title    u32 byte count, then UTF-8 text
//   paper    u16 width, u16 length, tenths of a millimetre
//   styles   u16 count, then per style: u8 kind (0 fill, 1 shape, 2 text), u32 colour (0xAARRGGBB),
//            u8 opaque, u8 alignment (0 left, 1 centre), u8 bold, u16 point size,
//            u16 family byte count, then the family in UTF-8
//   pages    u32 count, then per page: u32 item count, then per item i16 left, top, width,
//            height (hundredths of a millimetre), u16 style, u16 text length, and for a fitted
//            text (version 2 only, the style's top bit set) u16 stretch (ten-thousandths of the
//            natural width) and u16 size (tenths of a point, 0: the style's); then u32 text byte
//            count and the page's texts (Windows-1251, one after another in item order)
// A file read is checked throughout: every count against what is left of the file and every
// style index and text length against the page it belongs to.
#pragma once

#include "reports/page.h"

#include <QByteArray>
#include <QDataStream>
#include <QString>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

class QIODevice;

namespace reports {

// Which check of reading a file refused it (the message the user sees is the same for every
// refusal of a file that opened).
enum class LoadRefusal {
    None,         // loaded
    Cancelled,    // the progress receiver cancelled
    Unopened,     // the file could not be opened
    Magic,        // it does not begin with the format's magic
    Version,      // a version this program does not know
    Title,        // the title runs past the end of the file
    Style,        // a style's kind, alignment, size or family is out of bounds
    ItemCount,    // a page claims more items than the rest of the file holds
    Fitted,       // a fitted text's stretch, size or style is out of bounds
    StyleIndex,   // an item refers to a style the file does not have
    Texts,        // a page's texts do not add up to its items' lengths, or run past the end
    Truncated,    // the file ends inside a number
    TrailingData, // bytes after the last page
    Paper,        // no paper width or length
};

namespace pagecodec {

// What the file holds before its pages.
struct Header {
    QString title;
    std::uint16_t paperWidth = 0, paperLength = 0; // tenths of a millimetre
    std::vector<Style> styles;
};

// A page packed for memory: the item count (u32); the items field by field, all lefts, then all
// tops, widths, heights, styles and lengths (u16 each), which deflate takes in long runs and so
// faster and smaller than item by item; the stretch and size of each fitted text, in item
// order; and the texts; all deflated. `raw` is a buffer kept for its room. A report over a
// million-row view has some 27,000 pages of about 7 KB each; packed they take 1.9 KB.
QByteArray pack(const std::vector<Item> &items, std::string_view text, std::string &raw);
StoredPage unpack(const QByteArray &packed);

// Appends the file's header and its page count, and one page, as the file holds them.
void appendHeader(std::string &out, const Header &header, std::uint32_t pageCount);
void appendPage(std::string &out, const StoredPage &page);

// Reads a file in the order it is written: the header, then each page, then finish(). Each
// returns the refusal of the first check that fails, LoadRefusal::None when all pass.
class Reader {
public:
    Reader(QIODevice &file, qint64 size);
    LoadRefusal readHeader(Header &header, std::uint32_t &pageCount);
    // False once a number ran past the end of the file (no more pages are read then).
    bool ok() const { return in_.status() == QDataStream::Ok; }
    LoadRefusal readPage(const std::vector<Style> &styles, std::vector<Item> &items,
                         QByteArray &text);
    LoadRefusal finish(const Header &header) const;

private:
    qint64 left() const;
    bool readBytes(std::uint32_t count, QByteArray &into);

    QIODevice &file_;
    qint64 size_;
    QDataStream in_;
    std::uint16_t version_ = 0;
};

} // namespace pagecodec

} // namespace reports
