/*
 * Builds a row of playback controls over a PlaybackTransport: single-frame steps, play or pause, a
 * choice of speeds and a mirror toggle. Clicks go to the transport, and its change signals lead
 * back to `refresh`, which sets the buttons from the transport's state, so the transport rather
 * than the widgets decides what is shown. The transport is held by reference and has to outlive
 * the bar's use of it.
 */
#include "korvala/ui/video/widgets/PlaybackTransportBar.hpp"

#include <QHBoxLayout>

#include "korvala/ui/ModuleBundle.hpp"
#include "korvala/ui/design/AccessibleRoles.hpp"
#include "korvala/ui/design/Appearance.hpp"
#include "korvala/ui/design/SymbolIcon.hpp"

namespace korvala::ui {

namespace {

// The symbol of a button's icon, kept so that the icon can be tinted again for a new palette.
constexpr const char* symbolProperty = "korvala-symbol";

// Reads the symbol from the button's property, so that property must be set before this is called.
void tintIcon(QToolButton& button, const QColor& ink) {
    const QByteArray symbol = button.property(symbolProperty).toByteArray();
    button.setIcon(symbolIcon(symbol.toStdString(), ink));
}

// Stores the symbol's name but sets no icon; `tintIcon` makes one once the ink colour is known.
// The text is not drawn in the icon-only style. The parent owns the button.
QToolButton* iconButton(QWidget* parent, const char* title, const char* symbol, const char* help) {
    auto* button = new QToolButton(parent);
    button->setAutoRaise(true);
    button->setToolButtonStyle(Qt::ToolButtonIconOnly);
    button->setProperty(symbolProperty, QByteArray(symbol));
    button->setIconSize(QSize(16, 16));
    button->setText(localised(title));
    button->setAccessibleName(localised(title));
    button->setToolTip(localised(help));
    return button;
}

}  // namespace

// Exact comparison works because 0.25, 0.5 and 0.75 have exact binary forms. Any other rate falls
// through to "1×", so a new entry in the speed list needs its own branch here.
QString PlaybackTransportBar::speedText(float rate) {
    if (rate == 0.25F)
        return QStringLiteral("¼×");
    if (rate == 0.5F)
        return QStringLiteral("½×");
    if (rate == 0.75F)
        return QStringLiteral("¾×");
    return QStringLiteral("1×");
}

PlaybackTransportBar::PlaybackTransportBar(PlaybackTransport& transport, QWidget* parent)
    : QWidget(parent), transport_(transport) {
    setMaximumWidth(maximumWidth);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(4);

    previous_ = iconButton(this, "Previous Frame", "backward.frame", "Previous frame (←)");
    connect(previous_, &QToolButton::clicked, this, [this] { transport_.step(-1); });
    playPause_ = iconButton(this, "Pause", "pause.fill", "Play or pause (Space)");
    playPause_->setMinimumWidth(18 + 8);
    connect(playPause_, &QToolButton::clicked, this,
            [this] { transport_.setPlaying(!transport_.isPlaying()); });
    next_ = iconButton(this, "Next Frame", "forward.frame", "Next frame (→)");
    connect(next_, &QToolButton::clicked, this, [this] { transport_.step(1); });
    row->addWidget(previous_);
    row->addWidget(playPause_);
    row->addWidget(next_);
    row->addSpacing(12);
    row->addStretch(1);

    speedPicker_ = new QWidget(this);
    speedPicker_->setAccessibleName(localised("Speed"));
    speedPicker_->setToolTip(localised("Playback speed"));
    speedPicker_->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    auto* segments = new QHBoxLayout(speedPicker_);
    segments->setContentsMargins(0, 0, 0, 0);
    segments->setSpacing(0);
    speedGroup_ = new QButtonGroup(this);
    // An exclusive group would refuse to uncheck its last checked button, and `refresh` could not
    // clear them all.
    speedGroup_->setExclusive(false);  // an off-list rate checks no segment
    for (std::size_t i = 0; i < PlaybackTransport::speeds.size(); ++i) {
        const float rate = PlaybackTransport::speeds[i];
        auto* segment = new QToolButton(speedPicker_);
        segment->setCheckable(true);
        segment->setAutoRaise(true);
        segment->setText(speedText(rate));
        segment->setAccessibleName(speedText(rate));
        segment->setToolTip(localised("Playback speed"));
        segments->addWidget(segment);
        speedGroup_->addButton(segment, static_cast<int>(i));
        // Stored under the same index as its rate, which is how `refresh` pairs the two lists.
        speeds_[i] = segment;
        // A checkable button flips itself before `clicked` arrives, so clicking the chosen segment
        // unchecks it. The direct `refresh` restores it without counting on a rate change being
        // signalled.
        connect(segment, &QToolButton::clicked, this, [this, rate] {
            transport_.setRate(rate);
            refresh();  // a click on the chosen segment leaves it chosen
        });
    }
    makeOneOfChoice(*speedGroup_);
    row->addWidget(speedPicker_);

    mirror_ =
        iconButton(this, "Mirror", "arrow.left.and.right.righttriangle.left.righttriangle.right",
                   "Mirror the signer, to copy them as you would a reflection");
    mirror_->setCheckable(true);
    // `toggled` also fires when `refresh` calls `setChecked`; the value then sent is the one the
    // transport already holds.
    connect(mirror_, &QToolButton::toggled, this, [this](bool on) { transport_.setMirrored(on); });
    row->addWidget(mirror_);

    connect(&transport_, &PlaybackTransport::isPlayingChanged, this, [this] { refresh(); });
    connect(&transport_, &PlaybackTransport::rateChanged, this, [this] { refresh(); });
    connect(&transport_, &PlaybackTransport::isMirroredChanged, this, [this] { refresh(); });
    // Runs after every button exists, since it touches them all, and replaces the initial "Pause"
    // look with the transport's real state.
    refresh();
    followsPalette(*this, [this] {
        // The bar hears of a new palette before its buttons do: its own is the one to read.
        for (QToolButton* button : {previous_, playPause_, next_, mirror_})
            tintIcon(*button, palette().color(QPalette::ButtonText));
    });
}

// Names the action a click would take, not the present state: the pause symbol while playing.
const char* PlaybackTransportBar::playPauseSymbol() const noexcept {
    return transport_.isPlaying() ? "pause.fill" : "play.fill";
}

void PlaybackTransportBar::refresh() {
    const char* title = transport_.isPlaying() ? "Pause" : "Play";
    playPause_->setText(localised(title));
    playPause_->setAccessibleName(localised(title));
    // The property is updated before tinting, because `tintIcon` takes the symbol from there; a
    // later palette change then finds the current one too.
    playPause_->setProperty(symbolProperty, QByteArray(playPauseSymbol()));
    tintIcon(*playPause_, palette().color(QPalette::ButtonText));
    for (std::size_t i = 0; i < speeds_.size(); ++i)
        speeds_[i]->setChecked(PlaybackTransport::speeds[i] == transport_.rate());
    if (mirror_->isChecked() != transport_.isMirrored())
        mirror_->setChecked(transport_.isMirrored());
}

}  // namespace korvala::ui
