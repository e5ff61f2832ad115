#pragma once
// The two-line notice that a search found nothing for the term as typed and shows the results
// for a corrected spelling instead: "No signs for “…”" in the secondary colour above "Showing
// results for “…”" in semibold, read as one. The terms are shown as they are, never looked up.
#include <QWidget>

class QLabel;

namespace korvala::ui {

class CorrectionNotice : public QWidget {
    Q_OBJECT
  public:
    CorrectionNotice(const QString& typed, const QString& used, QWidget* parent = nullptr);

    QLabel* typedLine() const noexcept { return typed_; }
    QLabel* usedLine() const noexcept { return used_; }

  private:
    QLabel* typed_;
    QLabel* used_;
};

}  // namespace korvala::ui
