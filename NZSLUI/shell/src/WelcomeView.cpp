#include "korvala/ui/shell/WelcomeView.hpp"

#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QTextDocument>
#include <QVBoxLayout>
#include <cmath>
#include <memory>

#include "korvala/ui/ModuleBundle.hpp"
#include "korvala/ui/app/WindowContext.hpp"
#include "korvala/ui/design/AccessibleRoles.hpp"
#include "korvala/ui/design/Appearance.hpp"
#include "korvala/ui/design/Contrast.hpp"
#include "korvala/ui/design/FocusRing.hpp"
#include "korvala/ui/design/SignIllustration.hpp"
#include "korvala/ui/design/SystemSymbol.hpp"
#include "korvala/ui/sign/widgets/SignHero.hpp"
#include "korvala/ui/sign/widgets/SignViewServices.hpp"

namespace korvala::ui {

namespace {

QString colourName(const QColor& colour) {
    return colour.name(QColor::HexArgb);
}

// A block of rich text in a font and colour, escaped.
QString block(const QString& text, const QFont& font, const QColor& colour, int topPadding = 0,
              Qt::Alignment alignment = Qt::AlignLeading) {
    const QString align =
        alignment & Qt::AlignHCenter ? QStringLiteral("center") : QStringLiteral("left");
    return QStringLiteral(
               "<div style=\"font-family:'%1'; font-size:%2pt; font-weight:%3; font-style:%4; "
               "color:%5; margin-top:%6px; text-align:%7;\">%8</div>")
        .arg(font.family())
        .arg(font.pointSizeF())
        .arg(font.weight() >= QFont::DemiBold ? 600 : 400)
        .arg(font.italic() ? QStringLiteral("italic") : QStringLiteral("normal"))
        .arg(colourName(colour))
        .arg(topPadding)
        .arg(align)
        .arg(text.toHtmlEscaped());
}

// The hero's words, with the "Sign of the Day" badge drawn as a capsule above them.
class HeroWords final : public QLabel {
    // The capsule is padded this much across and down, and stands this far above the gloss,
    // with the spacing of the words column on top.
    static constexpr int badgePaddingAcross = 10;
    static constexpr int badgePaddingDown = 4;
    static constexpr int badgeGap = 6;
    static constexpr int columnSpacing = 4;

  public:
    HeroWords(const QString& html, const QString& badge, ColourScheme scheme, QWidget* parent)
        : QLabel(parent), badge_(badge), scheme_(scheme) {
        badgeFont_ = systemFont(TextStyle::caption, false, textScale());
        badgeFont_.setWeight(QFont::DemiBold);
        setTextFormat(Qt::RichText);
        setText(html);
        keepBadgeRoom();
    }

    /// How far the badge and the longest line reach when the words are `width` wide.
    int extent(int width) const {
        const QMargins margins = contentsMargins();
        auto words = laidOut(width - margins.left() - margins.right());
        const int lines =
            static_cast<int>(std::ceil(words->idealWidth())) + margins.left() + margins.right();
        return std::max(lines, badgeRect().right() + 1);
    }

    // The words' height as they are laid out, with room for the badge above them.
    int heightForWidth(int width) const override {
        const QMargins margins = contentsMargins();
        return margins.top() + margins.bottom() +
               textHeight(width - margins.left() - margins.right());
    }
    QSize sizeHint() const override { return {extent(width()), heightForWidth(width())}; }

    /// The badge, just above the first line wherever the words stand.
    QRect badgeRect() const {
        const QFontMetrics metrics(badgeFont_);
        const QRect area = contentsRect();
        const int textTop = area.bottom() + 1 - textHeight(area.width());
        const int top = textTop - badgeRoom();
        return {0, std::max(0, top), metrics.horizontalAdvance(badge_) + 2 * badgePaddingAcross,
                metrics.height() + 2 * badgePaddingDown};
    }

  protected:
    bool event(QEvent* event) override {
        const bool handled = QLabel::event(event);
        // A new parent lays its words out afresh, margins and all: the badge keeps its room.
        if (event->type() == QEvent::ParentChange)
            keepBadgeRoom();
        return handled;
    }

    void paintEvent(QPaintEvent* event) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRect capsule = badgeRect();
        QColor fill = tertiaryTextColour(scheme_);
        fill.setAlphaF(fill.alphaF() * 0.35);
        QPainterPath path;
        path.addRoundedRect(QRectF(capsule), capsule.height() / 2.0, capsule.height() / 2.0);
        painter.fillPath(path, fill);
        painter.setFont(badgeFont_);
        painter.setPen(primaryTextColour(scheme_));
        painter.drawText(capsule, Qt::AlignCenter, badge_);
        painter.end();
        QLabel::paintEvent(event);
    }

