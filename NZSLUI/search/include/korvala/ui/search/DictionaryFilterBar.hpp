#pragma once
// The row of three filter controls (Handshape, Location, Topic) above the dictionary list,
// with the number of results beside them. Each control shows its chosen value, opens its
// picker in a popup below itself, and offers a button that clears its one field. The bar
// writes only `handshape`, `locationCode` and `topic`. Where its column is too narrow for the
// chosen values on one line, the controls wrap onto more lines rather than hide them.
#include <QFrame>
#include <QLabel>
#include <QPointer>
#include <QToolButton>
#include <functional>
#include <map>
#include <optional>
#include <vector>

#include "korvala/data/SearchFilters.hpp"
#include "korvala/ui/search/FilterChoices.hpp"
#include "korvala/ui/search/Taxonomy.hpp"

namespace korvala::ui {

/// One control of the bar: the main button and, when a value is set, its clear button.
class FilterButton : public QWidget {
    Q_OBJECT
  public:
    FilterButton(QString title, std::string symbol, QString help, QWidget* parent = nullptr);
    void setValue(std::optional<QString> value);
    void setCompact(bool compact);
    const std::optional<QString>& value() const noexcept { return value_; }
    QToolButton* mainButton() const noexcept { return main_; }
    QToolButton* clearButton() const noexcept { return clear_; }
    /// The width the control takes when full (value or title shown) and when compact, as its
    /// layout will give it.
    int fullWidth() const { return widthWhen(false); }
    int compactWidth() const { return widthWhen(true); }

  signals:
    void pressed();
    void cleared();

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    void refresh();
    int widthWhen(bool compact) const;
    QString title_;
    std::string symbol_;
    std::optional<QString> value_;
    bool compact_ = false;
    QToolButton* main_;
    QToolButton* clear_;
    QLabel* chevron_;
};

class DictionaryFilterBar : public QWidget {
    Q_OBJECT
  public:
    enum class Picker { handshape, location, topic };

    explicit DictionaryFilterBar(QWidget* parent = nullptr);

    void setFilters(const data::SearchFilters& filters);
    const data::SearchFilters& filters() const noexcept { return filters_; }
    void setTaxonomy(Taxonomy taxonomy);
    void setLocationCounts(std::map<std::string, std::int64_t> counts);
    /// The number of current results; none hides the count.
    void setCount(std::optional<std::int64_t> count);

    FilterButton* control(Picker picker) const;
    QLabel* countLabel() const noexcept { return count_; }
    FilterBarLayout::Row row() const noexcept { return row_; }
    /// The open picker's popup, if any.
    QFrame* popup() const noexcept { return popup_; }
    /// Opens a picker's popup below its control.
    void open(Picker picker);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    /// Taller than one line only in the wrapped row.
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

  signals:
    void filtersChanged(const data::SearchFilters& filters);

  protected:
    void resizeEvent(QResizeEvent* event) override;

  private:
    void refreshLabels();
    /// The row that fits `width`, and the widths of the controls it shows, in order.
    FilterBarLayout::Row rowFor(int width) const;
    std::vector<QSizeF> controlSizes(FilterBarLayout::Row row) const;
    int lineHeight() const;
    void relayout();
    void place();
    void write(const data::SearchFilters& filters);

    data::SearchFilters filters_;
    Taxonomy taxonomy_;
    std::map<std::string, std::int64_t> locationCounts_;
    std::optional<std::int64_t> countValue_;
    FilterButton* handshape_;
    FilterButton* location_;
    FilterButton* topic_;
    QLabel* count_;
    FilterBarLayout::Row row_ = FilterBarLayout::Row::fullWithCount;
    QPointer<QFrame> popup_;
};

}  // namespace korvala::ui
