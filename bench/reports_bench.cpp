// reports-bench: times report runs into the preview page store on one directory (a folder
// holding Data/ with the six tables): each of the two reports over its whole view, and the
// private-persons report over a view of its first 100,000 rows. For each run it prints the time
// to the first page (from the command to the first page ended, the view already open, as in the
// program), the time for every page, pages per second and the bytes the page store holds per
// page, the growth of the peak memory over the run and the time to fetch the last page (twice:
// the second time it is one the store keeps laid out); for the pages of 100,000 rows also the
// time to paint one of them for the preview and to export them all to a PDF file; for those and
// for the whole private view the time to save every page to a file and load it back; then the
// time from the preview command to its first page on screen.
//
// The run lets messages through before every row as in the program (offscreen platform), so
// the figures include that cost.
#include "directory/query.h"
#include "directory/views.h"
#include "reports/model.h"
#include "reports/pagestore.h"
#include "reports/paint.h"
#include "reports/pdfexport.h"
#include "reports/previewwindow.h"
#include "reports/quickrep.h"
#include "reports/run.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFont>
#include <QImage>
#include <QPainter>

#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <exception>
#include <filesystem>
#include <string>

namespace {

using Clock = std::chrono::steady_clock;

double ms(Clock::duration d)
{
    return std::chrono::duration<double, std::milli>(d).count();
}

// CPU time of the calling thread: on a shared machine it varies far less than the wall time.
double threadCpuMs()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1000.0 + static_cast<double>(t.tv_nsec) / 1e6;
}

long peakKiB()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// A target in front of the page store that notes when the first page is ended and can stop the
// run after a number of rows (to time a view of that many rows of a bigger directory).
void timeRun(const char *label, const reports::Template &report, directory::Query &view,
             long rowLimit, const char *pdfPath = nullptr, const char *savePath = nullptr)
{
    const long peakBefore = peakKiB();
    reports::PageStore store(96, 2100, 2970);
    Clock::time_point first{};
    QObject::connect(&store, &reports::PageStore::pageAdded, [&](int index) {
        if (index == 0) {
            first = Clock::now();
        }
    });
    reports::RunControl control;
    long rows = 0;
    control.progress = [&](int) {
        if (++rows == rowLimit) {
            control.request(reports::CancelKind::Stop);
        }
    };
    const double cpuStart = threadCpuMs();
    const auto start = Clock::now();
    reports::runReport(report, &view, store, control);
    const auto end = Clock::now();
    const double cpu = threadCpuMs() - cpuStart;
    const double total = ms(end - start);
    const int pages = store.pageCount();
    std::printf("%-44s %9ld rows %7d pages  first page %7.2f ms  all %9.1f ms  %9.0f pages/s  "
                "%5zu B/page  peak +%ld KiB  CPU %9.1f ms  %9.0f pages/CPU s\n",
                label, rows, pages, ms(first - start), total, pages / (total / 1000.0),
                pages ? store.memoryBytes() / static_cast<std::size_t>(pages) : 0,
                peakKiB() - peakBefore, cpu, pages / (cpu / 1000.0));
    if (pages > 0) {
        // The last page shown, as the End key of the preview does once every page is built,
        // and shown again (a page that was just on screen).
        const auto lastStart = Clock::now();
        const std::size_t items = store.page(pages - 1).items.size();
        const double last = ms(Clock::now() - lastStart);
        const auto againStart = Clock::now();
        const std::size_t again = store.page(pages - 1).items.size();
        std::printf("%-44s %7.3f ms, again %7.3f ms (%zu items)\n", "  the last page fetched", last,
                    ms(Clock::now() - againStart), items == again ? items : 0);
    }
    if (pdfPath && pages > 0) {
        // Paging in the preview: one page painted at the page width of a maximised window on
        // a screen 1920 pixels wide (some 230 dpi), as each PgDn does.
        const int dpi = 230;
        const reports::Device device = store.deviceAt(dpi);
        QImage image(reports::paperSize(device), QImage::Format_RGB32);
        const int paints = 50;
        const auto paintStart = Clock::now();
        for (int n = 0; n < paints; ++n) {
            image.fill(Qt::white);
            QPainter painter(&image);
            reports::paintPage(painter, store.page(n % pages), store.styles(), device);
        }
        std::printf("%-44s %7.2f ms a page\n", "  a page painted for the preview",
                    ms(Clock::now() - paintStart) / paints);
    }
    if (savePath) {
        const QString saved = QString::fromLocal8Bit(savePath);
        const auto saveStart = Clock::now();
        if (const reports::PageResult done = store.save(saved); !done) {
            throw done.error();
        }
        const double save = ms(Clock::now() - saveStart);
        reports::PageStore loaded(96, 2100, 2970);
        const auto loadStart = Clock::now();
        if (const reports::PageResult done = loaded.load(saved); !done) {
            throw done.error();
        }
        const double load = ms(Clock::now() - loadStart);
        std::printf("%-44s %7d pages saved in %7.1f ms, loaded in %7.1f ms, %lld bytes\n",
                    "  saved to a file and loaded back", pages, save, load,
                    static_cast<long long>(QFileInfo(saved).size()));
        QFile::remove(saved);
    }
    if (pdfPath) {
        const auto pdfStart = Clock::now();
        if (const reports::PageResult done =
                reports::writePdf(store, QString::fromLocal8Bit(pdfPath));
            !done) {
            throw done.error();
        }
        const double pdf = ms(Clock::now() - pdfStart);
        std::printf("%-44s %7d pages in %9.1f ms  %9.0f pages/s\n", "  PDF export of them", pages,
                    pdf, pages / (pdf / 1000.0));
    }
}

