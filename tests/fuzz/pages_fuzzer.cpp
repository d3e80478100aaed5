// Fuzz target of the saved-pages loader: the input is a whole pages file. It is loaded into a
// page store from an in-memory file; a file that loads is checked for what the preview relies
// on (every item's style exists, the texts add up to the page's text) and saved again, and the
// saved bytes must load back. A refusal with a message is the expected outcome for most
// inputs; a crash, a sanitizer report or a store left changed after a refusal is a fault.
#include "reports/pagestore.h"

#include <QString>
#include <QTemporaryDir>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <sys/mman.h>
#include <unistd.h>

namespace {

// One in-memory file, rewritten for every input, reached through /proc/self/fd; the saved
// copy goes to a temporary folder, as saving writes a new file and renames it.
struct MemoryFile {
    int fd = memfd_create("pages", 0);
    QString path = QStringLiteral("/proc/self/fd/%1").arg(fd);

    void put(const std::uint8_t *data, std::size_t size) const
    {
        if (ftruncate(fd, 0) != 0 ||
            (size > 0 && pwrite(fd, data, size, 0) != static_cast<ssize_t>(size))) {
            std::abort();
        }
    }
};

void check(bool condition)
{
    if (!condition) {
        std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    static const MemoryFile input;
    static const QTemporaryDir dir;
    check(input.fd >= 0 && dir.isValid());
    input.put(data, size);

    reports::PageStore store(96, 2100, 2970);
    if (const reports::PageResult loaded = store.load(input.path); !loaded) {
        check(!loaded.error().message().isEmpty() && loaded.error().place().file == input.path &&
              store.pageCount() == 0 && !store.finished());
        return 0;
    }
    for (int p = 0; p < store.pageCount(); ++p) {
        const reports::StoredPage &page = store.page(p);
        std::size_t text = 0;
        for (const reports::Item &item : page.items) {
            check(item.style < store.styles().size());
            text += item.length;
        }
        check(text == page.text.size());
    }
    // The pages written out again load back the same.
    const QString saved = dir.filePath(QStringLiteral("saved.qrp"));
    reports::PageStore again(96, 2100, 2970);
    check(store.save(saved).has_value());
    check(again.load(saved).has_value());
    check(again.pageCount() == store.pageCount() && again.styles() == store.styles());
    for (int p = 0; p < store.pageCount(); ++p) {
        check(again.page(p).text == store.page(p).text);
    }
    return 0;
}
