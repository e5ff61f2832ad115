/*
 * Builds the scrolling page of one sign: the headword with its action buttons, then three blocks
 * for media, production and words. The constructor makes the blocks once, and arrange() moves them
 * between one column and two as the viewport changes width. New examples rebuild the contents of
 * the words block and new signer clips swap the video section, while the blocks themselves stay in
 * place. These changes and each new arrangement end in orderTabStops(), so the keyboard order
 * follows what is on screen. The details button keeps its own panel and opens or closes it by
 * click or shortcut.
 */
#include "korvala/ui/sign/widgets/MacSignEntry.hpp"

#include <QApplication>
#include <QDrag>
#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QResizeEvent>
#include <QShortcut>
#include <QVBoxLayout>

#include "korvala/ui/ModuleBundle.hpp"
#include "korvala/ui/design/AccessibleRoles.hpp"
#include "korvala/ui/design/Appearance.hpp"
#include "korvala/ui/design/Design.hpp"
#include "korvala/ui/design/DiagramArtwork.hpp"
#include "korvala/ui/design/KeyboardMenus.hpp"
#include "korvala/ui/design/RevealInBrowser.hpp"
#include "korvala/ui/design/SectionLabel.hpp"
#include "korvala/ui/design/SignIllustration.hpp"
#include "korvala/ui/design/SymbolIcon.hpp"
#include "korvala/ui/rows/AddToListMenu.hpp"
#include "korvala/ui/rows/FavouriteButton.hpp"
#include "korvala/ui/rows/GlossChips.hpp"
#include "korvala/ui/rows/SharedSign.hpp"
#include "korvala/ui/rows/SignMimeData.hpp"
#include "korvala/ui/rows/SignShareMenu.hpp"
#include "korvala/ui/sign/SignGeometry.hpp"
#include "korvala/ui/sign/SignSections.hpp"
#include "korvala/ui/sign/widgets/ExampleMedia.hpp"
#include "korvala/ui/sign/widgets/SignInspector.hpp"
#include "korvala/ui/sign/widgets/SignVideoSection.hpp"
#include "korvala/ui/text/Texts.hpp"

namespace korvala::ui {

namespace {
// Word wrap is set for each label, so long text grows downwards and does not force its column
// wider.
QLabel* line(const QString& text, const QFont& font, QWidget* parent, bool secondary = false) {
    auto* label = new QLabel(text, parent);
    label->setFont(font);
    label->setWordWrap(true);
    if (secondary)
        textFollowsScheme(*label, secondaryTextColour);
    return label;
}

// The box has no margins of its own, so nested columns stay flush and the gaps come from the
// spacing alone. Callers that need to add children pass a pointer to receive the layout; the
// others get just the widget.
QWidget* column(QWidget* parent, int spacing, QVBoxLayout** layout = nullptr) {
    auto* widget = new QWidget(parent);
    auto* box = new QVBoxLayout(widget);
    box->setContentsMargins(0, 0, 0, 0);
    box->setSpacing(spacing);
    if (layout)
        *layout = box;
    return widget;
}

// The headword block: gloss, Māori gloss, minor gloss, word classes, with the action row at
// the trailing end, level with the top of the gloss. The row is no taller than the gloss, so
// the lines under the gloss take the whole width rather than wrap in what the row leaves.
QWidget* signHead(const data::Sign& sign, QWidget* actions, QWidget* parent) {
    auto* head = new QWidget(parent);
    head->setObjectName(QStringLiteral("signHead"));
    auto* grid = new QGridLayout(head);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setHorizontalSpacing(16);
    grid->setVerticalSpacing(6);
    // The gloss column takes all spare width, which pushes the actions to the trailing edge.
    grid->setColumnStretch(0, 1);
    const auto lines = signGlossLines(sign);
    QLabel* gloss = line(lines.gloss, Design::Text::headword(), head);
    markHeading(*gloss);
    grid->addWidget(gloss, 0, 0, Qt::AlignTop);
    // The row was built under another parent; from here the head owns it.
    actions->setParent(head);
    grid->addWidget(actions, 0, 1, Qt::AlignTop);
    int row = 1;
    // The row number moves on only when a line is added, so a missing line leaves no gap. With
    // word classes alone they land in row 1; with a Māori gloss as well they land in row 2. Each
    // line spans both columns.
    auto below = [&](QLabel* label) { grid->addWidget(label, row++, 0, 1, 2); };
    if (lines.maoriGloss)
        below(line(*lines.maoriGloss, Design::Text::maoriGloss(), head, true));
    if (lines.minorGloss)
        below(line(*lines.minorGloss, Design::Text::sense(), head));
    if (lines.wordClasses)
        below(line(*lines.wordClasses, systemFont(TextStyle::caption), head));
    return head;
}

// The illustration on paper, 4:3 up to 480 wide, with a hairline border in the light scheme.
class IllustrationCard : public AspectBox {
  public:
    // The member list copies the store into illustrations_ before the body moves the parameter
    // into the picture. The copy is needed later, when a drag builds its data.
    IllustrationCard(const data::Sign& sign, std::optional<media::IllustrationStore> store,
                     QWidget* parent)
        : AspectBox(4.0 / 3.0, 480, parent), shared_(sign), illustrations_(store) {
        setObjectName(QStringLiteral("illustrationCard"));
        std::optional<QString> picture;
        if (sign.pictureName)
            picture = QString::fromStdString(*sign.pictureName);
        art_ = new SignIllustration(picture, media::IllustrationStore::Size::full,
                                    SignIllustration::Ground::paper, this);
        art_->setIllustrations(std::move(store));
        setAccessibleName(
            filledText("Illustration of the sign %@", QString::fromStdString(sign.gloss)));
    }

