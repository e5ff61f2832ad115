#pragma once
// The painted row of one example sentence in a results list: its translation, the sentence in
// capitals below it, and the sign it belongs to ("in <gloss>"), each on one line. The model
// gives the translation (RowTextRole, absent when it has none), the sentence (RowSecondRole)
// and the gloss line (RowThirdRole).
#include <QFont>
#include <QStyledItemDelegate>

namespace korvala::ui {

class ExampleRowDelegate : public QStyledItemDelegate {
    Q_OBJECT
  public:
    /// A `parent` that is a view has the rows follow its font (`followViewFont`); otherwise the
    /// owner calls `fitTo`.
    explicit ExampleRowDelegate(QObject* parent = nullptr);
    /// Measures the rows afresh at the text size of `viewFont`.
    void fitTo(const QFont& viewFont);

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    /// The height of a row with all three lines.
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    int rowHeight() const noexcept { return rowHeight_; }

  private:
    QFont translation_;
    QFont caption_;
    int rowHeight_;
};

}  // namespace korvala::ui
