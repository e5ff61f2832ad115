#pragma once
// One compact row of the desktop browser's middle column: a small thumbnail beside the gloss
// and one second line, the minor gloss, else the Māori gloss when it is more than the gloss
// written again (in case, spacing or macrons). It is read as one element and opens the sign's
// context menu (with the column's removal); the list around it selects and opens.
#include <QLabel>
#include <QWidget>

#include "korvala/data/SignSummary.hpp"
#include "korvala/ui/rows/RowContext.hpp"

namespace korvala::ui {

class BrowserRowView : public QWidget {
    Q_OBJECT
  public:
    /// `context.removal` is the column's removal for this row, if any.
    BrowserRowView(data::SignSummary sign, RowContext context, QWidget* parent = nullptr);

    /// The second line shown: the minor gloss, else a Māori gloss that says more than the
    /// gloss; none otherwise.
    static std::optional<std::string> secondLine(const data::SignSummary& sign);

    /// A selected row draws its text in the selection's text colour.
    void setSelected(bool selected);

    QLabel* glossLabel() const noexcept { return gloss_; }
    /// Null without a second line.
    QLabel* secondLabel() const noexcept { return second_; }

  protected:
    void contextMenuEvent(QContextMenuEvent* event) override;

  private:
    data::SignSummary sign_;
    RowContext context_;
    QLabel* gloss_;
    QLabel* second_ = nullptr;
};

}  // namespace korvala::ui