  private:
    // From the badge's top to the words' first line.
    int badgeRoom() const {
        return QFontMetrics(badgeFont_).height() + 2 * badgePaddingDown + badgeGap + columnSpacing;
    }
    void keepBadgeRoom() {
        const QMargins room(0, badgeRoom(), 0, 0);
        if (contentsMargins() != room)
            setContentsMargins(room);
    }

    std::unique_ptr<QTextDocument> laidOut(int width) const {
        auto words = std::make_unique<QTextDocument>();
        words->setDocumentMargin(0);
        words->setDefaultFont(font());
        words->setHtml(text());
        words->setTextWidth(std::max(0, width));
        return words;
    }
    int textHeight(int width) const {
        return static_cast<int>(std::ceil(laidOut(width)->size().height()));
    }

    QString badge_;
    ColourScheme scheme_;
    QFont badgeFont_;
};

// The hero lays its clip out past its own trailing edge (the clip reaches beyond the margin),
// and a child widget would be cut off there. The hero gets a stand-in that it places; the real
// player lives on the page, under the words, and follows the stand-in wherever the stand-in or
// any widget between it and the page moves, resizes, shows or hides.
class ClipStandIn final : public QWidget {
  public:
    ClipStandIn(QWidget* player, QWidget* page, QWidget* link, QWidget* hero)
        : QWidget(hero), player_(player), page_(page), link_(link) {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        player_->installEventFilter(this);
        for (QWidget* w = hero; w && w != page; w = w->parentWidget())
            w->installEventFilter(this);
        installEventFilter(this);
    }
    ~ClipStandIn() override { delete player_; }

    QWidget* player() const { return player_; }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == player_.data()) {
            // The part of the clip outside the link still belongs to the link.
            if (event->type() == QEvent::MouseButtonRelease && link_) {
                if (static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton)
                    static_cast<QAbstractButton*>(link_.data())->click();
                return true;
            }
            return false;
        }
        switch (event->type()) {
            case QEvent::Move:
            case QEvent::Resize:
            case QEvent::Show:
            case QEvent::Hide:
            case QEvent::ShowToParent:
            case QEvent::HideToParent:
                follow();
                break;
            default:
                break;
        }
        return false;
    }

  private:
    void follow() {
        if (!player_ || !page_)
            return;
        player_->setGeometry(QRect(mapTo(page_, QPoint(0, 0)), size()));
        player_->setVisible(isVisibleTo(page_));
        player_->lower();
    }

    QPointer<QWidget> player_;
    QPointer<QWidget> page_;
    QPointer<QWidget> link_;
};

}  // namespace

// WelcomeLink ---------------------------------------------------------------------------------

WelcomeLink::WelcomeLink(QWidget* parent) : QAbstractButton(parent) {
    setFocusPolicy(Qt::StrongFocus);
    // The keyboard's ring goes round the whole card, clear of its words and of the clip that
    // stands out past the link's own edge.
    FocusRing::ringsContent(*this, ringGap);
    setCursor(Qt::PointingHandCursor);
    // A button would keep its size hint as its least width: the link gives way to the column.
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
}

QSize WelcomeLink::sizeHint() const {
    return layout() ? layout()->sizeHint() : QSize();
}

QSize WelcomeLink::minimumSizeHint() const {
    return layout() ? layout()->minimumSize() : QSize();
}

void WelcomeLink::paintEvent(QPaintEvent*) {
    // Plain: the content draws itself, and the application's ring shows the keyboard round all
    // of it. A frame of the link's own would run through the clip that stands out past it.
}

void WelcomeLink::keyPressEvent(QKeyEvent* event) {
    if (event->modifiers() == Qt::NoModifier &&
        (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)) {
        click();
        return;
    }
    QAbstractButton::keyPressEvent(event);  // Space
}

// WelcomeView ---------------------------------------------------------------------------------

WelcomeView::WelcomeView(WindowContext& window, QWidget* parent)
    : WelcomeView(window, Services{}, parent) {}

