#pragma once
// The one sync state the saved screens show.
#include <string>

namespace korvala::userdata {

class SyncStatus {
  public:
    enum class Case { starting, upToDate, notSignedIn, restricted, quotaExceeded, failed };

    static SyncStatus starting() { return SyncStatus(Case::starting, {}); }
    static SyncStatus upToDate() { return SyncStatus(Case::upToDate, {}); }
    static SyncStatus notSignedIn() { return SyncStatus(Case::notSignedIn, {}); }
    static SyncStatus restricted() { return SyncStatus(Case::restricted, {}); }
    static SyncStatus quotaExceeded() { return SyncStatus(Case::quotaExceeded, {}); }
    static SyncStatus failed(std::string text) { return SyncStatus(Case::failed, std::move(text)); }

    Case kind() const noexcept { return kind_; }
    /// The error's localised description, for `failed`; empty otherwise.
    const std::string& text() const noexcept { return text_; }
    /// True for `notSignedIn` and `quotaExceeded`: the learner can do something about them.
    bool isActionable() const noexcept {
        return kind_ == Case::notSignedIn || kind_ == Case::quotaExceeded;
    }

    friend bool operator==(const SyncStatus&, const SyncStatus&) = default;

  private:
    SyncStatus(Case kind, std::string text) : kind_(kind), text_(std::move(text)) {}
    Case kind_;
    std::string text_;
};

}  // namespace korvala::userdata