  protected:
    void resizeEvent(QResizeEvent* event) override {
        AspectBox::resizeEvent(event);
        art_->setGeometry(rect());
        // A mask is a fixed set of pixels and does not scale with the widget, so it is built anew
        // for each size.
        QPainterPath rounded;
        rounded.addRoundedRect(QRectF(rect()), Design::Radius::media, Design::Radius::media);
        art_->setMask(QRegion(rounded.toFillPolygon().toPolygon()));
    }
    void paintEvent(QPaintEvent*) override {
        if (colourScheme(palette()) == ColourScheme::dark)
            return;
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(palette().color(QPalette::Mid), 1));
        // A pen one pixel wide is centred on its path. Moving the path in by half a pixel puts the
        // line on whole pixels: at width 480 it runs from 0.5 to 479.5 and is not clipped at the
        // edge.
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5),
                                Design::Radius::media, Design::Radius::media);
    }

    void mousePressEvent(QMouseEvent* event) override { pressedAt_ = event->position().toPoint(); }
    // The distance is the sum of both axes, measured from the last press. With a start distance of
    // 10, a move of 6 across and 4 down begins the drag, while 5 and 4 does not.
    void mouseMoveEvent(QMouseEvent* event) override {
        // Dragging the card carries the sign, its picture card offered first.
        if (!(event->buttons() & Qt::LeftButton) ||
            (event->position().toPoint() - pressedAt_).manhattanLength() <
                QApplication::startDragDistance())
            return;
        // Qt deletes the drag object when the drag is over, and the drag owns its mime data, so
        // neither is freed here. exec() does not return until the drop or the cancel.
        auto* drag = new QDrag(this);
        drag->setMimeData(new SignMimeData(shared_, DraggedSign::dragForms(), illustrations_));
        drag->exec(Qt::CopyAction);
    }

  private:
    SignIllustration* art_;
    SharedSign shared_;
    std::optional<media::IllustrationStore> illustrations_;
    QPoint pressedAt_;
};

QWidget* diagramCaption(const DiagramCaptionContent& content, QWidget* parent) {
    QVBoxLayout* box = nullptr;
    QWidget* caption = column(parent, 6, &box);
    caption->setObjectName(QStringLiteral("diagramCaption"));
    // A caption without a diagram gets a blank widget of the same height, so its title stays level
    // with the one beside it.
    QWidget* art = content.diagram
                       ? static_cast<QWidget*>(new DiagramArtwork(*content.diagram, false, caption))
                       : new QWidget(caption);
    // The height follows the text size: at a scale of 1.5 the artwork is 120 high.
    art->setFixedHeight(static_cast<int>(80 * textScale()));
    art->setMinimumWidth(80);
    box->addWidget(art, 0, Qt::AlignHCenter);
    auto* title = line(content.title, systemFont(TextStyle::caption), caption, true);
    title->setAlignment(Qt::AlignHCenter);
    box->addWidget(title);
    return caption;
}

