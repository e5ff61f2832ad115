#pragma once
// What one window publishes for the menu bar: the sign it shows, the retake action of its daily
// challenge, and the router and transport of its sign pane. Each is optional, absent until a
// screen publishes it, and has its own change signal, emitted only on a real change. The menus
// read the values of the active window. One per window, main thread only.
#include <QMetaObject>
#include <QObject>
#include <optional>

#include "korvala/ui/focus/FocusedSign.hpp"
#include "korvala/ui/focus/RetakeChallenge.hpp"

namespace korvala::ui {

class PlaybackTransport;
class Router;

class FocusedValues : public QObject {
    Q_OBJECT
  public:
    explicit FocusedValues(QObject* parent = nullptr);

    const std::optional<FocusedSign>& focusedSign() const noexcept { return focusedSign_; }
    const std::optional<RetakeChallenge>& retakeChallenge() const noexcept {
        return retakeChallenge_;
    }
    /// Not owned; absent (null) when the window publishes none, or once the publisher's object
    /// is destroyed.
    PlaybackTransport* studyTransport() const noexcept { return studyTransport_; }
    Router* browsingRouter() const noexcept { return browsingRouter_; }
    /// The router whose page path the window's page stack shows; Back leaves its top page.
    Router* pageRouter() const noexcept { return pageRouter_; }

    void setFocusedSign(std::optional<FocusedSign> value);
    /// Actions cannot be compared, so any present value replaces the one before with a signal;
    /// absent over absent changes nothing.
    void setRetakeChallenge(std::optional<RetakeChallenge> value);
    void setStudyTransport(PlaybackTransport* value);
    void setBrowsingRouter(Router* value);
    void setPageRouter(Router* value);

  signals:
    void focusedSignChanged();
    void retakeChallengeChanged();
    void studyTransportChanged();
    void browsingRouterChanged();
    void pageRouterChanged();

  private:
    std::optional<FocusedSign> focusedSign_;
    std::optional<RetakeChallenge> retakeChallenge_;
    PlaybackTransport* studyTransport_ = nullptr;
    Router* browsingRouter_ = nullptr;
    QMetaObject::Connection studyTransportGone_;
    QMetaObject::Connection browsingRouterGone_;
    Router* pageRouter_ = nullptr;
    QMetaObject::Connection pageRouterGone_;
};

}  // namespace korvala::ui
