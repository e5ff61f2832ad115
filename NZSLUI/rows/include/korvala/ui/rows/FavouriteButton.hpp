#pragma once
// The save toggle of one sign as an action (for menus) and as a button. Its look follows a live
// read of the sign's stored favourites, so every toggle of the same sign, in any window or menu,
// changes together; only the one clicked gives feedback, and only when the store succeeded.
#include <QAction>
#include <QColor>
#include <QToolButton>
#include <cstdint>
#include <memory>

#include "korvala/ui/live/LiveQuery.hpp"
#include "korvala/ui/rows/FavouriteButtonModel.hpp"
#include "korvala/ui/rows/RowContext.hpp"

namespace korvala::ui {

class FavouriteToggle : public QObject {
    Q_OBJECT
  public:
    FavouriteToggle(std::int64_t signID, const RowContext& context, QObject* parent = nullptr);

    FavouriteButtonModel& model() noexcept { return model_; }
    /// Title, icon, tooltip and enabled state follow the model; triggering it clicks.
    QAction* action() const noexcept { return action_; }
    /// The colour of the action's symbol; invalid (the default): the application palette's
    /// text colour when the symbol is set.
    void setInk(const QColor& ink);

  private:
    void apply();

    FavouriteButtonModel model_;
    QAction* action_;
    QColor ink_;
    LiveQuery<std::int64_t>* matches_ = nullptr;
};

class FavouriteButton : public QToolButton {
    Q_OBJECT
  public:
    static constexpr int bounceMilliseconds = 320;

    FavouriteButton(std::int64_t signID, const RowContext& context, QWidget* parent = nullptr);
    FavouriteToggle& toggle() noexcept { return *toggle_; }
    FavouriteButtonModel& model() noexcept { return toggle_->model(); }
    /// How often the symbol bounced: once for each successful click of this button.
    int bounces() const noexcept { return bounces_; }

  private:
    void bounce();

    FavouriteToggle* toggle_;
    QSize restingIconSize_;
    int bounces_ = 0;
    const InterfacePreferences* preferences_ = nullptr;
};

}  // namespace korvala::ui