// Returns null when the sign has nothing to show here, and then no widget has been made. The
// caller must check for it.
QWidget* signProductionSection(const data::Sign& sign, const SignViewServices& services,
                               QWidget* parent) {
    const auto content = signProduction(sign, DiagramLookup::shipped());
    if (!content)
        return nullptr;
    QVBoxLayout* box = nullptr;
    QWidget* section = column(parent, 12, &box);
    section->setObjectName(QStringLiteral("productionSection"));
    box->addWidget(sectionLabel(localised("How it is made"), section));
    auto* captions = new QHBoxLayout;
    captions->setSpacing(20);
    // Handshape comes before location, and either may be absent. The stretch after the loop keeps
    // a single caption at the leading edge.
    for (const auto& caption : {content->handshape, content->location}) {
        if (!caption)
            continue;
        captions->addWidget(revealInBrowser(diagramCaption(*caption, section), caption->route,
                                            caption->help, services.router, services.browser),
                            0, Qt::AlignTop);
    }
    captions->addStretch();
    box->addLayout(captions);
    if (content->features)
        box->addWidget(line(*content->features, systemFont(TextStyle::caption), section, true));
    return section;
}
}  // namespace

SignDetailsButton::SignDetailsButton(data::Sign sign, Router* router, BrowserEnvironment browser,
                                     QWidget* parent)
    : QToolButton(parent), sign_(std::move(sign)), router_(router), browser_(browser) {
    setObjectName(QStringLiteral("detailsButton"));
    setText(localised("Details"));
    setIcon(symbolIcon("list.bullet.rectangle", palette().color(QPalette::ButtonText)));
    setIconSize(QSize(22, 22));
    setAutoRaise(true);
    setToolTip(withShortcut(localised("Show the entry’s details"), shortcut()));
    // The shortcut works wherever the focus is in the window, and it shares toggle() with the
    // click, so the same key also closes an open panel.
    auto* key = new QShortcut(shortcut(), this);
    key->setContext(Qt::WindowShortcut);
    connect(key, &QShortcut::activated, this, &SignDetailsButton::toggle);
    connect(this, &QToolButton::clicked, this, &SignDetailsButton::toggle);
}

// One panel at most is open for a button. The closing branch leaves panel_ as it is, because the
// closed handler connected below clears it.
void SignDetailsButton::toggle() {
    if (panel_) {
        panel_->close();
        return;
    }
    auto* panel = new SignInspectorPanel(sign_, router_, browser_, this);
    panel->setAttribute(Qt::WA_DeleteOnClose);
    // The deletion is deferred but panel_ is cleared at once, so the next toggle() makes a new
    // panel and does not try to close one that is about to go.
    connect(panel, &SignInspectorPanel::closed, this, [this] {
        if (panel_)
            panel_->deleteLater();
        panel_ = nullptr;
    });
    panel_ = panel;
    // The panel hangs from the button's bottom edge, kept on the button's screen.
    const QPoint below =
        mapToGlobal(QPoint(width() / 2 - SignInspectorPanel::panelWidth / 2, height()));
    // The panel is centred under the button. For a button 30 wide and a panel of 320, its left
    // edge would be 15 - 160 = -145 from the button's left edge.
    panel->move(below);
    panel->show();
}

