#include "korvala/ui/rows/FavouriteButton.hpp"

#include "korvala/ui/design/SymbolIcon.hpp"

namespace korvala::ui {

FavouriteToggle::FavouriteToggle(std::int64_t signID, const RowContext& context, QObject* parent)
    : QObject(parent), model_(signID, context.userData), action_(new QAction(this)) {
    if (context.queryContainer && context.mainThread) {
        matches_ = new LiveQuery<std::int64_t>(
            context.queryContainer, {userdata::RecordType::favouriteSign},
            [signID](userdata::UserDataStore& store) {
                std::int64_t n = 0;
                for (const auto& row : store.favourites())
                    n += row.signID == signID ? 1 : 0;
                return n;
            },
            *context.mainThread, this);
        model_.setMatchCount(matches_->value());
        connect(matches_, &LiveQueryBase::changed, this,
                [this] { model_.setMatchCount(matches_->value()); });
    }
    HapticFeedback* haptics = context.haptics;
    connect(&model_, &FavouriteButtonModel::feedback, this, [haptics](SensoryFeedback kind) {
        if (haptics)
            haptics->perform(kind);
    });
    connect(&model_, &FavouriteButtonModel::changed, this, &FavouriteToggle::apply);
    connect(action_, &QAction::triggered, this, [this] { model_.click(); });
    apply();
}

void FavouriteToggle::apply() {
    action_->setText(model_.title());
    action_->setIcon(symbolIcon(model_.symbol()));
    action_->setToolTip(model_.helpText());
    action_->setEnabled(model_.isEnabled());
}

FavouriteButton::FavouriteButton(std::int64_t signID, const RowContext& context, QWidget* parent)
    : QToolButton(parent), toggle_(new FavouriteToggle(signID, context, this)) {
    setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    setDefaultAction(toggle_->action());
    auto follow = [this] { setAccessibleName(toggle_->model().helpText()); };
    connect(&toggle_->model(), &FavouriteButtonModel::changed, this, follow);
    follow();
}

}  // namespace korvala::ui
