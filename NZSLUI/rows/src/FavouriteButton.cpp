/*
 * Offers saving a sign as an action and as a button around that action. FavouriteToggle feeds the
 * number of matching favourites to its model and copies the model's look to the action whenever it
 * changes. A click goes to the model alone; the new look follows when the query reports the new
 * count. FavouriteButton adds the palette's ink, an accessible name and a bounce after a
 * successful tap.
 */
#include "korvala/ui/rows/FavouriteButton.hpp"

#include <QApplication>
#include <QMessageBox>
#include <QVariantAnimation>
#include <cmath>

#include "korvala/ui/ModuleBundle.hpp"
#include "korvala/ui/design/Appearance.hpp"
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
    // The lambda keeps this pointer rather than the context, which is a reference and may be gone
    // when a click comes.
    HapticFeedback* haptics = context.haptics;
    connect(&model_, &FavouriteButtonModel::feedback, this, [haptics](SensoryFeedback kind) {
        if (haptics)
            haptics->perform(kind);
    });
    connect(&model_, &FavouriteButtonModel::changed, this, &FavouriteToggle::apply);
    connect(action_, &QAction::triggered, this, [this] { model_.click(); });
    connect(&model_, &FavouriteButtonModel::failed, this, [](const QString& message) {
        // Over the window the learner is in; it does not hold up the rest of the window.
        auto* box = new QMessageBox(QMessageBox::Warning, QStringLiteral("Korvala"), message,
                                    QMessageBox::Ok, QApplication::activeWindow());
        // open() returns at once, so the box lives on the heap and deletes itself when closed.
        box->setAttribute(Qt::WA_DeleteOnClose);
        box->setObjectName(QStringLiteral("favouriteFailure"));
        box->open();
    });
    // The first count was set before changed was connected to apply(), so the initial look has to
    // be applied here.
    apply();
}

void FavouriteToggle::setInk(const QColor& ink) {
    // A palette change that leaves the ink as it was needs no new icon.
    if (ink == ink_)
        return;
    ink_ = ink;
    apply();
}

void FavouriteToggle::apply() {
    action_->setText(model_.title());
    action_->setIcon(symbolIcon(model_.symbol(), ink_));
    action_->setToolTip(model_.helpText());
    action_->setEnabled(model_.isEnabled());
}

FavouriteButton::FavouriteButton(std::int64_t signID, const RowContext& context, QWidget* parent)
    : QToolButton(parent), toggle_(new FavouriteToggle(signID, context, this)) {
    setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    setDefaultAction(toggle_->action());
    // The accessible name says what a press will do, such as "Save this sign", so it has to follow
    // the state as the title does.
    auto follow = [this] { setAccessibleName(toggle_->model().helpText()); };
    connect(&toggle_->model(), &FavouriteButtonModel::changed, this, follow);
    connect(&toggle_->model(), &FavouriteButtonModel::tapped, this, &FavouriteButton::bounce);
    follow();
    // Each bounce scales from this size and returns to it, so quick taps cannot make the icon grow
    // step by step.
    restingIconSize_ = iconSize();
    preferences_ = context.preferences;
    followsPalette(*this, [this] { toggle_->setInk(palette().color(QPalette::ButtonText)); });
}

void FavouriteButton::bounce() {
    // Counted before the motion check, so a tap counts even when nothing moves.
    ++bounces_;
    if (preferences_ && preferences_->reducesMotion())
        return;  // the saved state shows in the filled symbol alone
    // The symbol swells and settles once; the button keeps its size meanwhile.
    auto* animation = new QVariantAnimation(this);
    animation->setDuration(bounceMilliseconds);
    animation->setStartValue(0.0);
    animation->setEndValue(1.0);
    connect(animation, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        // Half a sine wave: the factor is 1.0 at the start, 1.25 halfway and 1.0 again at the end,
        // so a 16 pixel icon peaks at 20.
        const double lift = 1.0 + 0.25 * std::sin(value.toDouble() * 3.14159265358979);
        setIconSize(restingIconSize_ * lift);
    });
    connect(animation, &QVariantAnimation::finished, this,
            [this] { setIconSize(restingIconSize_); });
    // The animation frees itself when it ends; if the button goes first, it is deleted as the
    // button's child.
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

}  // namespace korvala::ui