// The blocks, actions_ and details_ must all exist before the closing arrange(false), which lays
// out the blocks and orders the tab stops from details_. That call gives the page a valid single
// column before a resize tells it the real width.
MacSignEntry::MacSignEntry(data::Sign sign, std::vector<data::SignExample> examples,
                           std::vector<std::string> signerClips, SignViewServices services,
                           QWidget* parent)
    : QScrollArea(parent),
      sign_(std::move(sign)),
      examples_(std::move(examples)),
      services_(std::move(services)) {
    setObjectName(QStringLiteral("macSignEntry"));
    setWidgetResizable(true);
    setFrameShape(QFrame::NoFrame);
    // The content is resized to the viewport's width, so text wraps and the page scrolls
    // downwards.
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* content = new QWidget(this);
    auto* outer = new QVBoxLayout(content);
    outer->setContentsMargins(entryMargin, 20, entryMargin, 40);
    outer->setSpacing(20);

    actions_ = new QWidget(content);
    actions_->setObjectName(QStringLiteral("signActionsRow"));
    auto* row = new QHBoxLayout(actions_);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(14);
    auto* share = new QToolButton(actions_);
    share->setObjectName(QStringLiteral("shareButton"));
    // Buttons listed in symbols_ get their icons from refreshIcons(), which can then draw them
    // again in new colours.
    symbols_.emplace_back(share, "square.and.arrow.up");
    share->setText(localised("Share"));
    share->setToolTip(localised("Share"));
    share->setAutoRaise(true);
    share->setPopupMode(QToolButton::InstantPopup);
    share->setMenu(new SignShareMenu(SharedSign(sign_), services_.illustrations, share));
    share->setIconSize(QSize(22, 22));
    menuOpensOnFirstItemByKeys(*share);
    row->addWidget(share);
    // Without a main thread in the row services, the list and favourite buttons are left out. With
    // one but without user data, the list button is shown greyed.
    if (services_.rows.mainThread) {
        auto* lists = new QToolButton(actions_);
        lists->setObjectName(QStringLiteral("addToListButton"));
        symbols_.emplace_back(lists, "text.badge.plus");
        lists->setToolTip(localised("Add to List"));
        lists->setAutoRaise(true);
        lists->setPopupMode(QToolButton::InstantPopup);
        lists->setStyleSheet(QStringLiteral("QToolButton::menu-indicator { image: none; }"));
        lists->setMenu(new AddToListMenu(sign_.id, services_.rows, lists));
        menuOpensOnFirstItemByKeys(*lists);
        lists->setEnabled(services_.rows.userData != nullptr);
        lists->setIconSize(QSize(22, 22));
        row->addWidget(lists);
        auto* favourite = new FavouriteButton(sign_.id, services_.rows, actions_);
        favourite->setIconSize(QSize(22, 22));
        favourite->setToolButtonStyle(Qt::ToolButtonIconOnly);
        favourite->setAutoRaise(true);
        row->addWidget(favourite);
    }
    details_ = new SignDetailsButton(sign_, services_.router, services_.browser, actions_);
    // The button sets its own icon when built; listing it here also renews that icon after a
    // palette change.
    symbols_.emplace_back(details_, "list.bullet.rectangle");
    row->addWidget(details_);
    // This must follow the last entry added to symbols_, or a later button would have no icon
    // until the palette changed.
    refreshIcons();
    outer->addWidget(signHead(sign_, actions_, content));

    body_ = new QWidget(content);
    outer->addWidget(body_);
    outer->addStretch();

    media_ = column(body_, 10, &mediaLayout_);
    media_->setObjectName(QStringLiteral("mediaBlock"));
    video_ =
        new SignVideoSection(std::move(signerClips), services_, std::nullopt, std::nullopt, media_);
    mediaLayout_->addWidget(video_);
    mediaLayout_->addLayout(
        centredRow(new IllustrationCard(sign_, services_.illustrations, media_)));
    production_ = signProductionSection(sign_, services_, body_);
    // arrange() and orderTabStops() use production_ without a null check, so it must point to a
    // widget even when the sign has no production details.
    if (!production_)
        production_ = column(body_, 0);  // an empty block keeps the arrangement simple
    // This replaces the name the section gave itself, so the full and the empty block answer to
    // the same name.
    production_->setObjectName(QStringLiteral("productionBlock"));
    words_ = column(body_, 28);
    words_->setObjectName(QStringLiteral("wordsBlock"));
    buildWords();
    setWidget(content);
    arrange(false);
}

MacSignEntry::~MacSignEntry() = default;

