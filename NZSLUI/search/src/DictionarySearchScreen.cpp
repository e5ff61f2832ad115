#include "korvala/ui/search/DictionarySearchScreen.hpp"

#include <QDesktopServices>
#include <QLabel>
#include <QShowEvent>
#include <QVBoxLayout>

#include "korvala/ui/ModuleBundle.hpp"
#include "korvala/ui/design/Design.hpp"
#include "korvala/ui/design/NZSLShareLink.hpp"
#include "korvala/ui/search/FilterChoices.hpp"
#include "korvala/ui/text/Texts.hpp"

namespace korvala::ui {

DictionarySearchScreen::DictionarySearchScreen(SearchEnvironment environment, QString term,
                                               QWidget* parent)
    : Page(parent),
      environment_(environment),
      tasks_(environment.mainThread, environment.dictionaryWorker),
      task_([this](const std::shared_ptr<data::DictionaryStore>& store, DictionaryTask::Cancelled) {
          dictionaryStep(store);
      }) {
    setTitle(localised("Search"));
    setFocusPolicy(Qt::ClickFocus);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 8, 0, 0);
    field_ = new QLineEdit(term, this);
    field_->setPlaceholderText(localised("Search signs"));
    field_->setClearButtonEnabled(true);
    field_->setAccessibleName(localised("Search signs"));
    auto* fieldRow = new QHBoxLayout;
    fieldRow->setContentsMargins(16, 0, 16, 0);
    fieldRow->addWidget(field_);
    layout->addLayout(fieldRow);
    stack_ = new QStackedWidget(this);
    layout->addWidget(stack_, 1);

    introduction_ = new QWidget(stack_);
    auto* intro = new QVBoxLayout(introduction_);
    intro->setContentsMargins(32, 0, 32, 0);
    intro->addStretch(1);
    countLine_ = new QLabel(introduction_);
    QFont countFont = systemFont(TextStyle::title2);
    countFont.setWeight(QFont::DemiBold);
    countLine_->setFont(countFont);
    countLine_->setAlignment(Qt::AlignCenter);
    countLine_->setVisible(false);
    auto* blurb = new QLabel(localised("Every sign in the New Zealand Sign Language dictionary. "
                                       "Search in English or te reo Māori."),
                             introduction_);
    blurb->setFont(systemFont(TextStyle::subheadline));
    blurb->setAlignment(Qt::AlignCenter);
    blurb->setWordWrap(true);
    blurb->setFixedWidth(320);
    blurb->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Minimum);
    intro->addWidget(countLine_, 0, Qt::AlignHCenter);
    intro->addSpacing(8);
    intro->addWidget(blurb, 0, Qt::AlignHCenter);
    intro->addStretch(1);

    loading_ = new DictionaryLoadingView(stack_);
    blank_ = new QWidget(stack_);
    list_ = new SignResultsList(environment_.router, stack_);
    list_->setRowContext(environment_.rows);
    list_->setOnAppear(environment_.warmClips);
    noMatches_ = new EmptyStateView(stack_);
    noMatches_->setIcon("magnifyingglass");
    noMatches_->setTitle(localised("No signs found"));
    failed_ = new EmptyStateView(stack_);
    failed_->setIcon("exclamationmark.triangle");
    failed_->setTitle(localised("Search stopped working"));
    for (QWidget* page :
         {introduction_, static_cast<QWidget*>(loading_), blank_, static_cast<QWidget*>(list_),
          static_cast<QWidget*>(noMatches_), static_cast<QWidget*>(failed_)})
        stack_->addWidget(page);

    connect(field_, &QLineEdit::textEdited, this, &DictionarySearchScreen::termEdited);
    connect(field_, &QLineEdit::textChanged, this, [this] {
        if (!model_)
            refresh();
    });
    if (environment_.router)
        connect(environment_.router, &Router::wantsSearchFocusChanged, this,
                &DictionarySearchScreen::serveFocusRequest);
    task_.follow(&environment_.dictionary);
    refresh();
}

DictionarySearchScreen::~DictionarySearchScreen() {
    task_.follow(nullptr);
}

void DictionarySearchScreen::showEvent(QShowEvent* event) {
    Page::showEvent(event);
    if (event->spontaneous())
        return;
    // An empty field takes the keyboard; a screen opened on a term leaves it to the page, so
    // that the window's activation does not hand it to the field either.
    if (field_->text().isEmpty())
        field_->setFocus(Qt::OtherFocusReason);
    else
        setFocus(Qt::OtherFocusReason);
    serveFocusRequest();
    task_.appear();
}

