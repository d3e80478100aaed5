// The page store and its file format.
#include "reports/pagestore.h"

#include <QDataStream>
#include <QFile>
#include <QSaveFile>

#include <cstring>

namespace reports {

namespace {

constexpr char kMagic[8] = {'D', 'I', 'R', 'P', 'A', 'G', 'E', 'S'};
constexpr quint16 kVersion = 1;

// A page packed for keeping: the item count, the items and the texts, deflated. A report over a
// million-row view has some 27,000 pages of about 7 KB each; packed they take 2.6 KB.
QByteArray pack(const StoredPage &page)
{
    const auto count = static_cast<quint32>(page.items.size());
    QByteArray raw;
    raw.resize(
        static_cast<qsizetype>(sizeof count + page.items.size() * sizeof(Item) + page.text.size()));
    char *at = raw.data();
    std::memcpy(at, &count, sizeof count);
    at += sizeof count;
    if (count > 0) {
        std::memcpy(at, page.items.data(), page.items.size() * sizeof(Item));
        at += page.items.size() * sizeof(Item);
    }
    if (!page.text.empty()) {
        std::memcpy(at, page.text.data(), page.text.size());
    }
    QByteArray packed = qCompress(raw, 1);
    packed.squeeze(); // made in a buffer of the worst case's size
    return packed;
}

StoredPage unpack(const QByteArray &packed)
{
    const QByteArray raw = qUncompress(packed);
    StoredPage page;
    quint32 count = 0;
    if (static_cast<std::size_t>(raw.size()) < sizeof count) {
        return page;
    }
    std::memcpy(&count, raw.constData(), sizeof count);
    const char *at = raw.constData() + sizeof count;
    page.items.resize(count);
    if (count > 0) {
        std::memcpy(page.items.data(), at, count * sizeof(Item));
        at += count * sizeof(Item);
    }
    page.text.assign(at, static_cast<std::size_t>(raw.constData() + raw.size() - at));
    return page;
}

} // namespace

PageStore::PageStore(int dpi, double paperWidth, double paperLength, QObject *parent)
    : QObject(parent), dpi_(dpi), paperWidth_(paperWidth), paperLength_(paperLength)
{
}

Device PageStore::device() const
{
    Device d;
    d.dpiX = dpi_;
    d.dpiY = dpi_;
    d.paperWidth = paperWidth_;
    d.paperLength = paperLength_;
    return d;
}

void PageStore::beginJob(const QString &title, const std::vector<Style> &styles)
{
    title_ = title;
    styles_ = styles;
    pages_.clear();
    finished_ = false;
}

void PageStore::startPage()
{
    current_ = StoredPage{};
    open_ = true;
}

void PageStore::draw(const Item &item, std::string_view text)
{
    current_.items.push_back(item);
    current_.text.append(text);
}

void PageStore::endPage()
{
    if (!open_) {
        return;
    }
    open_ = false;
    pages_.push_back(pack(current_));
    current_ = StoredPage{};
    emit pageAdded(pageCount() - 1);
}

void PageStore::endJob()
{
    finished_ = true;
    emit finishedChanged();
}

void PageStore::dropJob()
{
    // The pages built so far stay on show; the page under construction is let go.
    current_ = StoredPage{};
    open_ = false;
    finished_ = true;
    emit finishedChanged();
}

StoredPage PageStore::page(int index) const
{
    return unpack(pages_.at(static_cast<std::size_t>(index)));
}

std::size_t PageStore::memoryBytes() const
{
    std::size_t bytes = pages_.capacity() * sizeof(QByteArray);
    for (const QByteArray &p : pages_) {
        bytes += static_cast<std::size_t>(p.capacity());
    }
    return bytes;
}

bool PageStore::save(const QString &path, QString *error) const
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        *error = file.errorString();
        return false;
    }
    QDataStream out(&file);
    out.setByteOrder(QDataStream::LittleEndian);
    out.writeRawData(kMagic, sizeof kMagic);
    out << kVersion;
    const QByteArray title = title_.toUtf8();
    out << static_cast<quint32>(title.size());
    out.writeRawData(title.constData(), static_cast<int>(title.size()));
    out << static_cast<quint16>(paperWidth_) << static_cast<quint16>(paperLength_);
    out << static_cast<quint16>(styles_.size());
    for (const Style &s : styles_) {
        const QByteArray family = s.font.family.toUtf8();
        out << static_cast<quint8>(s.kind) << static_cast<quint32>(s.color.rgba())
            << static_cast<quint8>(s.opaque) << static_cast<quint8>(s.alignment)
            << static_cast<quint8>(s.font.bold) << static_cast<quint16>(s.font.pointSize)
            << static_cast<quint16>(family.size());
        out.writeRawData(family.constData(), static_cast<int>(family.size()));
    }
    out << static_cast<quint32>(pages_.size());
    for (const QByteArray &packed : pages_) {
        const StoredPage p = unpack(packed);
        out << static_cast<quint32>(p.items.size());
        for (const Item &i : p.items) {
            out << i.left << i.top << i.width << i.height << i.style << i.length;
        }
        out << static_cast<quint32>(p.text.size());
        out.writeRawData(p.text.data(), static_cast<int>(p.text.size()));
    }
    if (out.status() != QDataStream::Ok || !file.commit()) {
        *error = file.errorString();
        return false;
    }
    return true;
}