// Empties the words block and fills it from sign_ and examples_. It can run any number of times,
// but words_ must already exist, and a caller that runs it after construction has to order the tab
// stops again.
void MacSignEntry::buildWords() {
    // The cast holds because words_ comes from column(), which installs a QVBoxLayout.
    auto* box = static_cast<QVBoxLayout*>(words_->layout());
    while (auto* item = box->takeAt(0)) {
        // Out of sight at once: until it goes, an old section would be drawn under the new.
        if (auto* widget = item->widget()) {
            widget->hide();
            widget->deleteLater();
        }
        // takeAt() hands over the item but not the widget in it. The item is freed here, while the
        // widget lives until control is back in the event loop.
        delete item;
    }
    // These pointers refer to widgets that are now due for deletion, so they are dropped before
    // anything can use them. The headings stay null if their section is not built again.
    tiles_.clear();
    chips_.clear();
    examplesHeading_ = nullptr;
    notesHeading_ = nullptr;

    if (const auto notes = signNotes(sign_, false)) {
        QVBoxLayout* notesBox = nullptr;
        QWidget* section = column(words_, 10, &notesBox);
        section->setObjectName(QStringLiteral("notesSection"));
        notesHeading_ = sectionLabel(localised("Notes"), section);
        notesBox->addWidget(notesHeading_);
        const QFont body = systemFont(TextStyle::body);
        if (notes->hint)
            notesBox->addWidget(line(*notes->hint, body, section));
        if (notes->usageNotes)
            notesBox->addWidget(line(*notes->usageNotes, body, section));
        box->addWidget(section);
    }
    if (examples_.empty())
        return;  // no examples: no section and no heading
    QVBoxLayout* examplesBox = nullptr;
    QWidget* section = column(words_, 28, &examplesBox);
    section->setObjectName(QStringLiteral("examplesSection"));
    examplesHeading_ = sectionLabel(localised("Examples"), section);
    examplesBox->addWidget(examplesHeading_);
    for (const auto& example : examples_) {
        auto* row = new QWidget(section);
        auto* rowLayout = new QHBoxLayout(row);
        rowLayout->setContentsMargins(0, 0, 0, 0);
        rowLayout->setSpacing(16);
        if (example.videoURL) {
            auto* tile = new ExampleMedia(*example.videoURL, services_, row);
            // The fixed size replaces the maximum width that the tile set for itself, and keeps
            // the row 4:3 at 200 by 150.
            tile->setFixedSize(200, 150);
            tiles_.push_back(tile);
            rowLayout->addWidget(tile, 0, Qt::AlignTop);
        }
        QVBoxLayout* textBox = nullptr;
        QWidget* text = column(row, 8, &textBox);
        if (example.translation)
            textBox->addWidget(line(QString::fromStdString(*example.translation),
                                    Design::Text::translation(), text));
        auto* chips = new GlossChips(example.tokens, services_.router, 9, 7, text);
        chips_.push_back(chips);
        textBox->addWidget(chips);
        // The stretch holds the translation and chips at the top when the tile beside them is
        // taller.
        textBox->addStretch();
        // The text takes all the width the tile leaves, or the whole row when the example has no
        // video.
        rowLayout->addWidget(text, 1);
        examplesBox->addWidget(row);
    }
    box->addWidget(section);
}

void MacSignEntry::setExamples(std::vector<data::SignExample> examples) {
    examples_ = std::move(examples);
    buildWords();
    orderTabStops();
}

// The new section takes the old one's place in the layout, so it stays above the illustration. The
// old one is hidden at once because it remains a child of media_ until its deferred deletion.
void MacSignEntry::setSignerClips(std::vector<std::string> clips) {
    auto* fresh =
        new SignVideoSection(std::move(clips), services_, std::nullopt, std::nullopt, media_);
    // The layout hands back the item that held the old section: it is ours to delete.
    delete mediaLayout_->replaceWidget(video_, fresh);
    video_->hide();
    video_->deleteLater();
    video_ = fresh;
    orderTabStops();
}

// The icons are drawn in a fixed ink colour and do not follow the palette by themselves, so a
// palette change has to draw them again.
void MacSignEntry::refreshIcons() {
    const QColor ink = palette().color(QPalette::ButtonText);
    for (auto [button, symbol] : symbols_)
        button->setIcon(symbolIcon(symbol, ink));
}

void MacSignEntry::changeEvent(QEvent* event) {
    QScrollArea::changeEvent(event);
    if (event->type() == QEvent::PaletteChange)
        refreshIcons();
}

void MacSignEntry::resizeEvent(QResizeEvent* event) {
    QScrollArea::resizeEvent(event);
    // The viewport's width leaves out the vertical scroll bar, and both side margins are taken off
    // as well. With a margin of 24, a viewport of 900 would be judged as 852.
    arrange(entryUsesTwoColumns(viewport()->width() - 2 * entryMargin));
}

