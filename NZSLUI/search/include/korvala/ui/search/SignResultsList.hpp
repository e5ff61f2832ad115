#pragma once
// The list of dictionary signs that answers a search or a browse: the correction notice, one
// row per sign (gloss, and the minor gloss below it), the example sentences under their
// header, and the community sign-request footer. A chosen row asks to open its sign.
#include <QListView>
#include <QStyledItemDelegate>

#include <optional>

#include "korvala/ui/routes/AppRoute.hpp"
#include "korvala/ui/rows/RowContext.hpp"
#include "korvala/ui/search/SignResultsListModel.hpp"

namespace korvala::ui {

class Router;

class SignResultsList : public QListView {
    Q_OBJECT
  public:
    explicit SignResultsList(Router* router = nullptr, QWidget* parent = nullptr);

    /// Gives the sign rows their context menu.
    void setRowContext(std::optional<RowContext> context) { rowContext_ = std::move(context); }

    SignResultsListModel& results() noexcept { return model_; }
    void setContent(std::vector<data::SignSummary> signs, std::optional<QString> searchTerm,
                    std::optional<QString> correctedTo, SentenceResults sentences);

  signals:
    /// A sign or example row was chosen (click or Return).
    void opened(const AppRoute& route);

  protected:
    void contextMenuEvent(QContextMenuEvent* event) override;

  private:
    void choose(const QModelIndex& index);
    std::optional<RowContext> rowContext_;

    SignResultsListModel model_;
    Router* router_ = nullptr;
};

/// Draws the rows of a results list.
class SignResultsDelegate : public QStyledItemDelegate {
    Q_OBJECT
  public:
    explicit SignResultsDelegate(QObject* parent = nullptr);
    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

  private:
    // Made once: a list of hundreds of rows asks for every row's height on each new result.
    QFont headword_, subheadline_, strong_, translation_, section_;
    int headwordHeight_, subheadlineHeight_, translationHeight_, sectionHeight_;
};

}  // namespace korvala::ui
