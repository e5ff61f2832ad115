/*
 * Stands in for the dictionary with plain public containers that a test fills before the call and
 * reads after it. Lookups answer from those containers, the failing sets and flags turn chosen
 * calls into exceptions, and the two vectors record what was asked, in order.
 */
#pragma once
// Fakes for the daily services' tests: the shared scriptable HTTP client, and a dictionary whose
// answers (and failures) are set per test.
#include <functional>
#include <map>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "FakeHttpClient.hpp"
#include "korvala/daily/DailyDictionary.hpp"

namespace korvala::testing {

class FakeDictionary final : public daily::DailyDictionary {
  public:
    std::set<std::int64_t> known;
    std::set<std::int64_t> safe;
    std::map<std::string, std::vector<std::int64_t>> hits;  // search term → ids in order
    std::map<std::int64_t, std::vector<data::SignExample>> examplesBySign;
    std::set<std::int64_t> failingContains;
    std::set<std::int64_t> failingSafety;
    bool failingSearch = false;
    bool failingExamples = false;

    std::vector<data::SearchQuery> searches;
    std::vector<std::int64_t> safetyQuestions;

    bool contains(std::int64_t id) override {
        // The failure check comes first, so an id listed here throws even if it is also in known.
        if (failingContains.count(id))
            throw std::runtime_error("contains failed");
        return known.count(id) > 0;
    }
    bool isSafeForWork(std::int64_t id) override {
        // Recorded before the possible throw, so questions that fail are logged too; search does
        // the same.
        safetyQuestions.push_back(id);
        if (failingSafety.count(id))
            throw std::runtime_error("safety failed");
        // An id placed only in safe still counts as unsafe; a test must add it to known as well.
        return known.count(id) > 0 && safe.count(id) > 0;
    }
    std::vector<data::SignSummary> search(const data::SearchQuery& query) override {
        searches.push_back(query);
        if (failingSearch)
            throw std::runtime_error("search failed");
        std::vector<data::SignSummary> out;
        // Only the exact term is matched; the query's other fields are recorded but have no effect
        // on the hits.
        auto it = hits.find(query.term);
        if (it == hits.end())
            return out;
        for (std::int64_t id : it->second) {
            data::SignSummary s;
            s.id = id;
            // The gloss is the search term itself, so hits for one term differ only by id.
            s.gloss = query.term;
            out.push_back(s);
        }
        return out;
    }
    std::vector<data::SignExample> examples(std::int64_t signID) override {
        if (failingExamples)
            throw std::runtime_error("examples failed");
        auto it = examplesBySign.find(signID);
        return it == examplesBySign.end() ? std::vector<data::SignExample>{} : it->second;
    }
};

}  // namespace korvala::testing
