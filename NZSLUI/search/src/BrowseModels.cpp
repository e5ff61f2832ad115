// The load steps of the handshape, handshape-group, location and topic screens.
#include <QString>
#include <algorithm>
#include <exception>
#include <optional>

#include "korvala/data/DictionaryStore.hpp"
#include "korvala/ui/ModuleBundle.hpp"
#include "korvala/ui/search/FilterChoices.hpp"
#include "korvala/ui/search/HandshapeGroupModel.hpp"
#include "korvala/ui/search/HandshapeResultsModel.hpp"
#include "korvala/ui/search/LocationResultsModel.hpp"
#include "korvala/ui/search/TopicListModel.hpp"
#include "korvala/ui/search/TopicSignsModel.hpp"
#include "korvala/ui/search/TopicsModel.hpp"
#include "korvala/ui/text/Texts.hpp"

namespace korvala::ui {

namespace {

// Fetches what the browse screens show and keeps it ready to draw. Each load hands `run` two
// functions: the first reads through captured copies of the dictionary and the key, the second
// moves the outcome into the model's members and sets its state. A read that throws becomes an
// empty optional on the way, so the second function can tell a failure from a result with no rows.
// Titles, choices and rows are then worked out from those members. The model of one topic also
// keeps normalised texts beside its signs, matched by position.
constexpr std::int64_t browseLimit = 10000;

/// What `read` gives, or nothing when the dictionary fails it: the screen then shows a failed
/// load, not an error.
template <typename Read>
auto readOrNothing(Read read) -> std::optional<decltype(read())> {
    // Only exceptions derived from `std::exception` are caught; anything else passes through. An
    // empty vector is still a value, so a caller can tell a read that found nothing from one that
    // failed.
    try {
        return read();
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

/// The signs browsed with `filters`, or nothing when the read fails.
std::optional<std::vector<data::SignSummary>> browsed(DictionaryBrowsing& dictionary,
                                                      const data::SearchFilters& filters) {
    // The cap goes with every sign read made here: a handshape, location or topic with more than
    // 10000 signs is asked for only up to that number.
    return readOrNothing([&] { return dictionary.browse(filters, browseLimit); });
}

/// The dictionary's locations; none when the read fails.
std::vector<data::SignLocation> locationsOrNone(DictionaryBrowsing& dictionary) {
    // A failure is folded into an empty list because the locations only add to the signs read
    // beside them, which stay usable. The caller cannot tell a failed read from a dictionary
    // without locations.
    return readOrNothing([&] { return dictionary.locations(); })
        .value_or(std::vector<data::SignLocation>{});
}

QString withText(const char* key, const std::string& value) {
    // The value goes in after the lookup, so a translation can put the placeholder wherever its
    // grammar needs it. The text "Handshape %@" with 1.2.1 becomes "Handshape 1.2.1".
    return localised(key).replace(QStringLiteral("%@"), QString::fromStdString(value));
}

}  // namespace

// --- one handshape ---

HandshapeResultsModel::HandshapeResultsModel(std::string handshape, Executor& mainThread,
                                             Worker& dictionaryWorker, QObject* parent)
    : BrowseLoad(mainThread, dictionaryWorker, parent), handshape_(std::move(handshape)) {}

void HandshapeResultsModel::load(std::shared_ptr<DictionaryBrowsing> dictionary) {
    // Tests the state rather than the list, so a handshape that loaded with no signs is not read
    // again, while a failed one is. A null dictionary changes nothing.
    if (state_ == LoadState::loaded || !dictionary)
        return;
    struct Loaded {
        std::optional<std::vector<data::SignSummary>> signs;
        std::vector<data::SignLocation> locations;
    };
    // The reading function captures the dictionary and a copy of the handshape code, not `this`,
    // so it shares no member with the model. Only the second function writes members.
    run(
        [dictionary, code = handshape_] {
            data::SearchFilters filters;
            filters.handshape = code;
            return Loaded{browsed(*dictionary, filters), locationsOrNone(*dictionary)};
        },
        [this](Loaded loaded) {
            // The signs alone decide between failed and loaded. If just the locations could not be
            // read, the state is still loaded, with an empty location list.
            if (!loaded.signs) {
                state_ = LoadState::failed;
                return;
            }
            allSigns_ = std::move(*loaded.signs);
            locations_ = std::move(loaded.locations);
            state_ = LoadState::loaded;
        });
}

std::vector<data::SignSummary> HandshapeResultsModel::shownSigns() const {
    // With no location selected every sign is shown. Otherwise the matching signs are copied in
    // their loaded order and `allSigns_` stays whole, so clearing the selection needs no new read.
    if (!selected_)
        return allSigns_;
    std::vector<data::SignSummary> shown;
    for (const auto& sign : allSigns_)
        if (sign.locationCode == selected_)
            shown.push_back(sign);
    return shown;
}

std::vector<LocationChoice> HandshapeResultsModel::locationChoices() const {
    // Built from all the signs, not the shown ones, so selecting a location does not change what
    // the choices are worked out from.
    return filterChoices::locationChoices(allSigns_, locations_);
}

void HandshapeResultsModel::toggle(const std::string& locationCode) {
    selected_ = filterChoices::choose(selected_, locationCode);
    // No read follows a toggle. The signal makes the screen refresh, and `shownSigns` and `header`
    // then work from the new selection.
    emit changed();
}

QString HandshapeResultsModel::title() const {
    return withText("Handshape %@", handshape_);
}

QString HandshapeResultsModel::header() const {
    // Counts the signs after the location filter: 40 loaded signs of which 6 are made at the
    // selected location give the text for 6.
    return filterChoices::signCountText(static_cast<std::int64_t>(shownSigns().size()));
}

// --- one handshape group ---

HandshapeGroupModel::HandshapeGroupModel(std::string group, Executor& mainThread,
                                         Worker& dictionaryWorker, QObject* parent)
    : BrowseLoad(mainThread, dictionaryWorker, parent), group_(std::move(group)) {}

void HandshapeGroupModel::load(std::shared_ptr<DictionaryBrowsing> dictionary) {
    // Tests the list, so a group that came back empty or failed is read again at the next call,
    // while one with handshapes is kept.
    if (!handshapes_.empty() || !dictionary)
        return;
    run(
        [dictionary, group = group_] {
            // The filter and the sort run inside the guarded read, on the reading side. An
            // exception from any of these steps therefore counts as a failed load.
            return readOrNothing([&] {
                std::vector<data::Handshape> kept;
                for (auto& shape : dictionary->handshapes())
                    if (shape.group() == group)
                        kept.push_back(std::move(shape));
                // The store orders codes as text; a learner reads 1.2.1 before 1.10.1.
                std::stable_sort(kept.begin(), kept.end(), [](const auto& a, const auto& b) {
                    return filterChoices::codeLess(a.code, b.code);
                });
                return kept;
            });
        },
        [this](std::optional<std::vector<data::Handshape>> loaded) {
            state_ = loaded ? LoadState::loaded : LoadState::failed;
            // The list is replaced on both outcomes, so a failed state goes with an empty list.
            handshapes_ = loaded ? std::move(*loaded) : std::vector<data::Handshape>{};
        });
}

QString HandshapeGroupModel::title() const {
    return filterChoices::groupTitle(group_);
}

// --- one location ---

LocationResultsModel::LocationResultsModel(std::string locationCode, Executor& mainThread,
                                           Worker& dictionaryWorker, QObject* parent)
    : BrowseLoad(mainThread, dictionaryWorker, parent), code_(std::move(locationCode)) {}

void LocationResultsModel::load(std::shared_ptr<DictionaryBrowsing> dictionary) {
    if (!signs_.empty() || !dictionary)
        return;
    struct Loaded {
        std::optional<std::vector<data::SignSummary>> signs;
        std::optional<std::string> name;
    };
    run(
        [dictionary, code = code_] {
            data::SearchFilters filters;
            filters.locationCode = code;
            // The signs are read first and the name starts out absent. A failed location read, or
            // a code that no location has, leaves the name absent without failing the signs.
            Loaded loaded{browsed(*dictionary, filters), std::nullopt};
            for (const auto& location : locationsOrNone(*dictionary))
                if (location.code == code) {
                    loaded.name = location.name;
                    break;
                }
            return loaded;
        },
        [this](Loaded loaded) {
            state_ = loaded.signs ? LoadState::loaded : LoadState::failed;
            signs_ = loaded.signs ? std::move(*loaded.signs) : std::vector<data::SignSummary>{};
            name_ = std::move(loaded.name);
        });
}

QString LocationResultsModel::title() const {
    // Falls back to the code until a load has brought the name, or when none was found, so the
    // title does not depend on the name being known.
    return QString::fromStdString(name_ ? *name_ : code_);
}

// --- the topics ---

TopicsModel::TopicsModel(Executor& mainThread, Worker& dictionaryWorker, QObject* parent)
    : BrowseLoad(mainThread, dictionaryWorker, parent) {}

void TopicsModel::load(std::shared_ptr<DictionaryBrowsing> dictionary) {
    // Topics already held are not read again; an empty or failed load leaves the list empty and so
    // lets the next call read.
    if (!topics_.empty() || !dictionary)
        return;
    run([dictionary] { return readOrNothing([&] { return dictionary->topics(); }); },
        [this](std::optional<std::vector<data::Topic>> loaded) {
            state_ = loaded ? LoadState::loaded : LoadState::failed;
            topics_ = loaded ? std::move(*loaded) : std::vector<data::Topic>{};
        });
}

void TopicListModel::setTopics(std::vector<data::Topic> topics) {
    // The swap must sit between the two reset calls: attached views drop their old indexes and ask
    // for the rows afresh, whatever the old and new lengths.
    beginResetModel();
    topics_ = std::move(topics);
    endResetModel();
}

int TopicListModel::rowCount(const QModelIndex& parent) const {
    // The list is flat. A valid parent is a topic row, which has no children, so it answers 0 as
    // Qt expects of a list model.
    return parent.isValid() ? 0 : static_cast<int>(topics_.size());
}

QVariant TopicListModel::data(const QModelIndex& index, int role) const {
    // The check comes before the subscript below, so an index past the last row gives an empty
    // value instead of reading beyond the vector.
    if (!index.isValid() || index.row() >= rowCount())
        return {};
    const auto& topic = topics_[static_cast<std::size_t>(index.row())];
    switch (role) {
        case Qt::DisplayRole:
        case TopicNameRole:
            return QString::fromStdString(topic.name);  // dictionary data, never looked up
        case CountTextRole:
            return groupedNumber(topic.signCount);
        case Qt::AccessibleTextRole:
            // Name and count are joined so that a screen reader speaks the row once: a topic
            // "Animals" with 12 signs reads "Animals, 12".
            return QString::fromStdString(topic.name) + QStringLiteral(", ") +
                   groupedNumber(topic.signCount);
        default:
            return {};
    }
}

// --- one topic ---

TopicSignsModel::TopicSignsModel(std::string topic, Executor& mainThread, Worker& dictionaryWorker,
                                 QObject* parent)
    : BrowseLoad(mainThread, dictionaryWorker, parent), topic_(std::move(topic)) {}

namespace {

// What the filter compares, normalised once per sign when the topic loads rather than on each
// keystroke.
std::vector<TopicSignsModel::Keys> keysOf(const std::vector<data::SignSummary>& signs) {
    // Exactly one entry per sign, in the same order, so an offset into the keys is also an offset
    // into the signs. A missing minor gloss is keyed as empty text rather than skipped, which
    // would shift the later entries.
    std::vector<TopicSignsModel::Keys> keys;
    keys.reserve(signs.size());
    for (const auto& sign : signs)
        keys.push_back({data::DictionaryStore::normalise(sign.gloss),
                        data::DictionaryStore::normalise(sign.minorGloss.value_or(""))});
    return keys;
}

/// The offsets of the signs whose keys hold the normalised filter; every offset when it
/// normalises to nothing.
std::vector<std::size_t> kept(const std::vector<TopicSignsModel::Keys>& keys,
                              const std::string& filter) {
    // The filter goes through the same normalisation as the keys, so the two compare alike. The
    // match is a substring anywhere: for glosses cat, dog, education and the needle "cat", with no
    // minor glosses, the offsets are 0 and 2.
    const auto needle = data::DictionaryStore::normalise(filter);
    std::vector<std::size_t> out;
    out.reserve(needle.empty() ? keys.size() : 0);
    for (std::size_t i = 0; i < keys.size(); ++i)
        if (needle.empty() || keys[i].gloss.find(needle) != std::string::npos ||
            keys[i].minorGloss.find(needle) != std::string::npos)
            out.push_back(i);
    return out;
}

}  // namespace

void TopicSignsModel::load(std::shared_ptr<DictionaryBrowsing> dictionary) {
    // Signs already held are kept. A topic that came back empty or failed is read again at the
    // next call.
    if (!signs_->empty() || !dictionary)
        return;
    struct Loaded {
        std::vector<data::SignSummary> signs;
        std::vector<Keys> keys;
    };
    run(
        [dictionary, topic = topic_]() -> std::optional<Loaded> {
            data::SearchFilters filters;
            filters.topic = topic;
            auto signs = browsed(*dictionary, filters);
            if (!signs)
                return std::nullopt;
            // The keys are made here, before the signs are moved from, and on the reading side, so
            // the cost of normalising a large topic is not paid in the function that stores the
            // result.
            auto keys = keysOf(*signs);
            return Loaded{std::move(*signs), std::move(keys)};
        },
        [this](std::optional<Loaded> loaded) {
            state_ = loaded ? LoadState::loaded : LoadState::failed;
            // A new vector is allocated instead of changing the old one, so a list still sharing
            // the old signs keeps them intact. `keys_` is replaced in the same function, because
            // offsets found in the keys must fit these signs.
            signs_ = std::make_shared<const std::vector<data::SignSummary>>(
                loaded ? std::move(loaded->signs) : std::vector<data::SignSummary>{});
            keys_ = loaded ? std::move(loaded->keys) : std::vector<Keys>{};
        });
}

std::vector<std::size_t> TopicSignsModel::shownRows(const std::string& filter) const {
    // A shortcut for the unfiltered list, which needs no normalising: three signs give 0, 1, 2. A
    // filter of white space only takes the longer way through `kept`.
    if (filter.empty()) {
        std::vector<std::size_t> all(signs_->size());
        for (std::size_t i = 0; i < all.size(); ++i)
            all[i] = i;
        return all;
    }
    return kept(keys_, filter);
}

std::vector<data::SignSummary> TopicSignsModel::narrowed(
    const std::vector<data::SignSummary>& signs, const std::string& filter) {
    std::vector<data::SignSummary> out;
    // Uses the same matching as `shownRows`, so both keep the same signs, but normalises every
    // sign on each call and copies the matches.
    for (const std::size_t i : kept(keysOf(signs), filter))
        out.push_back(signs[i]);
    return out;
}

}  // namespace korvala::ui
