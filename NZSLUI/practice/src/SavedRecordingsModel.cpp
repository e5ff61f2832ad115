/*
 * Keeps the list of saved recordings, their total size and the dictionary sentences that belong to
 * them. load() opens the store, reads it and then starts a chain of lookups on the dictionary
 * worker; each sentence found goes into sentences_ and emits changed. Deleting goes to the store
 * first and then reads it again, so the list reflects what is really left. The store is opened
 * afresh for each operation, and one that cannot be opened leaves the model as it was.
 */
#include "korvala/ui/practice/SavedRecordingsModel.hpp"

#include <algorithm>
#include <filesystem>

#include "korvala/ui/ModuleBundle.hpp"

namespace korvala::ui {

namespace {

constexpr const char* lookupKey = "translations";

std::optional<media::SavedRecordings> openGroupRecordings() {
    try {
        return media::SavedRecordings::shared(media::SavedRecordings::appGroupIdentifier);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// Two recordings of the same example share this key, and so share one cached sentence.
data::SignExample::ID identity(const SavedRecordingsModel::Item& item) {
    return {item.signID, item.displayOrder};
}

}  // namespace

QString recordingDateText(std::chrono::system_clock::time_point recorded, const std::string& locale,
                          const std::string& timeZone) {
    // Flooring rounds towards the past even before 1970, so half a second before the epoch becomes
    // -1, not 0.
    return dateText(std::chrono::floor<std::chrono::seconds>(recorded), "yMMMd", locale, timeZone);
}

QString recordingsFooterText(std::int64_t bytes, const std::string& locale) {
    return localised("%@ on this device. They are never sent anywhere.")
        .replace(QStringLiteral("%@"), byteCountText(bytes, locale));
}

SavedRecordingsModel::SavedRecordingsModel(Services services, QObject* parent)
    : QObject(parent),
      services_(std::move(services)),
      lookups_(*services_.mainThread, *services_.dictionaryWorker) {
    if (!services_.openStore)
        services_.openStore = openGroupRecordings;
    // A dictionary that arrives (or is replaced) may know the sentences the last one did not.
    if (services_.dictionary)
        connect(services_.dictionary, &DictionaryHandle::changed, this,
                [this] { lookUp(items_, 0); });
}

// Empty both while a lookup is still to come and when the dictionary has no match; isLookingUp()
// helps tell these apart.
std::optional<std::string> SavedRecordingsModel::sentence(const Item& item) const {
    if (auto found = sentences_.find(identity(item)); found != sentences_.end())
        return found->second;
    return std::nullopt;
}

bool SavedRecordingsModel::isLookingUp() const {
    return lookups_.isRunning(lookupKey);
}

void SavedRecordingsModel::read(const media::SavedRecordings& store) {
    std::vector<Item> items;
    std::int64_t bytes = 0;
    try {
        items = store.all();
        // If this throws after the list was read, the list is dropped as well, so items and size
        // always come from the same successful read.
        bytes = store.bytesHeld();
    } catch (const std::exception&) {
        // A folder that cannot be read holds nothing the screen can show.
        items.clear();
        bytes = 0;
    }
    items_ = std::move(items);
    bytes_ = bytes;
    emit changed();
}

void SavedRecordingsModel::load() {
    auto store = services_.openStore();
    if (!store)
        return;
    read(*store);
    // Runs after read() has announced the items, so rows can appear before their sentences are
    // known.
    lookUp(items_, 0);
}

void SavedRecordingsModel::remove(const std::vector<Item>& items) {
    auto store = services_.openStore();
    if (!store)
        return;
    for (const Item& item : items)
        store->remove(item);
    read(*store);
}

void SavedRecordingsModel::removeAll() {
    auto store = services_.openStore();
    if (!store)
        return;
    // Only the recordings go: anything else someone put in the folder stays, and so does the
    // folder while it holds anything.
    std::vector<Item> kept;
    try {
        // Asks the store rather than items_, so recordings added since the last read go too. If
        // listing fails, nothing is deleted.
        kept = store->all();
    } catch (const std::exception&) {
        kept.clear();
    }
    for (const Item& item : kept)
        store->remove(item);
    std::error_code ignored;
    // Removes a directory only if it is empty; the error for one that is not is deliberately
    // ignored.
    std::filesystem::remove(store->directory(), ignored);
    read(*store);
}

// Walks a snapshot of the items, one query per step. For A, A, B with nothing cached, step 0
// queries A; once it is found, the second A is skipped, B is queried at index 2, and index 3 ends
// the walk. A sentence that is not found is not cached, so its next recording asks again.
void SavedRecordingsModel::lookUp(std::vector<Item> pending, std::size_t next) {
    const auto store = services_.dictionary ? services_.dictionary->current() : nullptr;
    while (next < pending.size() && sentences_.contains(identity(pending[next])))
        ++next;
    if (!store || next >= pending.size()) {
        lookups_.cancel(lookupKey);
        return;
    }
    // Copied now because pending is moved into the callback below.
    const Item item = pending[next];
    // One sentence at a time: each translation shows as soon as it is found, and a second
    // recording of the same sentence then needs no query of its own.
    lookups_.run(
        lookupKey,
        [store, signID = item.signID]() -> std::vector<data::SignExample> {
            try {
                return store->examples(signID);
            } catch (const std::exception&) {
                return {};
            }
        },
        [this, item, pending = std::move(pending),
         next](std::vector<data::SignExample> examples) mutable {
            auto match = std::find_if(examples.begin(), examples.end(), [&](const auto& example) {
                return example.displayOrder == item.displayOrder;
            });
            if (match != examples.end() && match->translation) {
                sentences_.emplace(identity(item), *match->translation);
                emit changed();
            }
            lookUp(std::move(pending), next + 1);
        });
}

}  // namespace korvala::ui
