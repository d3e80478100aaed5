// PageView: a stored page on screen.
#include "reports/pageview.h"

#include "reports/layout.h"
#include "reports/pagestore.h"
#include "reports/paint.h"

#include <QPainter>

#include <algorithm>

namespace reports {

PageView::PageView(const PageStore &store, QWidget *parent) : QWidget(parent), store_(store) {}

void PageView::showPage(int page, int dpi)
{
    page_ = page;
    // The floor of 8 keeps the page visible when the window leaves hardly any room for it.
    dpi_ = std::max(dpi, 8);
    // Paper of 800 by 1100 dots makes a widget of 824 by 1124.
    resize(paperSize(store_.deviceAt(dpi_)) + QSize(2 * kGap, 2 * kGap));
    update();
}

void PageView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), QColor(0x80, 0x80, 0x80));
    // page_ is -1 until a page is shown, and PageStore::page() would throw inside the paint event.
    if (page_ < 0 || page_ >= store_.pageCount()) {
        return;
    }
    const QRect paper(QPoint(kGap, kGap), paperSize(store_.deviceAt(dpi_)));
    painter.fillRect(paper.translated(3, 3), Qt::black);
    painter.fillRect(paper, Qt::white);
    painter.translate(kGap, kGap);
    // Keeps items that reach past the paper off the grey.
    painter.setClipRect(QRect(QPoint(0, 0), paper.size()));
    paintPage(painter, store_.page(page_), store_.styles(), store_.deviceAt(dpi_));
}

} // namespace reports
