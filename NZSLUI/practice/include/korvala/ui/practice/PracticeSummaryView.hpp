#pragma once
// The learner's practice statistics as large numbers with small labels: the day streak, the
// sentences practised and, when any result has stars, the average. Nothing at all before the
// first sentence is practised.
#include <QLabel>
#include <QString>
#include <QWidget>
#include <string>
#include <vector>

#include "korvala/ui/text/Texts.hpp"
#include "korvala/userdata/PracticeSummary.hpp"

namespace korvala::ui {

/// One tile's number and label, as shown.
struct SummaryTile {
    QString number;
    QString label;
    friend bool operator==(const SummaryTile&, const SummaryTile&) = default;
};

/// The tiles of a summary in their order; none when no sentence was practised.
std::vector<SummaryTile> summaryTiles(const userdata::PracticeSummary& summary,
                                      const std::string& locale = learnerLocale());

class PracticeSummaryView : public QWidget {
    Q_OBJECT
  public:
    explicit PracticeSummaryView(const userdata::PracticeSummary& summary,
                                 QWidget* parent = nullptr);

    void setSummary(const userdata::PracticeSummary& summary);
    const std::vector<SummaryTile>& tiles() const noexcept { return tiles_; }
    /// The tile widgets now shown (each one accessible element: number, then label).
    std::vector<QWidget*> tileWidgets() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

  private:
    std::vector<SummaryTile> tiles_;
};

}  // namespace korvala::ui
