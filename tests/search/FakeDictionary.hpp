#pragma once
// A dictionary for the search and browse tests: answers from tables, counts every call, and
// throws where a test asks it to.
#include <functional>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "korvala/ui/search/SignSearching.hpp"

namespace korvala::testing {

inline data::SignSummary sign(std::int64_t id, std::string gloss,
                              std::optional<std::string> location = std::nullopt,
                              std::optional<std::string> minor = std::nullopt) {
    data::SignSummary s;
    s.id = id;
    s.gloss = std::move(gloss);
    s.locationCode = std::move(location);
    s.minorGloss = std::move(minor);
    return s;
}

inline data::SignExample example(std::int64_t signID, std::int64_t order, std::string text) {
    data::SignExample e;
    e.signID = signID;
    e.displayOrder = order;
    e.translation = std::move(text);
    return e;
}

struct FakeDictionary final : ui::DictionaryBrowsing {
    // Answers, by normalised term (search), by term (examples), by filter value (browse).
    std::map<std::string, std::vector<data::SignSummary>> results;
    std::map<std::string, std::string> corrections;
    std::map<std::string, std::vector<data::SignExample>> examples;
    std::vector<data::SignSummary> browseResult;
    std::vector<data::Handshape> shapes;
    std::vector<data::SignLocation> places;
    std::vector<data::Topic> topicList;

    bool failSearch = false, failExamples = false, failBrowse = false, failHandshapes = false,
         failLocations = false, failTopics = false;
    /// Runs inside `searchExamples`, to act while the sentence queries are under way.
    std::function<void()> duringExamples;

    std::vector<data::SearchQuery> searches;
    std::vector<std::string> exampleTerms;
    std::vector<data::SearchFilters> browses;
    int summaryCalls = 0, correctionCalls = 0, handshapeCalls = 0, locationCalls = 0,
        topicCalls = 0;

    std::vector<data::SignSummary> search(const data::SearchQuery& query) override {
        searches.push_back(query);
        if (failSearch)
            throw std::runtime_error("The dictionary could not be read.");
        auto found = results.find(query.term);
        return found == results.end() ? std::vector<data::SignSummary>{} : found->second;
    }
    std::vector<data::SignSummary> browse(const data::SearchFilters& filters,
                                          std::int64_t) override {
        browses.push_back(filters);
        if (failBrowse)
            throw std::runtime_error("browse failed");
        return browseResult;
    }
    std::vector<data::SignExample> searchExamples(const std::string& term, std::int64_t) override {
        exampleTerms.push_back(term);
        if (duringExamples)
            duringExamples();
        if (failExamples)
            throw std::runtime_error("examples failed");
        auto found = examples.find(term);
        return found == examples.end() ? std::vector<data::SignExample>{} : found->second;
    }
    std::unordered_map<std::int64_t, data::SignSummary> summaries(
        const std::vector<std::int64_t>& ids) override {
        ++summaryCalls;
        std::unordered_map<std::int64_t, data::SignSummary> table;
        for (auto id : ids)
            table[id] = sign(id, "gloss" + std::to_string(id));
        return table;
    }
    std::optional<std::string> spellingCorrection(const std::string& text) override {
        ++correctionCalls;
        auto found = corrections.find(text);
        if (found == corrections.end())
            return std::nullopt;
        return found->second;
    }
    std::vector<data::Handshape> handshapes() override {
        ++handshapeCalls;
        if (failHandshapes)
            throw std::runtime_error("handshapes failed");
        return shapes;
    }
    std::vector<data::SignLocation> locations() override {
        ++locationCalls;
        if (failLocations)
            throw std::runtime_error("locations failed");
        return places;
    }
    std::vector<data::Topic> topics() override {
        ++topicCalls;
        if (failTopics)
            throw std::runtime_error("topics failed");
        return topicList;
    }
    std::int64_t signCount() override {
        ++signCountCalls;
        if (failSignCount)
            throw std::runtime_error("count failed");
        return 1234;
    }
    int signCountCalls = 0;
    bool failSignCount = false;
};

}  // namespace korvala::testing