void MacSignEntry::arrange(bool twoColumns) {
    // Resizes arrive often, and most need no new layout. arranged_ lets the first call through
    // even when twoColumns_ already has the wanted value.
    if (arranged_ && twoColumns == twoColumns_)
        return;
    arranged_ = true;
    twoColumns_ = twoColumns;
    // The blocks are taken out before the old columns are deleted, since a deleted column would
    // take its children with it. Losing the parent also hides them, which is why they are shown
    // again at the end.
    media_->setParent(nullptr);
    production_->setParent(nullptr);
    words_->setParent(nullptr);
    // A widget that still has a layout does not accept another, so the old one must go before the
    // new one is made.
    delete body_->layout();
    for (auto* old :
         body_->findChildren<QWidget*>(QStringLiteral("entryColumn"), Qt::FindDirectChildrenOnly))
        delete old;
    if (twoColumns) {
        auto* row = new QHBoxLayout(body_);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(entryGap);
        QVBoxLayout* left = nullptr;
        QWidget* leftColumn = column(body_, 24, &left);
        leftColumn->setObjectName(QStringLiteral("entryColumn"));
        leftColumn->setMinimumWidth(320);
        leftColumn->setMaximumWidth(480);
        left->addWidget(media_);
        left->addWidget(production_);
        left->addStretch();
        QVBoxLayout* right = nullptr;
        QWidget* rightColumn = column(body_, 28, &right);
        rightColumn->setObjectName(QStringLiteral("entryColumn"));
        rightColumn->setMinimumWidth(280);
        rightColumn->setMaximumWidth(620);
        right->addWidget(words_);
        right->addStretch();
        // The stretch factors equal the maximum widths, so both columns reach their limits at
        // about the same time: roughly 1100 pixels beside the gap give 480 and 620. Wider space
        // goes to the stretch at the end.
        row->addWidget(leftColumn, 480, Qt::AlignTop);
        row->addWidget(rightColumn, 620, Qt::AlignTop);
        row->addStretch(1);
        bodyLayout_ = row;
    } else {
        auto* stack = new QVBoxLayout(body_);
        stack->setContentsMargins(0, 0, 0, 0);
        stack->setSpacing(24);
        media_->setParent(body_);
        stack->addWidget(media_);
        // In one column the words come before the production block, whereas two columns keep
        // production under the media on the left.
        stack->addWidget(words_);
        stack->addWidget(production_);
        bodyLayout_ = stack;
    }
    media_->show();
    production_->show();
    words_->show();
    orderTabStops();
}

// The keyboard walks the page as it reads: the actions beside the gloss, then the video with
// its transport and signer choice, then the blocks as the arrangement shows them. A block
// built after the page (the signers' clips, the examples) would otherwise join the walk at its
// end, past every example.
void MacSignEntry::orderTabStops() {
    const std::vector<QWidget*> blocks = twoColumns_
                                             ? std::vector<QWidget*>{media_, production_, words_}
                                             : std::vector<QWidget*>{media_, words_, production_};
    // Each block keeps the order its own controls have among themselves in the window's walk.
    std::vector<std::vector<QWidget*>> stops(blocks.size());
    // The focus chain is a ring, so the walk ends when it is back at the window. All stops are
    // gathered before the first setTabOrder(), because that call changes the ring being walked.
    QWidget* start = window();
    for (QWidget* w = start->nextInFocusChain(); w && w != start; w = w->nextInFocusChain()) {
        if (!(w->focusPolicy() & Qt::TabFocus))
            continue;
        // The blocks do not contain one another, so a control is listed at most once. Controls
        // outside them, such as the action buttons, are not moved.
        for (std::size_t i = 0; i < blocks.size(); ++i)
            if (blocks[i]->isAncestorOf(w))
                stops[i].push_back(w);
    }
    // Each stop is linked behind the one before it, starting at the last action button. With stops
    // A in media, B in words and C in production, two columns give details, A, C, B and one column
    // gives details, A, B, C.
    QWidget* previous = details_;
    for (const auto& block : stops)
        for (QWidget* stop : block) {
            QWidget::setTabOrder(previous, stop);
            previous = stop;
        }
}

}  // namespace korvala::ui
