// The preview page store: device-independent pages, saving them to a file and loading them
// back. The pages of a run are not kept: the store keeps a copy of the run's layout, with the
// snapshot of rows the run walked, and where each page begins in the walk (a few bytes a page),
// and lays a page out again when it is asked for, the same item for item as the run made it; a
// later sort or search never changes them. The few pages asked for last are kept laid out, so
// paging back and forth lays out nothing. Pages loaded from a file, which has no snapshot, are
// kept as they were read, packed. The file format and the packed form are the page codec's
// (pagecodec.h).
#pragma once

#include "reports/page.h"
#include "reports/pagecodec.h"
#include "reports/pageerror.h"
#include "reports/run.h"

#include <QByteArray>
#include <QObject>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace reports {

class PageStore : public QObject, public Target {
    Q_OBJECT
public:
    // dpi: the screen's resolution; paperLength/paperWidth from the report's print settings.
    PageStore(int dpi, double paperWidth, double paperLength, QObject *parent = nullptr);

    Device device() const override;
    // The device the stored pages are painted on at a resolution: their paper, no offsets.
    Device deviceAt(int dpi) const;
    void beginJob(const QString &title, const std::vector<Style> &styles) override;
    void startPage() override;
    void draw(const Item &item, std::string_view text) override;
    void endPage() override;
    void endJob() override;
    void dropJob() override;
    void keepLayout(const ReportLayout &layout) override;
    void pageBands(std::size_t first, std::size_t end) override;

    const QString &title() const { return title_; }
    const std::vector<Style> &styles() const { return styles_; }
    int pageCount() const;
    // A copy of the page, laid out again or unpacked unless it is one of the few asked for
    // last. Throws a PageError (NoSuchPage) for an index outside 0 to pageCount() - 1.
    StoredPage page(int index) const;
    // Whether the pages are laid out again from a run's snapshot (else they are kept packed).
    bool laysOutAgain() const { return layout_ != nullptr; }
    double paperWidth() const { return paperWidth_; }
    double paperLength() const { return paperLength_; }
    // True once the job has ended or been dropped (or the pages came from a file).
    bool finished() const { return finished_; }
    // The bytes the store holds for its pages (where each begins in the walk, or the packed
    // pages), for the memory per page; not counted: the few pages kept laid out (see
    // cachedBytes()) and the snapshot, which the view holds as well.
    std::size_t memoryBytes() const;
    // The bytes of the pages kept laid out, at most kCachedPages of them.
    std::size_t cachedBytes() const;
    static constexpr std::size_t kCachedPages = 8;

    // Writes the pages in the file format of pagecodec.h, or says why it cannot (Unwritable:
    // the file's name and the system's reason); the earlier file of that name, if any, then
    // stays as it was. `progress`, when given, is told the pages written so far and the pages to
    // write, after each page, and cancels by returning false: then no file is left (an earlier
    // one stays) and the error is Cancelled, with no message.
    PageResult save(const QString &path,
                    const std::function<bool(int done, int pages)> &progress = {}) const;
    // Replaces the pages by those of the file; on failure the pages stay and the error says why:
    // Unopened, or the check that refused the file, with the page and item it lies in.
    // `progress` as for save(), told the pages read and the pages of the file; a cancel leaves
    // the pages as they were.
    PageResult load(const QString &path,
                    const std::function<bool(int done, int pages)> &progress = {});

signals:
    // A page has been ended and may be shown; index counts from 0.
    void pageAdded(int index);
    void finishedChanged();
    void reloaded();

private:
    // Makes the page anew: lays it out again, or unpacks it.
    StoredPage makePage(int index) const;
    void clearPages();

    int dpi_;
    double paperWidth_, paperLength_;
    QString title_;
    std::vector<Style> styles_;
    std::vector<QByteArray> pages_; // packed (pagecodec::pack()); without a layout
    // The run's layout, with its snapshot of rows, and where each page begins in its walk: page
    // n holds bands starts_[n] up to starts_[n + 1], the last one up to end_. Null for pages
    // loaded from a file or from a run that offered no layout.
    std::unique_ptr<ReportLayout> layout_;
    std::vector<std::size_t> starts_;
    std::size_t end_ = 0;
    std::size_t pageFirst_ = 0, pageEnd_ = 0; // the bands of the page being ended
    // The pages asked for last, each with the number of the request that last asked for it; the
    // one asked for longest ago makes room for a new one.
    struct Cached {
        int index;
        std::uint64_t used;
        StoredPage page;
    };
    mutable std::vector<Cached> cache_;
    mutable std::uint64_t requests_ = 0;
    // The page being built and the buffer it is packed in; they keep their room from page to
    // page.
    std::vector<Item> items_;
    std::string texts_, raw_;
    bool open_ = false;
    bool finished_ = false;
};

} // namespace reports
