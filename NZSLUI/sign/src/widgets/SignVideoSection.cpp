/*
 * Plays the clips of a sign in a 4:3 box, with a choice of signer when the model offers one. The
 * model loads the selected clip, and each change of its state runs refresh(), which puts a player,
 * a spinner, a failure message or an empty widget into the AspectBox. The box shows one direct
 * child at a time and hides the others, so they can be shown again. A hero width fixes the size of
 * the box and leaves out the transport bar; otherwise the box grows with the page up to a maximum.
 * Without clips, neither box nor model is made.
 */
#include "korvala/ui/sign/widgets/SignVideoSection.hpp"

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainterPath>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>

#include "korvala/ui/ModuleBundle.hpp"
#include "korvala/ui/design/AccessibleRoles.hpp"
#include "korvala/ui/design/Appearance.hpp"
#include "korvala/ui/design/Design.hpp"
#include "korvala/ui/design/SymbolIcon.hpp"
#include "korvala/ui/live/AppNotifications.hpp"
#include "korvala/ui/video/widgets/PlaybackTransportBar.hpp"

namespace korvala::ui {

namespace {
constexpr int standardMaximumWidth = 480;
}

AspectBox::AspectBox(double ratio, int maximumWidth, QWidget* parent)
    : HeightForWidthWidget(parent), ratio_(ratio) {
    setMaximumWidth(maximumWidth);
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

int AspectBox::heightForWidth(int width) const {
    // Adding 0.5 rounds to the nearest pixel: at 4:3 a width of 481 gives 360.75, so 361 and not
    // 360.
    return static_cast<int>(width / ratio_ + 0.5);
}

QLayout* centredRow(QWidget* widget) {
    auto* row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    row->addStretch(1);
    // The large stretch gives the widget nearly the whole row until it meets its maximum width;
    // the side stretches then share the rest. A box limited to 480 in a row of 1002 leaves 261 on
    // each side. Centring by alignment would hold it at its size hint instead.
    row->addWidget(widget, 1000);
    row->addStretch(1);
    return row;
}

void AspectBox::place() {
    const int wanted = heightForWidth(width());
    // Fixed only when it differs, so a box already at the right height does not set off another
    // layout.
    if (height() != wanted)
        setFixedHeight(wanted);
    if (shown_)
        shown_->setGeometry(rect());
    // The mask is in the box's own coordinates and does not follow a resize, so it is cut again
    // for the new size.
    clipCorners();
}

void AspectBox::setCornerRadius(double radius) {
    cornerRadius_ = radius;
    clipCorners();
}

// Rounds the corners with a mask, which cuts the child widgets too, so a player needs no rounding
// of its own. A radius of 0 or an empty box removes the mask.
void AspectBox::clipCorners() {
    if (cornerRadius_ <= 0 || rect().isEmpty()) {
        clearMask();
        return;
    }
    QPainterPath rounded;
    rounded.addRoundedRect(QRectF(rect()), cornerRadius_, cornerRadius_);
    setMask(QRegion(rounded.toFillPolygon().toPolygon()));
}

// Makes the given child the only visible one and remembers it, so that place() keeps it at the
// size of the box. Null hides every direct child.
void AspectBox::show(QWidget* child) {
    shown_ = child;
    for (auto* other : findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        if (other != child)
            other->hide();
    if (child) {
        child->setGeometry(rect());
        child->show();
        child->raise();
    }
}

int AspectBox::preferredWidth() const {
    return std::min(maximumWidth(), 320);
}

SignVideoSection::SignVideoSection(std::vector<std::string> clips, SignViewServices services,
                                   std::optional<int> heroWidth, std::optional<int> statusWidth,
                                   QWidget* parent)
    : QWidget(parent),
      clips_(std::move(clips)),
      services_(std::move(services)),
      heroWidth_(heroWidth) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    // Leaving here keeps model_ null, which refresh() checks for before it touches any widget.
    if (clips_.empty())
        return;  // no clips: the section shows nothing at all

    // Keying the first signer's clip starts before it is played.
    if (services_.prepareClip)
        services_.prepareClip(clips_.front());

    area_ = new AspectBox(4.0 / 3.0, heroWidth_ ? *heroWidth_ : standardMaximumWidth, this);
    // A hero 320 wide gets a box fixed at 320 by 240.
    if (heroWidth_)
        area_->setFixedSize(*heroWidth_, area_->heightForWidth(*heroWidth_));
    area_->setObjectName(QStringLiteral("videoArea"));
    // The standard layout rounds the video like the illustration card and the example tiles.
    if (!heroWidth_)
        area_->setCornerRadius(Design::Radius::media);
    empty_ = new QWidget(area_);

    spinner_ = new QProgressBar(area_);
    // An empty range turns the bar into a busy indicator, as no progress is known.
    spinner_->setRange(0, 0);
    spinner_->setTextVisible(false);
    spinner_->setMaximumWidth(120);
    // The box stretches its shown child over its whole area, so the spinner sits in a holder that
    // centres it. refresh() shows that holder, not the bar itself.
    auto* spinnerHolder = new QWidget(area_);
    auto* spinnerLayout = new QVBoxLayout(spinnerHolder);
    spinnerLayout->addWidget(spinner_, 0, Qt::AlignCenter);

    failure_ = new QWidget(area_);
    auto* failureLayout = new QVBoxLayout(failure_);
    failureLayout->setContentsMargins(16, 0, 16, 0);
    failureLayout->setSpacing(10);
    failureLayout->addStretch();
    failureIcon_ = new QLabel(failure_);
    failureIcon_->setAlignment(Qt::AlignCenter);
    failureText_ = new QLabel(failure_);
    failureText_->setWordWrap(true);
    failureText_->setAlignment(Qt::AlignCenter);
    failureText_->setFont(systemFont(TextStyle::footnote));
    textFollowsScheme(*failureText_, secondaryTextColour);
    followsPalette(*failureIcon_, [this] {
        // No symbol is chosen until the first failure, so there is nothing to redraw before then.
        if (failureSymbol_.empty())
            return;
        const QColor quiet = secondaryTextColour(colourScheme(failureIcon_->palette()));
        failureIcon_->setPixmap(symbolIcon(failureSymbol_, quiet).pixmap(22, 22));
    });
    retry_ = new QPushButton(localised("Try again"), failure_);
    retry_->setMinimumHeight(28);
    // Room of 16 either side of the words. Not by a style sheet: a button styled by one keeps
    // the palette it was polished with, and stays light on a ground that turns dark.
    retry_->setMinimumWidth(std::max(retry_->sizeHint().width(),
                                     retry_->fontMetrics().horizontalAdvance(retry_->text()) + 32));
    failureLayout->addWidget(failureIcon_);
    failureLayout->addWidget(failureText_);
    failureLayout->addWidget(retry_, 0, Qt::AlignHCenter);
    failureLayout->addStretch();
    if (heroWidth_ && statusWidth)
        failure_->setMaximumWidth(*statusWidth);
    if (heroWidth_)
        column->addWidget(area_, 0, Qt::AlignHCenter);
    else
        column->addLayout(centredRow(area_));

    if (!heroWidth_ && services_.transport) {
        bar_ = new PlaybackTransportBar(*services_.transport, this);
        column->addWidget(bar_, 0, Qt::AlignHCenter);
    }

    // Main thread and worker are dereferenced here, so both must be set whenever there are clips.
    model_ = std::make_unique<VideoPlaybackModel>(clips_, services_.mediaLoader,
                                                  *services_.mainThread, *services_.worker);
    if (model_->hasAlternativeSigners()) {
        picker_ = new QWidget(this);
        picker_->setAccessibleName(localised("Signer"));
        picker_->setMaximumWidth(statusWidth ? std::min(standardMaximumWidth, *statusWidth)
                                             : standardMaximumWidth);
        auto* row = new QHBoxLayout(picker_);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(0);
        auto* group = new QButtonGroup(picker_);
        group->setExclusive(true);
        for (std::size_t i = 0; i < clips_.size(); ++i) {
            // Signers are counted from 1 on the buttons but from 0 as button ids: the first button
            // reads "Signer 1" and has id 0, which is also the clip's index.
            auto* segment = new QPushButton(
                localised("Signer %lld").replace(QStringLiteral("%lld"), QString::number(i + 1)),
                picker_);
            segment->setCheckable(true);
            segment->setChecked(i == 0);
            group->addButton(segment, static_cast<int>(i));
            row->addWidget(segment);
            segments_.push_back(segment);
        }
        makeOneOfChoice(*group);
        // idClicked comes from clicks only, not from setChecked(), so the selection handler below
        // can set the buttons without selecting again.
        connect(group, &QButtonGroup::idClicked, this, [this](int index) {
            model_->select(index);  // the chosen signer again changes nothing
        });
        column->addWidget(picker_, 0, Qt::AlignHCenter);
    }

    connect(retry_, &QPushButton::clicked, this, [this] { model_->retry(); });
    connect(model_.get(), &VideoPlaybackModel::stateChanged, this, &SignVideoSection::refresh);
    // The buttons follow the model, so they stay right when the selection changes by some way
    // other than a click.
    connect(model_.get(), &VideoPlaybackModel::selectionChanged, this, [this] {
        for (std::size_t i = 0; i < segments_.size(); ++i)
            segments_[i]->setChecked(static_cast<int>(i) == model_->selection());
    });
    if (services_.notifications)
        connect(services_.notifications, &AppNotifications::connectionRestored, this, [this] {
            // A failed video, offline or unplayable, is tried again; anything else is left.
            if (std::holds_alternative<VideoPlaybackModel::Failed>(model_->state()))
                model_->load();
        });
    // The starting state is drawn first, and loading begins last, when the widgets and connections
    // that its state changes need are in place.
    refresh();
    model_->load();
}

SignVideoSection::~SignVideoSection() = default;

// Brings the box in line with the model's state. Safe to repeat: widgets are reused, and only a
// ready clip with another URL makes a new player.
void SignVideoSection::refresh() {
    if (!model_)
        return;
    const auto& state = model_->state();
    if (const auto* ready = std::get_if<VideoPlaybackModel::Ready>(&state)) {
        // The player outlives a spell of loading or failure while hidden, and comes back if the
        // same URL is ready again.
        if (!player_ || playerURL_ != ready->url) {
            if (player_) {
                // Deletion waits for the event loop, so the old player is hidden at once. The call
                // to show() below points the box at the new player before the old one is gone.
                player_->hide();
                player_->deleteLater();
            }
            LoopingVideoPlayer::Options options;
            options.keyed = true;
            // Tapping to slow down is offered only where no transport is there to control the
            // playback.
            options.tapToSlow = services_.transport == nullptr;
            options.transport = services_.transport;
            // Without a player factory a plain widget takes the player's place, so the rest of the
            // section works the same.
            player_ = services_.makePlayer ? services_.makePlayer(ready->url, options, area_)
                                           : new QWidget(area_);
            player_->setObjectName(QStringLiteral("signVideoPlayer"));
            playerURL_ = ready->url;
        }
        area_->show(player_);
        content_ = Content::video;
    } else if (std::holds_alternative<VideoPlaybackModel::Loading>(state)) {
        area_->show(spinner_->parentWidget());
        content_ = Content::spinner;
    } else if (const auto* failed = std::get_if<VideoPlaybackModel::Failed>(&state)) {
        const bool offline = failed->error.errorCase() == media::SignMediaError::Case::offline;
        failureSymbol_ = offline ? "wifi.slash" : "exclamationmark.triangle";
        const QColor quiet = secondaryTextColour(colourScheme(failureIcon_->palette()));
        // Drawn here because the palette callback has no way of knowing that the symbol changed.
        failureIcon_->setPixmap(symbolIcon(failureSymbol_, quiet).pixmap(22, 22));
        failureText_->setText(
            offline
                ? localised("The video needs a connection. Everything else here works "
                            "offline.")
                : localised("This video could not be played. %@")
                      .replace(QStringLiteral("%@"), QString::fromStdString(failed->error.text())));
        area_->show(failure_);
        content_ = Content::failure;
    } else {
        area_->show(empty_);
        content_ = Content::nothing;
    }
    // The transport bar is there only while a video is on show, not beside a spinner or a failure.
    if (bar_)
        bar_->setVisible(content_ == Content::video);
}

}  // namespace korvala::ui
