// The page store.
#include "reports/pagestore.h"

#include "reports/pagecodec.h"

#include <QFile>
#include <QSaveFile>

#include <algorithm>
#include <cstddef>
#include <cstdint>

namespace reports {

namespace {

// A target that takes the one page a layout lays out again.
class OnePage : public Target {
public:
    explicit OnePage(StoredPage &page) : page_(page) {}
    Device device() const override { return {}; }
    void beginJob(const QString &, const std::vector<Style> &) override {}
    void startPage() override {}
    // Appending both in call order keeps the rule of StoredPage that texts follow item order,
    // which paintPage() relies on to find each text by adding up lengths.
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

PageStore::PageStore(int dpi, double paperWidth, double paperLength, QObject *parent)
    : QObject(parent), dpi_(dpi), paperWidth_(paperWidth), paperLength_(paperLength)
{
}

Device PageStore::device() const
{
    return deviceAt(dpi_);
}

// Only the resolution varies between callers; the offsets keep their default of zero, so positions
// count from the paper's corner.
Device PageStore::deviceAt(int dpi) const
{
    Device d;
    d.dpiX = dpi;
    d.dpiY = dpi;
    d.paperWidth = paperWidth_;
    d.paperLength = paperLength_;
    return d;
}

// The cache has to go together with the pages, or page() would answer an index with a page of the
// previous job. Title, styles and `finished_` are left to the caller, and no signal is sent.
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

// Has to come after beginJob(), which drops the layout, and before the first page: from here on
// pageCount() counts `starts_` instead of `pages_`.
void PageStore::keepLayout(const ReportLayout &layout)
{
    layout_ = std::make_unique<ReportLayout>(layout);
}

// The range is only noted here; endPage() takes it over, so a page that is dropped leaves no trace
// in `starts_`.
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
        pages_.push_back(pagecodec::pack(items_, texts_, raw_));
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
        // A caller's fault: every caller pages within pageCount(). Thrown as the store's own
        // error, so that a guard shows it as it shows any other.
        throw PageError(PageErrorKind::NoSuchPage,
                        QStringLiteral("В отчёте нет страницы %1 (страниц в нём: %2)")
                            .arg(index + 1)
                            .arg(pageCount()),
                        {{}, index >= 0 ? static_cast<std::size_t>(index) + 1 : 0});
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
        return pagecodec::unpack(pages_[n]);
    }
    StoredPage page;
    OnePage target(page);
    layout_->layPage(starts_[n], n + 1 < starts_.size() ? starts_[n + 1] : end_, target);
    return page;
}

std::size_t PageStore::memoryBytes() const
{
    // Capacities are counted rather than sizes, so room that is reserved but not filled is
    // included.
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

PageResult PageStore::save(const QString &path, const std::function<bool(int, int)> &progress) const
{
    // Written to a file of its own beside it and put in place at the end, so that a failed save
    // (a full disk, say) leaves the earlier file of that name as it was.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        return cannotWrite(path, file.errorString());
    }
    // The reason is taken when a write fails: closing the file in commit() forgets it, and the
    // message said only "unknown error".
    auto failed = [&] {
        PageError error = cannotWrite(path, file.errorString());
        file.cancelWriting();
        return error;
    };
    const int pages = pageCount();
    // The bytes are put together first and written at once, the header and then each page:
    // number by number through a stream took most of the time of a save.
    std::string bytes; // keeps its room from page to page
    pagecodec::appendHeader(bytes,
                            {title_, static_cast<std::uint16_t>(paperWidth_),
                             static_cast<std::uint16_t>(paperLength_), styles_},
                            static_cast<std::uint32_t>(pages));
    for (int written = 0;; ++written) {
        if (file.write(bytes.data(), static_cast<qint64>(bytes.size())) !=
            static_cast<qint64>(bytes.size())) {
            return failed();
        }
        if (written == pages) {
            break;
        }
        if (progress && written > 0 && !progress(written, pages)) {
            file.cancelWriting();
            return cancelled(path);
        }
        bytes.clear();
        // Made anew rather than through page(): the pages on show stay kept.
        pagecodec::appendPage(bytes, makePage(written));
    }
    if (!file.flush()) {
        return failed();
    }
    if (!file.commit()) {
        return cannotWrite(path, file.errorString());
    }
    return {};
}

PageResult PageStore::load(const QString &path, const std::function<bool(int, int)> &progress)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return cannotRead(path, file.errorString());
    }
    pagecodec::Reader reader(file, file.size(), path);
    pagecodec::Header header;
    quint32 pageCount = 0;
    if (PageResult read = reader.readHeader(header, pageCount); !read) {
        return read;
    }
    std::vector<QByteArray> pages;
    std::vector<Item> items;
    QByteArray text;
    for (quint32 n = 0; n < pageCount && reader.ok(); ++n) {
        if (progress && n > 0 &&
            !progress(static_cast<int>(std::min<quint32>(n, INT32_MAX)),
                      static_cast<int>(std::min<quint32>(pageCount, INT32_MAX)))) {
            return cancelled(path);
        }
        if (PageResult read = reader.readPage(header.styles, items, text); !read) {
            return read;
        }
        pages.push_back(pagecodec::pack(
            items, std::string_view(text.constData(), static_cast<std::size_t>(text.size())),
            raw_));
    }
    if (PageResult read = reader.finish(header); !read) {
        return read;
    }
    title_ = header.title;
    paperWidth_ = header.paperWidth;
    paperLength_ = header.paperLength;
    styles_ = std::move(header.styles);
    clearPages();
    pages_ = std::move(pages);
    finished_ = true;
    emit reloaded();
    return {};
}

} // namespace reports
