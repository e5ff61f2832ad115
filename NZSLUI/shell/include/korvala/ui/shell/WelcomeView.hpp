#pragma once
// The start page of the main window, the root of the sidebar's "Sign of the Day": the sign of
// the day as the greeting. At a normal text size with a clip, the hero: the badge, the gloss,
// the Māori gloss and the caption beside the sign's keyed clip playing in a loop. Otherwise the
// sign's illustration over its gloss and caption, or only a waving hand while no sign can be
// read. Clicking the sign opens its page on the window's router. The page scrolls; its content
// is at most 520 wide, centred, with 32 above and below.
#include <QAbstractButton>
#include <QPointer>
#include <functional>
#include <string>

#include "korvala/ui/design/Design.hpp"
#include "korvala/ui/shell/WelcomeModel.hpp"
#include "korvala/ui/video/widgets/LoopingVideoPlayer.hpp"
#include "korvala/ui/views/Page.hpp"

class QLabel;
class QScrollArea;
class QVBoxLayout;

namespace korvala::ui {

class KeyedClipSource;
class SignHero;
class SignIllustration;
class WindowContext;

/// A plain, focusable link around its content: a click, Space or Return follows it.
class WelcomeLink : public QAbstractButton {
    Q_OBJECT
  public:
    /// How far the keyboard's ring stands clear of all the link shows.
    static constexpr int ringGap = 6;
    explicit WelcomeLink(QWidget* parent = nullptr);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

  protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
};

class WelcomeView : public Page {
    Q_OBJECT
  public:
    using PlayerFactory = std::function<QWidget*(
        const std::string& url, LoopingVideoPlayer::Options options, QWidget* parent)>;

    static constexpr double inset = 20;
    static constexpr int maximumContentWidth = 520;
    static constexpr int verticalPadding = 32;
    static constexpr int illustrationSide = 150;

    struct Services {
        /// The reads of a load; empty: the cached daily plan and the window's dictionary.
        std::function<std::unique_ptr<WelcomeSources>(std::shared_ptr<data::DictionaryStore>)>
            sources;
        /// Where keyed clips come from; none: keyed clips play plain.
        KeyedClipSource* clips = nullptr;
        /// Makes the hero's looping player; empty: the window's players.
        PlayerFactory makePlayer;
        /// Starts keying a clip ahead of its player; empty: the application's clip cache.
        std::function<void(const std::string& url)> prepareClip;
    };

    /// `window` must outlive the page. The first load starts as soon as the window's dictionary
    /// is there.
    explicit WelcomeView(WindowContext& window, QWidget* parent = nullptr);
    WelcomeView(WindowContext& window, Services services, QWidget* parent = nullptr);

    WelcomeModel& model() noexcept { return *model_; }
    QScrollArea* scrollArea() const noexcept { return scroll_; }
    /// The link of the layout shown; none while only the waving hand shows.
    WelcomeLink* link() const noexcept { return link_; }
    /// The hero (hero layout only).
    SignHero* hero() const noexcept { return hero_; }
    /// The hero's looping player. It lives on the scrolling page under the words, so that it
    /// can reach past the hero's trailing edge as the hero lays it out.
    QWidget* heroClip() const;
    /// The illustration (illustrated layout with a sign only).
    SignIllustration* illustration() const noexcept { return illustration_; }
    /// The waving hand (shown only while there is no sign).
    QLabel* handSymbol() const noexcept { return hand_; }
    /// The words: the hero's words, or the illustrated layout's gloss and subtitle.
    QLabel* glossLabel() const noexcept { return gloss_; }
    QLabel* subtitleLabel() const noexcept { return subtitle_; }

  protected:
    bool event(QEvent* event) override;

  private:
    void rebuild();
    void buildHero();
    void buildIllustrated();
    QString heroWordsHtml() const;

    WindowContext& window_;
    Services services_;
    WelcomeModel* model_;
    QScrollArea* scroll_;
    QWidget* page_;
    QWidget* column_;
    QVBoxLayout* columnLayout_;
    QPointer<QWidget> content_;
    WelcomeLink* link_ = nullptr;
    SignHero* hero_ = nullptr;
    SignIllustration* illustration_ = nullptr;
    QLabel* hand_ = nullptr;
    QLabel* gloss_ = nullptr;
    QLabel* subtitle_ = nullptr;
    // What the content was built for, so that a change that leaves it the same keeps it (and
    // its playing clip).
    struct Built {
        WelcomeModel::Layout layout = WelcomeModel::Layout::illustrated;
        WelcomeContent content;
        ColourScheme scheme = ColourScheme::light;
        bool any = false;
        friend bool operator==(const Built&, const Built&) = default;
    } built_;
};

}  // namespace korvala::ui
