#pragma once
// An in-process notification centre: observers register for a name and are called, on the
// posting thread, each time that name is posted. Posting carries no sender and no payload.
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace korvala::platform {

class NotificationCenter {
  public:
    using Observer = std::function<void()>;
    /// Names one registration; 0 is never handed out.
    using Token = std::uint64_t;

    /// The process's default centre.
    static NotificationCenter& defaultCenter();

    NotificationCenter() = default;
    NotificationCenter(const NotificationCenter&) = delete;
    NotificationCenter& operator=(const NotificationCenter&) = delete;

    Token addObserver(std::string_view name, Observer observer);
    /// Unknown or already removed tokens are ignored.
    void removeObserver(Token token);
    /// Calls every observer of `name` registered when the post begins, in registration order.
    /// Observers may add or remove observers (also themselves) and post again; an observer
    /// removed during a post is not called afterwards. An observer that throws does not stop
    /// the others; its exception is dropped.
    void post(std::string_view name);

  private:
    struct Registration {
        Token token;
        std::string name;
        std::shared_ptr<Observer> observer;
    };
    bool isRegistered(Token token) const;

    mutable std::mutex mutex_;
    Token next_ = 1;
    std::vector<Registration> registrations_;
};

}  // namespace korvala::platform
