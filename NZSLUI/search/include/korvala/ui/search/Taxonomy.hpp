#pragma once
// The dictionary's three browse facets with their sign counts, for the filter bar and its
// pickers. A facet that cannot be read comes back empty; nothing is reported.
#include <vector>

#include "korvala/data/Handshape.hpp"
#include "korvala/data/SignLocation.hpp"
#include "korvala/data/Topic.hpp"
#include "korvala/ui/search/SignSearching.hpp"

namespace korvala::ui {

struct Taxonomy {
    std::vector<data::Handshape> handshapes;
    std::vector<data::SignLocation> locations;
    std::vector<data::Topic> topics;

    /// Reads the three facets one after the other; blocks, so call it on the dictionary worker.
    static Taxonomy load(DictionaryBrowsing& dictionary);

    friend bool operator==(const Taxonomy&, const Taxonomy&) = default;
};

}  // namespace korvala::ui
