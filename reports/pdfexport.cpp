// Export of stored pages to a PDF file.
#include "reports/pdfexport.h"

#include "reports/pagestore.h"
#include "reports/paint.h"
#include "ui/title.h"

#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QSaveFile>

namespace reports {

PageResult writePdf(const PageStore &store, const QString &path,
                    const std::function<bool(int, int)> &progress)
{
    // Written to a file of its own and put in place at the end, so that a failed export leaves
    // no half-written PDF and an earlier file of that name stays as it was.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        return cannotWrite(path, file.errorString());
    }
    {
        QPdfWriter writer(&file);
        writer.setTitle(store.title());
        writer.setCreator(QStringLiteral("Телефонный справочник " DIR_VERSION));
        writer.setResolution(600);
        writer.setPageSize(QPageSize(QPageSize::A4));
        writer.setPageOrientation(store.paperLength() < store.paperWidth() ? QPageLayout::Landscape
                                                                           : QPageLayout::Portrait);
        writer.setPageMargins(QMarginsF(0, 0, 0, 0));
        QPainter painter;
        if (!painter.begin(&writer)) {
            PageError error = cannotWrite(path, file.errorString());
            file.cancelWriting();
            return error;
        }
        for (int n = 0; n < store.pageCount(); ++n) {
            if (n > 0) {
                writer.newPage();
            }
            paintPage(painter, store.page(n), store.styles(), store.deviceAt(writer.resolution()));
            if (progress && !progress(n + 1, store.pageCount())) {
                painter.end();
                file.cancelWriting();
                return cancelled(path);
            }
        }
        painter.end();
    }
    if (!file.commit()) {
        return cannotWrite(path, file.errorString());
    }
    return {};
}

} // namespace reports
