// PageView: one stored page painted at a resolution, on grey with a shadow; the preview's
// scroll area holds it.
#pragma once

#include <QWidget>

namespace reports {

class PageStore;

class PageView : public QWidget {
    Q_OBJECT
public:
    // Pixels of grey around the page.
    static constexpr int kGap = 12;

    explicit PageView(const PageStore &store, QWidget *parent = nullptr);
    void showPage(int page, int dpi);
    int dpi() const { return dpi_; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    const PageStore &store_;
    int page_ = -1;
    int dpi_ = 96;
};

} // namespace reports
