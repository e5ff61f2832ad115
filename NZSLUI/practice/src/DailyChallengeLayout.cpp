// The daily challenge page's widgets, built once: its states, and the challenge's column.
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QVBoxLayout>
#include <functional>

#include "ChallengeVideoBox.hpp"
#include "PracticeLook.hpp"
#include "korvala/ui/ModuleBundle.hpp"
#include "korvala/ui/design/Appearance.hpp"
#include "korvala/ui/design/Contrast.hpp"
#include "korvala/ui/design/ControlEdges.hpp"
#include "korvala/ui/design/Design.hpp"
#include "korvala/ui/design/ReturnSubmits.hpp"
#include "korvala/ui/design/SectionLabel.hpp"
#include "korvala/ui/design/SymbolIcon.hpp"
#include "korvala/ui/practice/DailyChallengeScreen.hpp"
#include "korvala/ui/practice/HandRating.hpp"
#include "korvala/ui/views/EmptyStateView.hpp"

namespace korvala::ui {

namespace {

// A rounded panel whose fill is worked out for its palette's scheme each time it paints, so it
// stays visible after a switch between light and dark.
class FilledPanel : public QWidget {
  public:
    using Fill = std::function<QColor(ColourScheme)>;
    FilledPanel(Fill fill, QWidget* parent) : QWidget(parent), fill_(std::move(fill)) {}

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(fill());
        painter.drawRoundedRect(QRectF(rect()), Design::Radius::inset, Design::Radius::inset);
    }
    QColor fill() const { return fill_(colourScheme(palette())); }

  private:
    Fill fill_;
};

// The panel a text field is written in: the faint fill, and an edge that tells the field from
// the page, 3:1 from the fill inside and from the window, in the selection's colour while the
// keyboard is in the field (as any text field's edge shows it).
class FieldPanel final : public FilledPanel {
  public:
    using FilledPanel::FilledPanel;
    void holdField(QWidget* field) {
        field_ = field;
        field->installEventFilter(this);
    }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == field_ &&
            (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut))
            update();
        return FilledPanel::eventFilter(watched, event);
    }
    void paintEvent(QPaintEvent* event) override {
        FilledPanel::paintEvent(event);
        QPalette grounds = palette();
        grounds.setColor(QPalette::Base, composited(fill(), palette().color(QPalette::Window)));
        const bool focused = field_ && field_->hasFocus();
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(focused ? focusedEdgeColour(grounds) : controlEdgeColour(grounds), 1));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5),
                                Design::Radius::inset, Design::Radius::inset);
    }

  private:
    QPointer<QWidget> field_;
};

QColor faint(QColor colour, double alpha) {
    colour.setAlphaF(static_cast<float>(alpha));
    return colour;
}

QVBoxLayout* column(QWidget* widget, int spacing) {
    auto* layout = new QVBoxLayout(widget);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    return layout;
}

QLabel* plainLabel(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return label;
}

QPushButton* largeButton(const QString& title, bool prominent, QWidget* parent) {
    auto* button = new QPushButton(title, parent);
    button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    button->setMinimumHeight(36);
    if (prominent) {
        button->setDefault(false);
        button->setAutoDefault(false);
        makeProminent(button);
    }
    return button;
}

}  // namespace

void DailyChallengeScreen::build() {
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    states_ = new QStackedWidget(this);
    outer->addWidget(states_);

    loadingPage_ = new QWidget(states_);
    auto* loadingLayout = new QVBoxLayout(loadingPage_);
    loadingIndicator_ = new QProgressBar(loadingPage_);
    loadingIndicator_->setRange(0, 0);
    loadingIndicator_->setTextVisible(false);
    loadingIndicator_->setFixedWidth(120);
    loadingLayout->addStretch(1);
    loadingLayout->addWidget(loadingIndicator_, 0, Qt::AlignCenter);
    loadingLayout->addStretch(1);

    unavailable_ = new EmptyStateView(states_);
    unavailable_->setIcon("calendar.badge.exclamationmark");
    unavailable_->setTitle(localised("No challenge today"));
    unavailable_->setDescription(localised(
        "You need a connection for today's challenge. Try again when you're back online."));

    blank_ = new QWidget(states_);

    buildPage();
    for (QWidget* state :
         {loadingPage_, static_cast<QWidget*>(unavailable_), blank_, static_cast<QWidget*>(page_)})
        states_->addWidget(state);
}

// The challenge itself: the clip, the hint, the attempt, the translation, the score and the
// buttons, in one scrolling column.
void DailyChallengeScreen::buildPage() {
    page_ = new QScrollArea(states_);
    page_->setWidgetResizable(true);
    page_->setFrameShape(QFrame::NoFrame);
    page_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* content = new QWidget(page_);
    auto* stack = new QVBoxLayout(content);
    stack->setContentsMargins(20, 20, 20, 100);
    stack->setSpacing(20);
    page_->setWidget(content);

    videoBox_ = new ChallengeVideoBox(content);
    stack->addWidget(videoBox_);
    stack->addWidget(buildHintBox(content));
    stack->addWidget(buildAttemptRow(content));
    stack->addWidget(buildTranslationRow(content));
    stack->addWidget(buildScoreArea(content));
    buildButtons(content, *stack);

    storeNotice_ = plainLabel(QString(), content);
    storeNotice_->setFont(systemFont(TextStyle::footnote));
    storeNotice_->setVisible(false);
    stack->addWidget(storeNotice_);
    stack->addStretch(1);
}