void DictionarySearchScreen::hideEvent(QHideEvent* event) {
    Page::hideEvent(event);
    if (!event->spontaneous())
        task_.disappear();
}

void DictionarySearchScreen::serveFocusRequest() {
    if (!environment_.router || !environment_.router->wantsSearchFocus() || !isVisible())
        return;
    field_->setFocus(Qt::ShortcutFocusReason);
    environment_.router->setWantsSearchFocus(false);
}

void DictionarySearchScreen::dictionaryStep(const std::shared_ptr<data::DictionaryStore>& store) {
    auto dictionary = environment_.read(store);
    if (!signCount_) {
        tasks_.run(
            "signCount",
            [dictionary]() -> std::optional<std::int64_t> {
                try {
                    return dictionary->signCount();
                } catch (const std::exception&) {
                    return std::nullopt;
                }
            },
            [this](std::optional<std::int64_t> count) {
                signCount_ = count;
                refresh();
            });
    }
    if (!model_) {
        model_ = std::make_unique<SearchModel>(
            dictionary, SearchModel::typingPause, SearchModel::EmptyTerm::idle,
            environment_.mainThread, environment_.dictionaryWorker);
        connect(model_.get(), &SearchModel::settled, this, &DictionarySearchScreen::refresh);
        connect(model_.get(), &SearchModel::phaseChanged, this, &DictionarySearchScreen::refresh);
        if (!field_->text().isEmpty())
            model_->update(field_->text().toStdString(), {}, true);
        refresh();
    }
}

void DictionarySearchScreen::termEdited(const QString& term) {
    if (model_)
        model_->update(term.toStdString(), {}, true);
}

void DictionarySearchScreen::refresh() {
    if (signCount_) {
        countLine_->setText(countText(QStringLiteral("^[%lld sign](inflect: true)"), *signCount_));
        countLine_->setVisible(true);
    }
    Content next = Content::introduction;
    if (model_ && model_->phase().kind != SearchModel::Phase::Kind::idle) {
        const auto& phase = model_->phase();
        using Kind = SearchModel::Phase::Kind;
        const QString term = field_->text();
        SentenceResults sentences{model_->sentences(), model_->sentenceGlosses()};
        switch (phase.kind) {
            case Kind::loading:
                next = Content::blank;
                break;
            case Kind::ready:
            case Kind::corrected:
                next = Content::results;
                break;
            case Kind::noMatches:
                next = model_->sentences().empty() ? Content::noMatches : Content::results;
                break;
            case Kind::failed:
                next = Content::failed;
                break;
            case Kind::idle:
                break;
        }
        if (next == Content::results &&
            (model_->generation() != listedGeneration_ || phase != listedPhase_)) {
            listedGeneration_ = model_->generation();
            listedPhase_ = phase;
            if (phase.kind == Kind::noMatches)
                list_->setContent({}, QString::fromStdString(phase.text), std::nullopt,
                                  std::move(sentences));
            else
                list_->setContent(model_->signs(), term,
                                  phase.kind == Kind::corrected
                                      ? std::optional<QString>(QString::fromStdString(phase.text))
                                      : std::nullopt,
                                  std::move(sentences));
        }
        if (next == Content::noMatches && phase != panelPhase_) {
            panelPhase_ = phase;
            const QString shown = QString::fromStdString(phase.text);
            noMatches_->setDescription(localised("The dictionary has no sign for “%@”.")
                                           .replace(QStringLiteral("%@"), shown));
            const auto url = NZSLShareLink::searchURL(shown);
            std::vector<EmptyStateView::Action> actions;
            if (url)
                actions.push_back(
                    {localised("Try NZSL Share"), [url] { QDesktopServices::openUrl(*url); }});
            noMatches_->setActions(std::move(actions));
        }
        if (next == Content::failed)
            failed_->setDescription(QString::fromStdString(phase.text));  // shown verbatim
    } else if (!model_ && !field_->text().isEmpty()) {
        next = Content::loading;
    }
    content_ = next;
    switch (next) {
        case Content::introduction:
            stack_->setCurrentWidget(introduction_);
            break;
        case Content::loading:
            stack_->setCurrentWidget(loading_);
            break;
        case Content::blank:
            stack_->setCurrentWidget(blank_);
            break;
        case Content::results:
            stack_->setCurrentWidget(list_);
            break;
        case Content::noMatches:
            stack_->setCurrentWidget(noMatches_);
            break;
        case Content::failed:
            stack_->setCurrentWidget(failed_);
            break;
    }
}

}  // namespace korvala::ui