bool PageStore::load(const QString &path, QString *error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("Не удаётся открыть файл «%1»: %2").arg(path, file.errorString());
        return false;
    }
    const qint64 size = file.size();
    QDataStream in(&file);
    in.setByteOrder(QDataStream::LittleEndian);
    const QString bad = QStringLiteral("Файл «%1» не является файлом страниц отчёта").arg(path);
    auto left = [&] { return size - file.pos(); };
    auto readBytes = [&](quint32 count, QByteArray &into) {
        if (count > left()) {
            return false;
        }
        into.resize(count);
        return in.readRawData(into.data(), static_cast<int>(count)) == static_cast<int>(count);
    };

    char magic[sizeof kMagic] = {};
    quint16 version = 0;
    if (in.readRawData(magic, sizeof magic) != sizeof magic ||
        !std::equal(magic, magic + sizeof magic, kMagic)) {
        *error = bad;
        return false;
    }
    in >> version;
    if (version != kVersion) {
        *error = bad;
        return false;
    }
    quint32 titleSize = 0;
    QByteArray titleBytes;
    in >> titleSize;
    quint16 width = 0, length = 0, styleCount = 0;
    if (!readBytes(titleSize, titleBytes)) {
        *error = bad;
        return false;
    }
    in >> width >> length >> styleCount;
    std::vector<Style> styles;
    for (quint16 n = 0; n < styleCount && in.status() == QDataStream::Ok; ++n) {
        quint8 kind = 0, opaque = 0, alignment = 0, bold = 0;
        quint32 rgba = 0;
        quint16 points = 0, familySize = 0;
        in >> kind >> rgba >> opaque >> alignment >> bold >> points >> familySize;
        QByteArray family;
        if (kind > 2 || alignment > 1 || points == 0 || points > 200 ||
            !readBytes(familySize, family)) {
            *error = bad;
            return false;
        }
        Style s;
        s.kind = static_cast<ItemKind>(kind);
        s.color = QColor::fromRgba(rgba);
        s.opaque = opaque != 0;
        s.alignment = alignment ? Alignment::Center : Alignment::Left;
        s.font = ReportFont{QString::fromUtf8(family), points, bold != 0};
        styles.push_back(s);
    }
    quint32 pageCount = 0;
    in >> pageCount;
    std::vector<QByteArray> pages;
    for (quint32 n = 0; n < pageCount && in.status() == QDataStream::Ok; ++n) {
        quint32 itemCount = 0;
        in >> itemCount;
        if (itemCount > left() / 12) {
            *error = bad;
            return false;
        }
        StoredPage page;
        page.items.resize(itemCount);
        std::size_t textNeeded = 0;
        for (Item &i : page.items) {
            in >> i.left >> i.top >> i.width >> i.height >> i.style >> i.length;
            if (i.style >= styles.size()) {
                *error = bad;
                return false;
            }
            textNeeded += i.length;
        }
        quint32 textSize = 0;
        in >> textSize;
        QByteArray text;
        if (textSize != textNeeded || !readBytes(textSize, text)) {
            *error = bad;
            return false;
        }
        page.text.assign(text.constData(), static_cast<std::size_t>(text.size()));
        pages.push_back(pack(page));
    }
    if (in.status() != QDataStream::Ok || left() != 0 || width == 0 || length == 0) {
        *error = bad;
        return false;
    }
    title_ = QString::fromUtf8(titleBytes);
    paperWidth_ = width;
    paperLength_ = length;
    styles_ = std::move(styles);
    pages_ = std::move(pages);
    finished_ = true;
    emit reloaded();
    return true;
}

} // namespace reports