QWidget* DailyChallengeScreen::buildHintBox(QWidget* content) {
    hintBox_ =
        new FilledPanel([](ColourScheme) { return faint(Design::accentDeep(), 0.10); }, content);
    auto* hintLayout = column(hintBox_, 4);
    hintLayout->setContentsMargins(12, 12, 12, 12);
    hintLayout->addWidget(sectionLabel(localised("Hint"), hintBox_));
    hintText_ = plainLabel(QString(), hintBox_);
    hintLayout->addWidget(hintText_);
    return hintBox_;
}

QWidget* DailyChallengeScreen::buildAttemptRow(QWidget* content) {
    attemptRow_ = new QWidget(content);
    auto* attemptLayout = column(attemptRow_, 8);
    attemptLabel_ = sectionLabel(localised("What does it mean?"), attemptRow_);
    attemptLayout->addWidget(attemptLabel_);
    // The faint fill of the scheme's own text colour: dark on a light page, light on a dark one.
    auto* fieldPanel = new FieldPanel(
        [](ColourScheme scheme) { return faint(primaryTextColour(scheme), 0.06); }, attemptRow_);
    auto* fieldLayout = column(fieldPanel, 0);
    fieldLayout->setContentsMargins(8, 8, 8, 8);
    attemptField_ = new QPlainTextEdit(fieldPanel);
    attemptField_->setFixedHeight(88);  // a longer answer scrolls inside the field
    attemptField_->setFrameShape(QFrame::NoFrame);
    attemptField_->viewport()->setAutoFillBackground(false);
    attemptField_->setStyleSheet(QStringLiteral("QPlainTextEdit { background: transparent; }"));
    attemptField_->setTabChangesFocus(true);
    attemptField_->setAccessibleName(localised("What does it mean?"));
    fieldLayout->addWidget(attemptField_);
    fieldPanel->holdField(attemptField_);
    attemptLayout->addWidget(fieldPanel);
    connect(attemptField_, &QPlainTextEdit::textChanged, this,
            [this] { model_->setAttempt(attemptField_->toPlainText().toStdString()); });
    returnSubmits(attemptField_, [this] { submit(); });
    return attemptRow_;
}

QWidget* DailyChallengeScreen::buildTranslationRow(QWidget* content) {
    translationRow_ = new QWidget(content);
    auto* translationLayout = column(translationRow_, 4);
    translationLayout->addWidget(
        sectionLabel(localised("The dictionary's translation"), translationRow_));
    referenceLabel_ = plainLabel(QString(), translationRow_);
    referenceLabel_->setFont(Design::Text::translation());
    translationLayout->addWidget(referenceLabel_);
    return translationRow_;
}

// The spinner while the answer is scored, and the learner's own rating where it is not.
QWidget* DailyChallengeScreen::buildScoreArea(QWidget* content) {
    scoreArea_ = new QWidget(content);
    auto* scoreLayout = column(scoreArea_, 0);
    scoringIndicator_ = new QProgressBar(scoreArea_);
    scoringIndicator_->setRange(0, 0);
    scoringIndicator_->setTextVisible(false);
    scoringIndicator_->setFixedWidth(120);
    scoreLayout->addWidget(scoringIndicator_, 0, Qt::AlignLeft);
    selfRatingRow_ = new QWidget(scoreArea_);
    auto* ratingLayout = column(selfRatingRow_, 8);
    ratingLayout->addWidget(sectionLabel(localised("How close were you?"), selfRatingRow_));
    hintNote_ = plainLabel(
        localised("You used the hint, so four hands is the most this can score."), selfRatingRow_);
    hintNote_->setFont(systemFont(TextStyle::footnote));
    textFollowsScheme(*hintNote_, secondaryTextColour);
    ratingLayout->addWidget(hintNote_);
    picker_ = new HandRatingPicker(selfRatingRow_);
    ratingLayout->addWidget(picker_, 0, Qt::AlignLeft);
    scoreLayout->addWidget(selfRatingRow_);
    // Every pick counts, the hand already lit included: a pick is what ends the attempt.
    connect(picker_, &HandRatingPicker::handPicked, this, &DailyChallengeScreen::rate);
    return scoreArea_;
}

void DailyChallengeScreen::buildButtons(QWidget* content, QVBoxLayout& stack) {
    scoreButton_ = largeButton(localised("Score it"), true, content);
    stack.addWidget(scoreButton_);
    connect(scoreButton_, &QPushButton::clicked, this, &DailyChallengeScreen::submit);
    hintButton_ = largeButton(localised("Show a hint"), false, content);
    hintButton_->setIcon(symbolIcon("lightbulb"));
    stack.addWidget(hintButton_);
    connect(hintButton_, &QPushButton::clicked, this, &DailyChallengeScreen::askForHint);

    shareButton_ = largeButton(localised("Share your result"), true, content);
    shareButton_->setIcon(symbolIcon("square.and.arrow.up", QColor(Qt::white)));
    auto* shareMenu = new QMenu(shareButton_);
    copyResult_ = shareMenu->addAction(localised("Copy"));
    shareButton_->setMenu(shareMenu);
    stack.addWidget(shareButton_);
    connect(copyResult_, &QAction::triggered, this, [this] {
        if (const auto share = model_->shareSummary())
            QApplication::clipboard()->setText(QString::fromStdString(share->textWithLink()));
    });
}

}  // namespace korvala::ui
