#include "korvala/ui/live/PracticePreferences.hpp"

namespace korvala::ui {

// Each setter compares what a reader would see before and after, so that writing a value that
// reads the same (10 over an absent session length) tells nobody.

void PracticePreferences::setSessionLength(int length) {
    const int before = stored_.sessionLength();
    stored_.setSessionLength(length);
    if (stored_.sessionLength() != before)
        emit changed();
}

void PracticePreferences::setSentenceLength(std::optional<practice::PracticeItem::Length> length) {
    const auto before = stored_.sentenceLength();
    stored_.setSentenceLength(length);
    if (stored_.sentenceLength() != before)
        emit changed();
}

void PracticePreferences::setDirection(practice::PracticeDirection direction) {
    const auto before = stored_.direction();
    stored_.setDirection(direction);
    if (stored_.direction() != before)
        emit changed();
}

void PracticePreferences::setKeepsRecordings(bool keeps) {
    const bool before = stored_.keepsRecordings();
    stored_.setKeepsRecordings(keeps);
    if (stored_.keepsRecordings() == before)
        return;
    emit keepsRecordingsChanged(keeps);
    emit changed();
}

}  // namespace korvala::ui
