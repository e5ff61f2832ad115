/*
 * Reads one sign, then its examples, then its clips, and tells the window which sign is in focus.
 * Each read runs on the dictionary's worker, and its answer on the main thread starts the next
 * one. The first load begins at construction if a store is open, otherwise when the dictionary
 * handle reports one. State changes, a changed favourite and reloads all end in publish(), which
 * passes on only real differences. The visit is recorded at most once, after the clips are read or
 * when the model is destroyed.
 */
#include "korvala/ui/sign/SignPageModel.hpp"

#include <exception>
#include <stdexcept>

#include "korvala/ui/app/DictionaryHandle.hpp"
#include "korvala/ui/app/WindowContext.hpp"
#include "korvala/ui/focus/FocusedValues.hpp"
#include "korvala/ui/routes/AppRoute.hpp"
#include "korvala/userdata/UserDataStore.hpp"

namespace korvala::ui {

namespace {
constexpr const char* loadKey = "load";

// A read's outcome carried back to the main thread: the value, or what to say about what it
// threw.
template <typename T>
struct Outcome {
    // Empty only when the read threw. For the sign itself T is also an optional, so there are two
    // levels: an empty outer value is a failed read, an empty inner one means the dictionary has
    // no such sign.
    std::optional<T> value;
    ErrorText error;
};

// Runs on the worker and turns anything thrown into a value, so that the answer on the main thread
// can tell the page what went wrong.
template <typename T, typename Read>
Outcome<T> attempt(Read&& read) {
    try {
        return {read(), {}};
    } catch (const std::exception& e) {
        ErrorText text = errorText(e);
        logErrorDetails("reading a sign", text);
        return {std::nullopt, std::move(text)};
    } catch (...) {
        return {std::nullopt, errorText(std::runtime_error("unknown error"))};
    }
}
}  // namespace

SignPageServices SignPageServices::of(WindowContext& window) {
    AppContext& app = window.app();
    return SignPageServices{app.dictionary(),     app.mainThread(),     app.workers().dictionary,
                            app.userData().get(), app.queryContainer(), &window.focusedValues()};
}

// Keeps the order of the videos given, which becomes the order of the signers' clips; videos of
// other kinds are left out.
std::vector<std::string> mainClipURLs(const std::vector<data::SignVideo>& videos) {
    std::vector<std::string> urls;
    for (const auto& video : videos)
        if (video.kind.which() == data::SignVideo::Kind::Case::main)
            urls.push_back(video.url);
    return urls;
}

SignPageModel::SignPageModel(std::int64_t signID, SignPageServices services, QObject* parent)
    : QObject(parent),
      signID_(signID),
      services_(std::move(services)),
      tasks_(services_.mainThread, services_.dictionaryWorker) {
    saved_ = std::make_unique<LiveQuery<bool>>(
        services_.queryContainer, userdata::RecordTypes{userdata::RecordType::favouriteSign},
        [signID](userdata::UserDataStore& store) { return store.isFavourite(signID); },
        services_.mainThread, this);
    // Saving or unsaving the sign changes the value inside focusedSign(), so it has to be
    // published again although the sign is the same.
    connect(saved_.get(), &LiveQueryBase::changed, this, &SignPageModel::publish);
    connect(&services_.dictionary, &DictionaryHandle::changed, this, [this] {
        // A new store reads the sign again, once; losing the store keeps what is shown.
        if (services_.dictionary.current() && services_.dictionary.current() != loadedFrom_)
            load();
    });
    if (services_.dictionary.current())
        load();
}

SignPageModel::~SignPageModel() {
    // Comes first, so that no pending answer can reach a model that is being taken apart.
    tasks_.cancelAll();
    // A page that shows its sign and goes before its clips were read (its window closed, the
    // program quitting on an ending signal) still records the visit the learner made: dropped
    // with the reads, it would never reach the store.
    recordVisit();
    // Cleared only if the window still holds what this model published. If the page of sign 12 has
    // published itself before the page of sign 7 goes, the values differ and sign 12 stays in
    // focus.
    if (services_.focusedValues && published_ &&
        services_.focusedValues->focusedSign() == published_)
        services_.focusedValues->setFocusedSign(std::nullopt);
}

std::optional<FocusedSign> SignPageModel::focusedSign() const {
    if (state_ != State::loaded || !sign_)
        return std::nullopt;
    return FocusedSign{sign_->id, sign_->gloss, sign_->maoriGloss, sign_->pictureName,
                       saved_->value()};
}

std::optional<SignActivity> SignPageModel::activity() const {
    if (state_ != State::loaded || !sign_)
        return std::nullopt;
    return SignActivity{sign_->gloss, signID_, AppRoute::webURL(signID_)};
}

QString SignPageModel::title(bool isInSignBrowser) const {
    if (isInSignBrowser || state_ != State::loaded || !sign_)
        return {};
    return QString::fromStdString(sign_->gloss);
}

void SignPageModel::retry() {
    if (state_ != State::failed)
        return;
    // Cleared before the state changes, so that a listener to stateChanged() does not find the old
    // error.
    error_ = {};
    setState(State::loading);
    if (services_.dictionary.current())
        load();
}

// Needs a current store, since the reads dereference it; callers check first. The whole chain
// keeps the store taken here, so sign, examples and clips come from the same dictionary even if
// the handle moves on meanwhile.
void SignPageModel::load() {
    auto store = services_.dictionary.current();
    loadedFrom_ = store;
    ++loads_;
    const std::int64_t id = signID_;
    const SignPageReads reads = services_.reads;
    // One key for the whole chain: a newer load drops every step of an older one.
    tasks_.run(
        loadKey,
        [store, reads, id] {
            return attempt<std::optional<data::Sign>>([&] { return reads.sign(*store, id); });
        },
        [this, store, reads, id](Outcome<std::optional<data::Sign>> signRead) {
            // The read failed, so the chain stops here: the sign is emptied before setState(),
            // whose publish() then withdraws it from the window.
            if (!signRead.value) {
                sign_.reset();
                examples_.clear();
                signerClips_.clear();
                error_ = signRead.error;
                setState(State::failed);
                return;
            }
            sign_ = std::move(*signRead.value);
            emit signChanged();
            if (sign_)
                setState(State::loaded);
            else
                publish();  // a sign gone from a new store is no longer published
            tasks_.run(
                loadKey,
                [store, reads, id] {
                    return attempt<std::vector<data::SignExample>>(
                        [&] { return reads.examples(*store, id); });
                },
                [this, store, reads, id](Outcome<std::vector<data::SignExample>> exampleRead) {
                    // A failed example read shows none; the entry is still worth showing.
                    examples_ = exampleRead.value ? std::move(*exampleRead.value)
                                                  : std::vector<data::SignExample>{};
                    emit examplesChanged();
                    tasks_.run(
                        loadKey,
                        [store, reads, id] {
                            return attempt<std::vector<data::SignVideo>>(
                                [&] { return reads.videos(*store, id); });
                        },
                        [this](Outcome<std::vector<data::SignVideo>> videoRead) {
                            signerClips_ = videoRead.value ? mainClipURLs(*videoRead.value)
                                                           : std::vector<std::string>{};
                            emit signerClipsChanged();
                            // An absent sign is declared missing only here, at the end of the
                            // chain. For an unknown id the examples and videos are still read
                            // first, and the page keeps its earlier state until then.
                            if (!sign_) {
                                setState(State::missing);
                                return;
                            }
                            recordVisit();
                        });
                });
        });
}

void SignPageModel::recordVisit() noexcept {
    if (recorded_ || !sign_ || !services_.userData)
        return;
    // Set before the attempt, so a write that throws is not repeated, and neither a reload nor the
    // destructor records a second visit. Nothing may escape, as the destructor calls this too.
    recorded_ = true;
    try {
        services_.userData->recordView(signID_);
    } catch (...) {
        // The history is a convenience; the page is unaffected.
    }
}

void SignPageModel::setState(State state) {
    // A reload can bring a changed gloss while the state stays loaded, so the sign is published
    // even when there is no state change to announce.
    if (state == state_) {
        publish();
        return;
    }
    state_ = state;
    emit stateChanged();
    publish();
}

void SignPageModel::publish() {
    auto value = focusedSign();
    if (value == published_)
        return;
    // Stored before anyone is told: a listener that leads back here finds an equal value and
    // returns at once. While nothing is loaded both sides are empty, and nothing is sent.
    published_ = std::move(value);
    if (services_.focusedValues)
        services_.focusedValues->setFocusedSign(published_);
    emit focusedSignChanged();
}

}  // namespace korvala::ui
