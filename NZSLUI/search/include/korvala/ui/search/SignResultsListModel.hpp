#pragma once
// The rows of a list of dictionary results, apart from the widget that draws them: the
// correction notice, one row per sign, the example sentences under their header, and the
// footer that points to the community sign-request site. Sign rows drag out as their shared
// sign; the notice and the header are not rows one can select, the footer is (it opens the
// site). QtCore only.
#include <QAbstractListModel>
#include <QString>
#include <memory>
#include <optional>
#include <vector>

#include "korvala/data/SignExample.hpp"
#include "korvala/data/SignSummary.hpp"
#include "korvala/media/IllustrationStore.hpp"
#include "korvala/ui/rows/ExampleResultRow.hpp"
#include "korvala/ui/rows/RowRoles.hpp"
#include "korvala/ui/rows/RowTexts.hpp"

namespace korvala::ui {

class SignResultsListModel : public QAbstractListModel {
    Q_OBJECT
  public:
    /// A row's kind, which it gives as its `RowLookRole`. Its texts: the first line
    /// (`RowTextRole` and Qt::DisplayRole); the second (`RowSecondRole`): the minor gloss, the
    /// example's sentence in capitals, the used term of the notice, the footer's trimmed term;
    /// an example's "in <gloss>" (`RowThirdRole`); a sign's picture (`RowPictureRole`). Sign
    /// and example rows give the sign they open (`RowSignIDRole`).
    enum class RowKind { correction, sign, sentencesHeader, example, footer };

    explicit SignResultsListModel(QObject* parent = nullptr);

    /// Replaces the content. The correction row needs both a term and a correction; the footer
    /// needs a term that is not blank once trimmed (it carries the trimmed term).
    void setContent(std::vector<data::SignSummary> signs, std::optional<QString> searchTerm,
                    std::optional<QString> correctedTo, SentenceResults sentences);
    /// The same with the signs at `shown` (offsets into `signs`, in the order to show), so that
    /// a list narrowed as the learner types shares its signs rather than copying them.
    void setContent(std::shared_ptr<const std::vector<data::SignSummary>> signs,
                    std::vector<std::size_t> shown, std::optional<QString> searchTerm,
                    std::optional<QString> correctedTo, SentenceResults sentences);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    QStringList mimeTypes() const override;
    /// The shared sign of the first sign row among `indexes`: its card as PNG, its link, its
    /// text, in that order. Null when none is a sign row.
    QMimeData* mimeData(const QModelIndexList& indexes) const override;
    Qt::DropActions supportedDragActions() const override { return Qt::CopyAction; }
    /// Where a dragged sign's card finds its picture.
    void setIllustrations(std::optional<media::IllustrationStore> illustrations) {
        illustrations_ = std::move(illustrations);
    }

    RowKind kind(int row) const { return rows_.at(static_cast<std::size_t>(row)).kind; }
    /// The sign the row opens, if any.
    std::optional<std::int64_t> signID(int row) const;
    /// The summary of a sign row; none for other rows.
    const data::SignSummary* summary(int row) const;
    /// The trimmed term of the footer.
    const QString& footerTerm() const noexcept { return footerTerm_; }

  private:
    struct Row {
        RowKind kind;
        std::size_t index = 0;  ///< into *signs_ or the examples
    };
    std::shared_ptr<const std::vector<data::SignSummary>> signs_ =
        std::make_shared<const std::vector<data::SignSummary>>();
    std::optional<QString> searchTerm_;
    std::optional<QString> correctedTo_;
    SentenceResults sentences_;
    QString footerTerm_;
    std::vector<Row> rows_;
    std::optional<media::IllustrationStore> illustrations_;
};

}  // namespace korvala::ui
