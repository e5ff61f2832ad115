/*
 * Fills a Taxonomy from three separately guarded dictionary reads, so one that throws leaves only
 * its own field empty.
 */
#include "korvala/ui/search/Taxonomy.hpp"

#include <exception>

namespace korvala::ui {

namespace {

template <typename Read>
auto orEmpty(Read read) -> decltype(read()) {
    try {
        return read();
    } catch (const std::exception&) {
        // The caller cannot tell a failed read from an empty one; exceptions not derived from
        // std::exception still propagate.
        return {};
    }
}

}  // namespace

Taxonomy Taxonomy::load(DictionaryBrowsing& dictionary) {
    Taxonomy taxonomy;
    taxonomy.handshapes = orEmpty([&] { return dictionary.handshapes(); });
    taxonomy.locations = orEmpty([&] { return dictionary.locations(); });
    taxonomy.topics = orEmpty([&] { return dictionary.topics(); });
    return taxonomy;
}

}  // namespace korvala::ui
