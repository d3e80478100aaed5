// A target that records what a run gives it, for tests: the calls in order, and per page every
// item with its style, its text and its rectangle mapped onto the recorder's device.
#pragma once

#include "directory/textcodec.h"
#include "reports/paint.h"

#include <QRect>
#include <QString>
#include <QStringList>

#include <vector>

namespace reports {

class RecordingTarget : public Target {
public:
    struct Record {
        Item item;
        Style style;
        QString text;
        QRect device; // deviceRect() on the recorder's device
    };

    explicit RecordingTarget(Device device = {}) : device_(device) {}

    Device device() const override { return device_; }
    void beginJob(const QString &title, const std::vector<Style> &styles) override
    {
        calls.append(QStringLiteral("begin ") + title);
        styles_ = styles;
    }
    void startPage() override
    {
        calls.append(QStringLiteral("start"));
        pages.emplace_back();
    }
    void draw(const Item &item, std::string_view text) override
    {
        const Style &style = styles_.at(item.style);
        pages.back().push_back(
            {item, style, directory::fromCp1251(text), deviceRect(item, device_)});
    }
    void endPage() override { calls.append(QStringLiteral("end")); }
    void endJob() override { calls.append(QStringLiteral("job")); }
    void dropJob() override { calls.append(QStringLiteral("drop")); }

    QStringList calls;
    std::vector<std::vector<Record>> pages;

private:
    Device device_;
    std::vector<Style> styles_;
};

} // namespace reports