// The preview command as the user sees it: from Preview() to its first page ended, the window
// created and shown; the window is closed then, which aborts the run.
void timePreviewCommand(const reports::Template &report, directory::Query &view)
{
    reports::QuickRep quickRep(report, &view);
    Clock::time_point first{};
    QObject::connect(&quickRep, &reports::QuickRep::previewOpened,
                     [&](reports::PreviewWindow *window) {
                         QObject::connect(&window->store(), &reports::PageStore::pageAdded, window,
                                          [&first, window](int index) {
                                              if (index == 0) {
                                                  first = Clock::now();
                                                  window->close();
                                              }
                                          });
                     });
    const auto start = Clock::now();
    quickRep.Preview();
    std::printf("%-44s first page %7.2f ms after the command (window created and shown)\n",
                "preview window, private persons", ms(first - start));
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QFont::insertSubstitutions(QStringLiteral("Arial"), {QStringLiteral("Liberation Sans")});
    const bool exports = !(argc == 3 && std::strcmp(argv[2], "--no-export") == 0);
    if (argc != 2 && exports) {
        std::fprintf(stderr, "usage: reports-bench DIR [--no-export]   (DIR holds Data/)\n");
        return 2;
    }
    try {
        if (!QDir::setCurrent(QString::fromLocal8Bit(argv[1]))) {
            throw std::runtime_error(std::string("no such folder: ") + argv[1]);
        }
        engine::Database database(std::filesystem::current_path());
        directory::Query persons(database), enterprises(database);
        persons.setLines(directory::kPrivateInitialLines);
        enterprises.setLines(directory::kEnterpriseInitialLines);
        const auto openStart = Clock::now();
        persons.open();
        enterprises.open();
        std::printf("reports-bench %s: views opened in %.0f ms (%d and %d rows)\n", argv[1],
                    ms(Clock::now() - openStart), persons.rowCount(), enterprises.rowCount());
        // One run to measure the fonts and warm the caches; not shown.
        {
            reports::PageStore warm(96, 2100, 2970);
            reports::RunControl control;
            int rows = 0;
            control.progress = [&](int) {
                if (++rows == 1000) {
                    control.request(reports::CancelKind::Stop);
                }
            };
            reports::runReport(reports::privatePersonsTemplate(), &persons, warm, control);
        }
        const std::string pdf =
            QDir::temp().filePath(QStringLiteral("reports-bench.pdf")).toStdString();
        const std::string saved =
            QDir::temp().filePath(QStringLiteral("reports-bench.qrp")).toStdString();
        timeRun("private persons, first 100,000 rows", reports::privatePersonsTemplate(), persons,
                100000, exports ? pdf.c_str() : nullptr, exports ? saved.c_str() : nullptr);
        QFile::remove(QString::fromStdString(pdf));
        timeRun("private persons, whole view", reports::privatePersonsTemplate(), persons, -1,
                nullptr, exports ? saved.c_str() : nullptr);
        timeRun("enterprises, whole view", reports::enterprisesTemplate(), enterprises, -1);
        timePreviewCommand(reports::privatePersonsTemplate(), persons);
    } catch (const std::exception &error) {
        std::fprintf(stderr, "reports-bench: %s\n", error.what());
        return 1;
    }
    return 0;
}
