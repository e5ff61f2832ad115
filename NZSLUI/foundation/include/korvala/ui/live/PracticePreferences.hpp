#pragma once
// The learner's practice settings for the whole process: one object, shared by the Settings
// window and the practice screens, that reads through to the defaults and says when a setting
// really changed, so that no screen holds a stale copy ("practice.keepsRecordings" above all).
// Main thread only.
#include <QObject>
#include <memory>
#include <optional>

#include "korvala/practice/PracticePreferences.hpp"

namespace korvala::ui {

class PracticePreferences : public QObject {
    Q_OBJECT
  public:
    explicit PracticePreferences(std::shared_ptr<platform::Defaults> defaults,
                                 QObject* parent = nullptr)
        : QObject(parent), stored_(std::move(defaults)) {}

    /// The settings as stored (read afresh at every call).
    const practice::PracticePreferences& stored() const noexcept { return stored_; }

    int sessionLength() const { return stored_.sessionLength(); }
    void setSessionLength(int length);
    std::optional<practice::PracticeItem::Length> sentenceLength() const {
        return stored_.sentenceLength();
    }
    void setSentenceLength(std::optional<practice::PracticeItem::Length> length);
    practice::PracticeDirection direction() const { return stored_.direction(); }
    void setDirection(practice::PracticeDirection direction);
    bool keepsRecordings() const { return stored_.keepsRecordings(); }
    void setKeepsRecordings(bool keeps);

  signals:
    /// Any setting changed.
    void changed();
    void keepsRecordingsChanged(bool keeps);

  private:
    practice::PracticePreferences stored_;
};

}  // namespace korvala::ui
