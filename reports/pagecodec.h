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
#include "reports/pageerror.h"

#include <QByteArray>
#include <QDataStream>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

class QIODevice;

namespace reports {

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
// returns the error of the first check that fails (notPages() of pageerror.h, with the page and
// the item it lies in when it lies in one), done when all pass.
class Reader {
public:
    // `path` names the file in the errors.
    Reader(QIODevice &file, qint64 size, const QString &path);
    PageResult readHeader(Header &header, std::uint32_t &pageCount);
    // False once a number ran past the end of the file (no more pages are read then).
    bool ok() const { return in_.status() == QDataStream::Ok; }
    PageResult readPage(const std::vector<Style> &styles, std::vector<Item> &items,
                        QByteArray &text);
    PageResult finish(const Header &header) const;

private:
    qint64 left() const;
    bool readBytes(std::uint32_t count, QByteArray &into);

    QIODevice &file_;
    qint64 size_;
    QString path_;
    QDataStream in_;
    std::uint16_t version_ = 0;
    std::size_t pages_ = 0; // the pages begun so far
};

} // namespace pagecodec

} // namespace reports
