// Windows-1251 <-> QString through the engine's single-byte tables.
#include "directory/textcodec.h"

#include "engine/text/cp1251.h"

#include <QList>

namespace directory {

// Decoding fills a presized string with one QChar per byte; both encoders look up whole code
// points and differ only at a character the table lacks.
QString fromCp1251(std::string_view bytes)
{
    QString text(static_cast<qsizetype>(bytes.size()), Qt::Uninitialized);
    QChar *out = text.data();
    for (const char byte : bytes) {
        *out++ = QChar(engine::text::toUnicode(static_cast<unsigned char>(byte)));
    }
    return text;
}

std::string toCp1251(const QString &text)
{
    std::string bytes;
    bytes.reserve(static_cast<std::size_t>(text.size()));
    // toUcs4() joins surrogate pairs, so an emoji held as two QChars gives one '?', not two.
    for (const uint codePoint : text.toUcs4()) {
        const auto byte = engine::text::fromUnicode(static_cast<char32_t>(codePoint));
        bytes.push_back(byte ? static_cast<char>(*byte) : '?');
    }
    return bytes;
}

std::optional<std::string> toCp1251Exact(const QString &text)
{
    std::string bytes;
    bytes.reserve(static_cast<std::size_t>(text.size()));
    for (const uint codePoint : text.toUcs4()) {
        const auto byte = engine::text::fromUnicode(static_cast<char32_t>(codePoint));
        // Empty text never gets here and yields an empty string, so nullopt means only a character
        // that could not be encoded.
        if (!byte) {
            return std::nullopt;
        }
        bytes.push_back(static_cast<char>(*byte));
    }
    return bytes;
}

} // namespace directory
