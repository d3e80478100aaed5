// The one error value of the stored pages: saving them, loading them, exporting them as a PDF
// and asking the store for a page. It says what went wrong (PageErrorKind), where (PagePlace:
// the file, and the page and item of the file when a check of one refused it) and, for the
// user, a Russian message that names the file and the system's reason. A save, a load and an
// export return it in a PageResult; a page asked for past the store's pages throws it.
#pragma once

#include "ui/errorbox.h"

#include <QString>

#include <cstddef>
#include <optional>
#include <utility>

namespace reports {

// What went wrong, for code that must tell failures apart; the message says it to the user.
// Every check of a file that opened but holds no pages of ours (Magic up to Paper) gives the
// user the same message.
enum class PageErrorKind {
    Cancelled,    // the progress receiver cancelled: nothing to tell the user
    Unopened,     // the file could not be opened for reading
    Unwritable,   // the file could not be written or put in place
    Magic,        // it does not begin with the format's magic
    Version,      // a version this program does not know
    Title,        // the title runs past the end of the file
    Style,        // a style's kind, alignment, size or family is out of bounds
    ItemCount,    // a page claims more items than the rest of the file holds
    Fitted,       // a fitted text's stretch, size or style is out of bounds
    StyleIndex,   // an item refers to a style the file does not have
    Texts,        // a page's texts do not add up to its items' lengths, or run past the end
    Truncated,    // the file ends inside a number
    TrailingData, // bytes after the last page
    Paper,        // no paper width or length
    NoSuchPage,   // a page asked of the store that it does not have
};

// Where the error lies, as far as it is known.
struct PagePlace {
    QString file;         // the file's path as the caller gave it; empty when none
    std::size_t page = 0; // 1-based page of the file or the store; 0 when not in a page
    std::size_t item = 0; // 1-based item of that page; 0 when not in an item
    bool operator==(const PagePlace &) const = default;
};

// A window error with its kind and place: message() is Russian (empty for a cancel), and
// what() gives it in UTF-8, so that a guard shows it as it shows every other error.
class PageError : public uikit::Error {
public:
    PageError(PageErrorKind kind, const QString &message, PagePlace place = {})
        : uikit::Error(message), kind_(kind), place_(std::move(place))
    {
    }
    PageErrorKind kind() const { return kind_; }
    const PagePlace &place() const { return place_; }

private:
    PageErrorKind kind_;
    PagePlace place_;
};

// The errors of a file, with their messages: one that cannot be written or read (its native
// path and the system's reason; `reason` is what Qt's file classes said,
// QFileDevice::errorString()), one that opened but holds no pages (`kind` says which check
// refused it, `page` and `item` where), and a cancel.
PageError cannotWrite(const QString &path, const QString &reason);
PageError cannotRead(const QString &path, const QString &reason);
PageError notPages(const QString &path, PageErrorKind kind, std::size_t page = 0,
                   std::size_t item = 0);
PageError cancelled(const QString &path);

// The outcome of a save, a load or an export: done, or the error that stopped it; the shape of
// std::expected<void, PageError>.
class [[nodiscard]] PageResult {
public:
    PageResult() = default; // done
    PageResult(PageError error) : error_(std::move(error)) {}
    bool has_value() const { return !error_.has_value(); }
    explicit operator bool() const { return has_value(); }
    // Only when has_value() is false.
    const PageError &error() const { return *error_; }

private:
    std::optional<PageError> error_;
};

} // namespace reports
