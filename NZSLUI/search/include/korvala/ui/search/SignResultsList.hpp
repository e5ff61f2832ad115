#pragma once
// The list of dictionary signs that answers a search or a browse: the correction notice, one
// sign row per sign (its thumbnail beside its gloss and minor gloss), the example sentences
// under their header, and the community sign-request footer (a row that opens the community's
// site for the term). Every row has the same height, and
// new results replace the rows in one step, so a list of thousands costs the main thread no
// more than the rows on screen. A row opens its sign when the view activates it (a click or a
// double click, as the desktop style says; Return); a sign row drags out as its shared sign and
// offers the sign's menu on a secondary click or the menu key.
#include <QListView>
#include <QPointer>
#include <QStyledItemDelegate>
#include <functional>
#include <optional>

#include "korvala/ui/routes/AppRoute.hpp"
#include "korvala/ui/rows/ExampleRowDelegate.hpp"
#include "korvala/ui/rows/RowContext.hpp"
#include "korvala/ui/rows/SignContextMenu.hpp"
#include "korvala/ui/rows/SignRowDelegate.hpp"
#include "korvala/ui/rows/ThumbnailCache.hpp"
#include "korvala/ui/search/SignResultsListModel.hpp"

namespace korvala::ui {

class Router;
class SignResultsDelegate;

class SignResultsList : public QListView {
    Q_OBJECT
  public:
    explicit SignResultsList(Router* router = nullptr, QWidget* parent = nullptr);

    /// Gives the sign rows their context menu and their thumbnails.
    void setRowContext(std::optional<RowContext> context);
    /// What runs each time the list comes on screen: the window warms the clip cache up.
    void setOnAppear(std::function<void()> action) { onAppear_ = std::move(action); }

    SignResultsListModel& results() noexcept { return model_; }
    ThumbnailCache& thumbnails() noexcept { return thumbnails_; }
    SignResultsDelegate& rowDelegate() const noexcept { return *delegate_; }
    void setContent(std::vector<data::SignSummary> signs, std::optional<QString> searchTerm,
                    std::optional<QString> correctedTo, SentenceResults sentences);
    /// Shows the signs at `shown` of `signs`, without a term (a narrowed browse).
    void setNarrowedSigns(std::shared_ptr<const std::vector<data::SignSummary>> signs,
                          std::vector<std::size_t> shown);
    /// The sign menu open now, if any.
    SignContextMenu* openMenu() const noexcept { return menu_; }

  signals:
    /// A sign or example row was chosen.
    void opened(const AppRoute& route);

  protected:
    void contextMenuEvent(QContextMenuEvent* event) override;
    void showEvent(QShowEvent* event) override;

  private:
    void choose(const QModelIndex& index);

    std::optional<RowContext> rowContext_;
    SignResultsListModel model_;
    ThumbnailCache thumbnails_;
    SignResultsDelegate* delegate_;
    Router* router_ = nullptr;
    std::function<void()> onAppear_;
    QPointer<SignContextMenu> menu_;
};

/// Draws the rows of a results list: sign and example rows as the shared row painters do, the
/// notice, the header and the footer (its question and the link to the community's site). Every row
/// takes the height of the tallest kind the list holds, measured in the view's font (`parent`)
/// whenever it changes.
class SignResultsDelegate : public QStyledItemDelegate {
    Q_OBJECT
  public:
    explicit SignResultsDelegate(ThumbnailCache& thumbnails, QObject* parent = nullptr);
    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

    /// The height every row takes: the sign row's, or more when the list shows example
    /// sentences or the footer.
    void fitRows(bool hasExamples, bool hasFooter);
    int footerHeight() const;
    int rowHeight() const noexcept { return rowHeight_; }
    const SignRowDelegate& signRows() const noexcept { return signRows_; }

  private:
    void fitTo(const QFont& viewFont);

    SignRowDelegate signRows_;
    ExampleRowDelegate exampleRows_;
    QFont subheadline_, strong_, section_, link_;
    bool hasExamples_ = false;
    bool hasFooter_ = false;
    int rowHeight_ = 0;
};

}  // namespace korvala::ui
