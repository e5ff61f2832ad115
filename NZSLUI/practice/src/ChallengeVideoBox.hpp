#pragma once
// The daily challenge's clip box: the clip at 4:3, at most 480 wide, centred in the width it is
// given, with rounded corners.
#include <QPainterPath>
#include <QPointer>
#include <QRegion>
#include <QResizeEvent>
#include <QWidget>
#include <algorithm>

#include "korvala/ui/design/Design.hpp"

namespace korvala::ui {

inline constexpr int maximumChallengeVideoWidth = 480;

class ChallengeVideoBox final : public QWidget {
  public:
    explicit ChallengeVideoBox(QWidget* parent) : QWidget(parent) {
        QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
        policy.setHeightForWidth(true);
        setSizePolicy(policy);
    }
    void setContent(QWidget* content) {
        content_ = content;
        content_->setParent(this);
        content_->show();
        place();
    }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override {
        return std::min(width, maximumChallengeVideoWidth) * 3 / 4;
    }
    QSize sizeHint() const override {
        return {maximumChallengeVideoWidth, heightForWidth(maximumChallengeVideoWidth)};
    }
    QSize minimumSizeHint() const override { return {160, 120}; }

  protected:
    void resizeEvent(QResizeEvent* event) override {
        QWidget::resizeEvent(event);
        // Not every layout asks for the height for a width, so the box claims it itself.
        const int wanted = heightForWidth(width());
        if (minimumHeight() != wanted)
            setMinimumHeight(wanted);
        place();
    }

  private:
    void place() {
        if (!content_)
            return;
        const int w = std::min({width(), maximumChallengeVideoWidth, height() * 4 / 3});
        const int h = w * 3 / 4;
        content_->setGeometry((width() - w) / 2, (height() - h) / 2, w, h);
        QPainterPath path;
        path.addRoundedRect(QRectF(0, 0, w, h), Design::Radius::paper, Design::Radius::paper);
        content_->setMask(QRegion(path.toFillPolygon().toPolygon()));
    }
    QPointer<QWidget> content_;
};

}  // namespace korvala::ui
