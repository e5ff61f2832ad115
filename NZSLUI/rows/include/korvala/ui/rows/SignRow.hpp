#pragma once
// The row that stands for a sign in the result and saved lists: its thumbnail beside its gloss
// and, when it has one, its minor gloss. It is read as one element, opens the sign's context
// menu on a secondary click, and drags out as a shared sign (picture, link, text). The list
// around it does the navigation.
#include <QLabel>
#include <QPoint>
#include <QWidget>

#include "korvala/data/SignSummary.hpp"
#include "korvala/ui/rows/RowContext.hpp"

namespace korvala::ui {

class SignIllustration;
class SignContextMenu;
class SignMimeData;

class SignRow : public QWidget {
    Q_OBJECT
  public:
    SignRow(data::SignSummary sign, RowContext context, QWidget* parent = nullptr);

    const data::SignSummary& sign() const noexcept { return sign_; }
    SignIllustration* illustration() const noexcept { return illustration_; }
    QLabel* glossLabel() const noexcept { return gloss_; }
    /// Null when the sign has no minor gloss.
    QLabel* minorGlossLabel() const noexcept { return minor_; }

    /// The menu a secondary click opens (made afresh each time; the caller owns it).
    SignContextMenu* makeContextMenu(QWidget* parent = nullptr) const;
    /// What a drag from the row carries (the caller owns it).
    SignMimeData* makeDragData() const;

  protected:
    void changeEvent(QEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

  private:
    data::SignSummary sign_;
    RowContext context_;
    SignIllustration* illustration_;
    QLabel* gloss_;
    QLabel* minor_ = nullptr;
    QPoint pressedAt_;
    bool pressed_ = false;
};

}  // namespace korvala::ui