WelcomeView::WelcomeView(WindowContext& window, Services services, QWidget* parent)
    : Page(parent), window_(window), services_(std::move(services)) {
    setTitle(localised("Sign of the Day"));
    AppContext& app = window.app();
    if (!services_.makePlayer || !services_.prepareClip) {
        auto views = SignViewServices::of(window, {}, services_.clips);
        if (!services_.makePlayer)
            services_.makePlayer = views.makePlayer;
        if (!services_.prepareClip)
            services_.prepareClip = views.prepareClip;
    }
    WelcomeModel::Services modelServices;
    modelServices.sources = services_.sources;
    modelServices.prepareClip = services_.prepareClip;
    model_ = new WelcomeModel(std::move(modelServices), app.dictionary(), &app.notifications(),
                              app.mainThread(), app.workers().dictionary, this);
    model_->setUsesAccessibilityTextSize(WelcomeModel::isAccessibilityTextScale(textScale()));

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    scroll_ = new QScrollArea(this);
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setWidgetResizable(true);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    outer->addWidget(scroll_);

    auto* page = new QWidget;
    page_ = page;
    page->setAutoFillBackground(false);
    auto* row = new QHBoxLayout(page);
    row->setContentsMargins(0, verticalPadding, 0, verticalPadding);
    column_ = new QWidget(page);
    column_->setMaximumWidth(maximumContentWidth);
    column_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    columnLayout_ = new QVBoxLayout(column_);
    columnLayout_->setContentsMargins(0, 0, 0, 0);
    row->addStretch(0);
    row->addWidget(column_, 1, Qt::AlignTop);
    row->addStretch(0);
    scroll_->setWidget(page);

    connect(model_, &WelcomeModel::changed, this, &WelcomeView::rebuild);
    rebuild();
    model_->load();
}

bool WelcomeView::event(QEvent* event) {
    const bool handled = Page::event(event);
    switch (event->type()) {
        case QEvent::FontChange:
        case QEvent::ApplicationFontChange:
            // Between a normal and an accessibility text size the layout changes at once, with
            // no new load.
            model_->setUsesAccessibilityTextSize(
                WelcomeModel::isAccessibilityTextScale(textScale()));
            built_.any = false;
            rebuild();
            break;
        case QEvent::PaletteChange:
            rebuild();
            break;
        default:
            break;
    }
    return handled;
}

QWidget* WelcomeView::heroClip() const {
    if (!hero_ || !hero_->clip())
        return nullptr;
    return static_cast<ClipStandIn*>(hero_->clip())->player();
}

void WelcomeView::rebuild() {
    Built wanted;
    wanted.layout = model_->layout();
    wanted.content = WelcomeContent{model_->greeting(), model_->caption(), model_->clip()};
    wanted.scheme = colourScheme(palette());
    wanted.any = true;
    if (wanted == built_)
        return;
    built_ = wanted;
    if (content_)
        delete content_;
    link_ = nullptr;
    hero_ = nullptr;
    illustration_ = nullptr;
    hand_ = nullptr;
    gloss_ = nullptr;
    subtitle_ = nullptr;
    if (wanted.layout == WelcomeModel::Layout::hero)
        buildHero();
    else
        buildIllustrated();
}

QString WelcomeView::heroWordsHtml() const {
    const ColourScheme scheme = colourScheme(palette());
    const auto& sign = *model_->greeting();
    QString html = block(QString::fromStdString(sign.gloss), Design::Text::headword(),
                         primaryTextColour(scheme));
    if (const auto maori = model_->shownMaoriGloss())
        html += block(*maori, Design::Text::maoriGloss(),
                      readableIn(secondaryTextColour(scheme), palette()), 4);
    if (const auto& caption = model_->caption())
        html += block(QString::fromStdString(*caption),
                      systemFont(TextStyle::subheadline, false, textScale()),
                      primaryTextColour(scheme), 4 + 4);
    return html;
}

