// The page store and its file format.
#include "reports/pagestore.h"

#include <QDataStream>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <type_traits>

#include <unistd.h>

namespace reports {

namespace {

constexpr char kMagic[8] = {'D', 'I', 'R', 'P', 'A', 'G', 'E', 'S'};
// 1: items without fits; 2: a fitted text's item carries its stretch and size.
constexpr quint16 kVersion = 2;

// A page as the store keeps it, before it is deflated: the item count (u32); the items field
// by field, all lefts, then all tops, widths, heights, styles and lengths (u16 each), which
// deflate takes in long runs and so faster and smaller than item by item; the stretch and size
// of each fitted text, in item order; and the texts. A fitted text's style has its top bit set.
constexpr std::uint16_t kFittedBit = 0x8000;
constexpr int kItemFields = 6;

std::uint16_t field(const Item &i, int f)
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
        return i.fitted() ? static_cast<std::uint16_t>(i.style | kFittedBit) : i.style;
    default:
        return i.length;
    }
}

// Packs the items and texts into `raw` (a buffer kept for its room) and deflates them. A report
// over a million-row view has some 27,000 pages of about 7 KB each; packed they take 1.9 KB.
QByteArray pack(const std::vector<Item> &items, std::string_view text, std::string &raw)
{
    const auto count = static_cast<quint32>(items.size());
    std::size_t fitted = 0;
    for (const Item &i : items) {
        fitted += i.fitted() ? 1 : 0;
    }
    raw.resize(sizeof count + (items.size() * kItemFields + fitted * 2) * sizeof(std::uint16_t) +
               text.size());
    char *at = raw.data();
    std::memcpy(at, &count, sizeof count);
    at += sizeof count;
    for (int f = 0; f < kItemFields; ++f) {
        for (const Item &i : items) {
            const std::uint16_t v = field(i, f);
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
    if (!text.empty()) {
        std::memcpy(at, text.data(), text.size());
    }
    QByteArray packed = qCompress(reinterpret_cast<const uchar *>(raw.data()),
                                  static_cast<qsizetype>(raw.size()), 1);
    packed.squeeze(); // made in a buffer of the worst case's size
    return packed;
}

// Appends a number as the file holds it, little-endian.
template <typename T> void putLittle(std::string &out, T value)
{
    static_assert(std::is_unsigned_v<T>);
    for (std::size_t n = 0; n < sizeof value; ++n) {
        out += static_cast<char>((value >> (8 * n)) & 0xff);
    }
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
    for (int f = 0; f < kItemFields; ++f) {
        for (Item &i : page.items) {
            std::uint16_t v = 0;
            std::memcpy(&v, at, sizeof v);
            at += sizeof v;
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
    }
    for (Item &i : page.items) {
        if (i.style & kFittedBit) {
            i.style = static_cast<std::uint16_t>(i.style & ~kFittedBit);
            std::memcpy(&i.stretch, at, sizeof i.stretch);
            std::memcpy(&i.decipoints, at + 2, sizeof i.decipoints);
            at += 4;
        }
    }
    page.text.assign(at, static_cast<std::size_t>(raw.constData() + raw.size() - at));
    return page;
}

// A target that takes the one page a layout lays out again.
class OnePage : public Target {
public:
    explicit OnePage(StoredPage &page) : page_(page) {}
    Device device() const override { return {}; }
    void beginJob(const QString &, const std::vector<Style> &) override {}
    void startPage() override {}
    void draw(const Item &item, std::string_view text) override
    {
        page_.items.push_back(item);
        page_.text.append(text);
    }
    void endPage() override {}
    void endJob() override {}
    void dropJob() override {}

private:
    StoredPage &page_;
};

} // namespace

QString systemReason(const QString &reason)
{
    // Qt makes a file's error text from the error number (qt_error_string()), so the text is
    // matched against that of each number rather than parsed. The Russian texts are the C
    // library's own.
    struct Known {
        int number;
        const char *text;
    };
    static constexpr Known kKnown[] = {
        {ENOSPC, "Нет свободного места на устройстве"},
        {EROFS, "Файловая система доступна только для чтения"},
        {EACCES, "Отказано в доступе"},
        {EPERM, "Операция не позволена"},
        {ENOENT, "Нет такого файла или каталога"},
        {ENOTDIR, "Это не каталог"},
        {EISDIR, "Это каталог"},
        {EDQUOT, "Превышена дисковая квота"},
        {EFBIG, "Файл слишком велик"},
        {EIO, "Ошибка ввода/вывода"},
        {ENAMETOOLONG, "Слишком длинное имя файла"},
        {ELOOP, "Слишком много уровней символьных ссылок"},
        {EMFILE, "Слишком много открытых файлов"},
        {ENFILE, "Слишком много открытых файлов в системе"},
        {ETXTBSY, "Текстовый файл занят"},
        {EBUSY, "Устройство или ресурс занято"},
    };
    for (const Known &k : kKnown) {
        if (reason == qt_error_string(k.number)) {
            return QString::fromUtf8(k.text);
        }
    }
    return reason;
}

QString cannotWriteMessage(const QString &path, const QString &reason)
{
    QString why = systemReason(reason);
    // QSaveFile refuses an existing file it may not write in words of its own, without the
    // reason: asked again, the system gives it (a read-only disk, no rights).
    if (why == reason && QFileInfo::exists(path) &&
        ::access(QFile::encodeName(path).constData(), W_OK) != 0) {
        why = systemReason(qt_error_string(errno));
    }
    return QStringLiteral("Не удаётся записать файл «%1»: %2")
        .arg(QDir::toNativeSeparators(path), why);
}

QString cannotReadMessage(const QString &path, const QString &reason)
{
    return QStringLiteral("Не удаётся открыть файл «%1»: %2")
        .arg(QDir::toNativeSeparators(path), systemReason(reason));
}

PageStore::PageStore(int dpi, double paperWidth, double paperLength, QObject *parent)
    : QObject(parent), dpi_(dpi), paperWidth_(paperWidth), paperLength_(paperLength)
{
}

Device PageStore::device() const
{
    return deviceAt(dpi_);
}

Device PageStore::deviceAt(int dpi) const
{
    Device d;
    d.dpiX = dpi;
    d.dpiY = dpi;
    d.paperWidth = paperWidth_;
    d.paperLength = paperLength_;
    return d;
}

void PageStore::clearPages()
{
    pages_.clear();
    layout_.reset();
    starts_.clear();
    end_ = 0;
    cache_.clear();
}

void PageStore::beginJob(const QString &title, const std::vector<Style> &styles)
{
    title_ = title;
    styles_ = styles;
    clearPages();
    finished_ = false;
}

void PageStore::keepLayout(const ReportLayout &layout)
{
    layout_ = std::make_unique<ReportLayout>(layout);
}

void PageStore::pageBands(std::size_t first, std::size_t end)
{
    pageFirst_ = first;
    pageEnd_ = end;
}

void PageStore::startPage()
{
    // The buffers keep their room from page to page.
    items_.clear();
    texts_.clear();
    pageFirst_ = pageEnd_ = 0;
    open_ = true;
}

void PageStore::draw(const Item &item, std::string_view text)
{
    if (layout_) {
        return; // laid out again when it is asked for
    }
    items_.push_back(item);
    texts_.append(text);
}

void PageStore::endPage()
{
    if (!open_) {
        return;
    }
    open_ = false;
    if (layout_) {
        starts_.push_back(pageFirst_);
        end_ = pageEnd_;
    } else {
        pages_.push_back(pack(items_, texts_, raw_));
    }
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
    open_ = false;
    finished_ = true;
    emit finishedChanged();
}

int PageStore::pageCount() const
{
    return static_cast<int>(layout_ ? starts_.size() : pages_.size());
}

StoredPage PageStore::page(int index) const
{
    if (index < 0 || index >= pageCount()) {
        throw std::out_of_range("PageStore::page");
    }
    ++requests_;
    for (Cached &c : cache_) {
        if (c.index == index) {
            c.used = requests_;
            return c.page;
        }
    }
    StoredPage made = makePage(index);
    if (cache_.size() < kCachedPages) {
        cache_.push_back({index, requests_, made});
    } else {
        Cached &oldest =
            *std::min_element(cache_.begin(), cache_.end(),
                              [](const Cached &a, const Cached &b) { return a.used < b.used; });
        oldest = {index, requests_, made};
    }
    return made;
}

StoredPage PageStore::makePage(int index) const
{
    const auto n = static_cast<std::size_t>(index);
    if (!layout_) {
        return unpack(pages_.at(n));
    }
    StoredPage page;
    OnePage target(page);
    layout_->layPage(starts_[n], n + 1 < starts_.size() ? starts_[n + 1] : end_, target);
    return page;
}

std::size_t PageStore::memoryBytes() const
{
    std::size_t bytes =
        pages_.capacity() * sizeof(QByteArray) + starts_.capacity() * sizeof(std::size_t);
    for (const QByteArray &p : pages_) {
        bytes += static_cast<std::size_t>(p.capacity());
    }
    return bytes;
}

std::size_t PageStore::cachedBytes() const
{
    std::size_t bytes = cache_.capacity() * sizeof(Cached);
    for (const Cached &c : cache_) {
        bytes += c.page.items.capacity() * sizeof(Item) + c.page.text.capacity();
    }
    return bytes;
}

bool PageStore::save(const QString &path, QString *error,
                     const std::function<bool(int, int)> &progress) const
{
    // Written to a file of its own beside it and put in place at the end, so that a failed save
    // (a full disk, say) leaves the earlier file of that name as it was.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        *error = cannotWriteMessage(path, file.errorString());
        return false;
    }
    // The reason is taken when a write fails: closing the file in commit() forgets it, and the
    // message said only "unknown error".
    auto failed = [&] {
        *error = cannotWriteMessage(path, file.errorString());
        file.cancelWriting();
        return false;
    };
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
    const int pages = pageCount();
    out << static_cast<quint32>(pages);
    std::string bytes; // one page as the file holds it; keeps its room from page to page
    for (int written = 0; written < pages; ++written) {
        if (progress && written > 0 && !progress(written, pages)) {
            file.cancelWriting();
            error->clear();
            return false;
        }
        // Made anew rather than through page(): the pages on show stay kept.
        const StoredPage p = makePage(written);
        // The page's bytes are put together first and written at once: number by number
        // through the stream took most of the time of a save.
        bytes.clear();
        putLittle(bytes, static_cast<std::uint32_t>(p.items.size()));
        for (const Item &i : p.items) {
            putLittle(bytes, static_cast<std::uint16_t>(i.leftHundredths));
            putLittle(bytes, static_cast<std::uint16_t>(i.topHundredths));
            putLittle(bytes, static_cast<std::uint16_t>(i.widthHundredths));
            putLittle(bytes, static_cast<std::uint16_t>(i.heightHundredths));
            putLittle(bytes, field(i, 4)); // the style, with the fitted mark
            putLittle(bytes, i.length);
            if (i.fitted()) {
                putLittle(bytes, i.stretch);
                putLittle(bytes, i.decipoints);
            }
        }
        putLittle(bytes, static_cast<std::uint32_t>(p.text.size()));
        bytes += p.text;
        if (out.writeRawData(bytes.data(), static_cast<int>(bytes.size())) !=
            static_cast<int>(bytes.size())) {
            return failed();
        }
    }
    if (out.status() != QDataStream::Ok || !file.flush()) {
        return failed();
    }
    if (!file.commit()) {
        *error = cannotWriteMessage(path, file.errorString());
        return false;
    }
    return true;
}

bool PageStore::load(const QString &path, QString *error,
                     const std::function<bool(int, int)> &progress, LoadRefusal *refusal)
{
    LoadRefusal unused = LoadRefusal::None;
    LoadRefusal &refused = refusal ? *refusal : unused;
    refused = LoadRefusal::None;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *error = cannotReadMessage(path, file.errorString());
        refused = LoadRefusal::Unopened;
        return false;
    }
    const qint64 size = file.size();
    QDataStream in(&file);
    in.setByteOrder(QDataStream::LittleEndian);
    // Every check that refuses a file that opened tells the user the same.
    auto bad = [&](LoadRefusal why) {
        *error = QStringLiteral("Файл «%1» не является файлом страниц отчёта")
                     .arg(QDir::toNativeSeparators(path));
        refused = why;
        return false;
    };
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
        return bad(LoadRefusal::Magic);
    }
    in >> version;
    if (version < 1 || version > kVersion) {
        return bad(LoadRefusal::Version);
    }
    quint32 titleSize = 0;
    QByteArray titleBytes;
    in >> titleSize;
    quint16 width = 0, length = 0, styleCount = 0;
    if (!readBytes(titleSize, titleBytes)) {
        return bad(LoadRefusal::Title);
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
            return bad(LoadRefusal::Style);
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
        if (progress && n > 0 &&
            !progress(static_cast<int>(std::min<quint32>(n, INT32_MAX)),
                      static_cast<int>(std::min<quint32>(pageCount, INT32_MAX)))) {
            error->clear();
            refused = LoadRefusal::Cancelled;
            return false;
        }
        quint32 itemCount = 0;
        in >> itemCount;
        if (itemCount > left() / 12) {
            return bad(LoadRefusal::ItemCount);
        }
        std::vector<Item> items(itemCount);
        std::size_t textNeeded = 0;
        for (Item &i : items) {
            in >> i.leftHundredths >> i.topHundredths >> i.widthHundredths >> i.heightHundredths >>
                i.style >> i.length;
            if (version >= 2 && (i.style & kFittedBit)) {
                i.style = static_cast<std::uint16_t>(i.style & ~kFittedBit);
                in >> i.stretch >> i.decipoints;
                if (i.stretch == 0 || i.stretch > 10000 || i.decipoints > 2000 ||
                    (i.style < styles.size() && styles[i.style].kind != ItemKind::Text)) {
                    return bad(LoadRefusal::Fitted);
                }
            }
            if (i.style >= styles.size()) {
                return bad(LoadRefusal::StyleIndex);
            }
            textNeeded += i.length;
        }
        quint32 textSize = 0;
        in >> textSize;
        QByteArray text;
        if (textSize != textNeeded || !readBytes(textSize, text)) {
            return bad(LoadRefusal::Texts);
        }
        pages.push_back(
            pack(items, std::string_view(text.constData(), static_cast<std::size_t>(text.size())),
                 raw_));
    }
    if (in.status() != QDataStream::Ok) {
        return bad(LoadRefusal::Truncated);
    }
    if (left() != 0) {
        return bad(LoadRefusal::TrailingData);
    }
    if (width == 0 || length == 0) {
        return bad(LoadRefusal::Paper);
    }
    title_ = QString::fromUtf8(titleBytes);
    paperWidth_ = width;
    paperLength_ = length;
    styles_ = std::move(styles);
    clearPages();
    pages_ = std::move(pages);
    finished_ = true;
    emit reloaded();
    return true;
}

} // namespace reports
