#pragma once
// A layout that wraps a row of small views onto as many lines as the width needs: lines are
// left-aligned, views are centred vertically in their line and never stretched.
#include <QLayout>
#include <QList>
#include <QSizeF>
#include <optional>
#include <vector>

namespace korvala::ui {

class FlowLayout : public QLayout {
  public:
    /// One line: the positions of its views (in order) and its height (the tallest of them).
    struct Row {
        std::vector<int> indices;
        double height = 0;
        friend bool operator==(const Row&, const Row&) = default;
    };

    FlowLayout(double spacing, double lineSpacing, QWidget* parent = nullptr);
    ~FlowLayout() override;

    /// `spacing`: the gap between neighbours in a line (QLayout already has an int `spacing()`).
    double itemSpacing() const noexcept { return spacing_; }
    double lineSpacing() const noexcept { return lineSpacing_; }

    /// The line breaking for views of the given ideal sizes in a maximum width. The first view
    /// of a line is always taken, however wide; the gap after a line's last view never counts.
    static std::vector<Row> rows(const std::vector<QSizeF>& sizes, double maxWidth, double spacing);
    /// The size answered for a proposed width (10 points when unspecified): that width itself,
    /// and the lines' heights plus the line spacing between them (0 with no views).
    static QSizeF sizeThatFits(const std::vector<QSizeF>& sizes,
                               std::optional<double> proposedWidth, double spacing,
                               double lineSpacing);
    /// The top-left corner of each view placed in `bounds`.
    static std::vector<QPointF> placements(const std::vector<QSizeF>& sizes, const QRectF& bounds,
                                           double spacing, double lineSpacing);

    // QLayout
    void addItem(QLayoutItem* item) override;
    int count() const override { return static_cast<int>(items_.size()); }
    QLayoutItem* itemAt(int index) const override;
    QLayoutItem* takeAt(int index) override;
    QSize sizeHint() const override;
    QSize minimumSize() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    void setGeometry(const QRect& rect) override;
    Qt::Orientations expandingDirections() const override { return {}; }

  private:
    std::vector<QSizeF> idealSizes() const;

    double spacing_;
    double lineSpacing_;
    QList<QLayoutItem*> items_;
};

}  // namespace korvala::ui
