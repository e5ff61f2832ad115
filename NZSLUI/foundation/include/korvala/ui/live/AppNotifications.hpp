#pragma once
// The notifications the screens react to, re-emitted as signals on the main thread: a new day's
// sign was planned ("SignOfTheDayPlanned"), and the network came back after being lost
// ("KorvalaConnectionRestored", posted by the keying engine's network-cost monitor).
#include <QObject>
#include <memory>
#include <string_view>

#include "korvala/platform/NotificationCenter.hpp"
#include "korvala/ui/threads/Executor.hpp"

namespace korvala::ui {

class AppNotifications : public QObject {
    Q_OBJECT
  public:
    static constexpr std::string_view signOfTheDayPlannedName = "SignOfTheDayPlanned";
    static constexpr std::string_view connectionRestoredName = "KorvalaConnectionRestored";

    AppNotifications(platform::NotificationCenter& centre, Executor& mainThread,
                     QObject* parent = nullptr);
    ~AppNotifications() override;

  signals:
    void signOfTheDayPlanned();
    void connectionRestored();

  private:
    platform::NotificationCenter& centre_;
    std::shared_ptr<AppNotifications*> self_;
    platform::NotificationCenter::Token planned_ = 0;
    platform::NotificationCenter::Token restored_ = 0;
};

}  // namespace korvala::ui
