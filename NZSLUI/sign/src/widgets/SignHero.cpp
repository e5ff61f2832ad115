/*
 * Lays out a sign's words and its clip so that both stand on the bottom line of the hero.
 * heightForWidth() and place() both take their widths from signHeroGeometry(), so the height asked
 * for matches the layout made. The clip comes from the builder handed in and, once built, is only
 * moved, resized and shown or hidden.
 */
#include "korvala/ui/sign/widgets/SignHero.hpp"

#include <QFontMetrics>
#include <algorithm>
#include <cmath>

namespace korvala::ui {

SignHero::SignHero(double inset, QLabel* words, ClipBuilder clip, QWidget* parent)
    : HeightForWidthWidget(parent), inset_(inset), words_(words), build_(std::move(clip)) {
    words_->setParent(this);
    words_->setWordWrap(true);
    words_->setAlignment(Qt::AlignLeading | Qt::AlignBottom);
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    place();
}

int SignHero::heightForWidth(int width) const {
    const auto g = signHeroGeometry(std::max(0.0, width - inset_), inset_);
    const int wordsHeight = words_->heightForWidth(static_cast<int>(g.wordsWidth));
    const int clipHeight = g.clipVisible ? static_cast<int>(g.clipWidth * 0.75) : 0;
    return std::max(std::max(wordsHeight, words_->sizeHint().height()), clipHeight);
}

void SignHero::place() {
    // The hero is `inset` wider than its content frame: that frame's width is the measured one.
    geometry_ = signHeroGeometry(std::max(0.0, width() - inset_), inset_);
    // A builder that returns null is asked again on the next call; a clip once made is kept,
    // whatever the width becomes.
    if (!clip_ && build_)
        clip_ = build_(geometry_.clipWidth, geometry_.clipSecondLength, this);
    const int wordsWidth = static_cast<int>(std::floor(geometry_.wordsWidth));
    const int wordsHeight = std::max(words_->heightForWidth(wordsWidth), 0);
    // Words that need 90 in a hero 60 high give a total of 90, so they start at 0 and not above
    // the top edge.
    const int total = std::max(height(), wordsHeight);
    words_->setGeometry(0, total - wordsHeight, wordsWidth, wordsHeight);
    if (!clip_)
        return;
    // The clip stands on the words' last baseline.
    const int baseline =
        total - words_->contentsMargins().bottom() - QFontMetrics(words_->font()).descent();
    const int clipWidth = static_cast<int>(geometry_.clipWidth);
    const int clipHeight = static_cast<int>(geometry_.clipWidth * 0.75);
    clip_->setGeometry(static_cast<int>(geometry_.clipOffset), baseline - clipHeight, clipWidth,
                       clipHeight);
    clip_->setVisible(geometry_.clipVisible);
    // Keeps the clip behind the words where the two overlap.
    clip_->lower();
}

}  // namespace korvala::ui