void WelcomeView::buildHero() {
    const auto& sign = *model_->greeting();
    const std::int64_t id = sign.id;
    auto* frame = new QWidget(column_);
    auto* frameLayout = new QVBoxLayout(frame);
    // Padded by the inset across and 8 at the top, and the hero reaches back over the trailing
    // inset, as it expects. The hero's own limit (520 plus the insets) is wider than the
    // column, so the column's limit is the one that holds.
    frameLayout->setContentsMargins(static_cast<int>(inset), 8, 0, 0);
    link_ = new WelcomeLink(frame);
    auto* linkLayout = new QVBoxLayout(link_);
    linkLayout->setContentsMargins(0, 0, 0, 0);

    auto* words =
        new HeroWords(heroWordsHtml(), WelcomeModel::badgeText(), colourScheme(palette()), link_);
    gloss_ = words;
    // The words are the page's heading, read as the gloss they lead with.
    words->setAccessibleName(QString::fromStdString(sign.gloss));
    markHeading(*words);
    const std::string url = *model_->clip();
    PlayerFactory makePlayer = services_.makePlayer;
    QWidget* page = page_;
    WelcomeLink* link = link_;
    hero_ = new SignHero(
        inset, words,
        [url, makePlayer, page, link](double, double, QWidget* hero) -> QWidget* {
            LoopingVideoPlayer::Options options;
            options.keyed = true;
            options.tapToSlow = false;
            QWidget* player = makePlayer ? makePlayer(url, std::move(options), page) : nullptr;
            if (!player)
                return nullptr;
            // The clip repeats what the words say: the link alone is what a reader meets.
            player->setFocusPolicy(Qt::NoFocus);
            player->setAccessibleName(QString());
            return new ClipStandIn(player, page, link, hero);
        },
        link_);
    // The clip stands clear of the badge and of the words' longest line.
    hero_->setWordsExtent([words](int width) { return words->extent(width); });
    linkLayout->addWidget(hero_);
    frameLayout->addWidget(link_);

    QStringList spoken{WelcomeModel::badgeText(), QString::fromStdString(sign.gloss)};
    if (const auto maori = model_->shownMaoriGloss())
        spoken << *maori;
    if (const auto& caption = model_->caption())
        spoken << QString::fromStdString(*caption);
    link_->setAccessibleName(spoken.join(QStringLiteral(", ")));
    Router* router = &window_.router();
    connect(link_, &QAbstractButton::clicked, this,
            [router, id] { router->open(AppRoute::sign(id)); });
    columnLayout_->addWidget(frame);
    content_ = frame;
}

void WelcomeView::buildIllustrated() {
    const ColourScheme scheme = colourScheme(palette());
    const double scale = textScale();
    auto* frame = new QWidget(column_);
    auto* frameLayout = new QVBoxLayout(frame);
    frameLayout->setContentsMargins(32, 8, 32, 0);
    frameLayout->setSpacing(16);
    content_ = frame;
    columnLayout_->addWidget(frame);

    if (!model_->greeting()) {
        hand_ = new QLabel(frame);
        const double size = 44 * scale;
        const qreal ratio = devicePixelRatioF();
        QImage glyph = systemSymbolImage("hand.wave", size, tertiaryTextColour(scheme), ratio);
        hand_->setPixmap(QPixmap::fromImage(glyph));
        hand_->setAlignment(Qt::AlignCenter);
        hand_->setAccessibleName(localised("Sign of the Day"));
        frameLayout->addWidget(hand_, 0, Qt::AlignHCenter);
        return;
    }

    const auto& sign = *model_->greeting();
    const std::int64_t id = sign.id;
    link_ = new WelcomeLink(frame);
    auto* linkLayout = new QVBoxLayout(link_);
    linkLayout->setContentsMargins(0, 0, 0, 0);
    linkLayout->setSpacing(16);
    std::optional<QString> picture;
    if (sign.pictureName)
        picture = QString::fromStdString(*sign.pictureName);
    illustration_ =
        new SignIllustration(picture, media::IllustrationStore::Size::full, illustrationSide,
                             illustrationSide, SignIllustration::Ground::paper, link_);
    illustration_->setColourScheme(scheme);
    illustration_->setIllustrations(window_.app().illustrations());
    linkLayout->addWidget(illustration_, 0, Qt::AlignHCenter);

    auto* words = new QVBoxLayout;
    words->setSpacing(4);
    gloss_ = new QLabel(QString::fromStdString(sign.gloss), link_);
    gloss_->setFont(Design::Text::headword());
    markHeading(*gloss_);
    gloss_->setAlignment(Qt::AlignHCenter);
    gloss_->setWordWrap(true);
    subtitle_ = new QLabel(model_->illustratedSubtitle(), link_);
    subtitle_->setFont(systemFont(TextStyle::subheadline, false, scale));
    subtitle_->setAlignment(Qt::AlignHCenter);
    subtitle_->setWordWrap(true);
    words->addWidget(gloss_);
    words->addWidget(subtitle_);
    linkLayout->addLayout(words);
    frameLayout->addWidget(link_);

    link_->setAccessibleName(gloss_->text() + QStringLiteral(", ") + subtitle_->text());
    Router* router = &window_.router();
    connect(link_, &QAbstractButton::clicked, this,
            [router, id] { router->open(AppRoute::sign(id)); });
}

}  // namespace korvala::ui
