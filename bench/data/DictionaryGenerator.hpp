#pragma once
// Builds a dictionary database of realistic size for the benchmarks: English glosses from the
// system word list, Māori glosses on a third of the signs, example sentences, videos, topics.
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace korvala::bench {

struct GeneratedDictionary {
    std::filesystem::path file;
    std::vector<std::string> glosses;       ///< every English gloss, in sign order
    std::vector<std::string> maoriGlosses;  ///< every Māori gloss given
    std::vector<std::string> phrases;       ///< glosses of two words
    std::vector<std::string> topics;
    std::vector<std::string> handshapes;
    std::vector<std::string> locationCodes;
};

struct GeneratorSize {
    int signs = 5000;
    int examples = 15000;
};

/// Writes the database to `file` (replacing it), with user version `version`, unindexed (no
/// full-text tables), as the dictionary project ships it. Deterministic for a given size.
GeneratedDictionary generateDictionary(
    const std::filesystem::path& file, GeneratorSize size = {}, std::int64_t version = 20260101,
    const std::filesystem::path& wordList = "/usr/share/dict/british-english");

}  // namespace korvala::bench
