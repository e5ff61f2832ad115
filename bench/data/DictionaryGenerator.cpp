/*
 * Fills a SQLite file with a made-up sign dictionary and returns the glosses, topics and codes it
 * used, so that a benchmark can choose search terms and filters from them. The word list is read
 * and checked first; then the old file is replaced, the tables are created and the rows inserted,
 * and the version is set last. One random engine is passed through every helper, so adding,
 * dropping or moving a single draw changes all the data drawn after it. The sign rows must come
 * before the examples, whose sentences quote glosses already collected.
 */
#include "DictionaryGenerator.hpp"

#include <fstream>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <stdexcept>

#include "korvala/data/DictionaryStore.hpp"
#include "korvala/platform/Sqlite.hpp"

namespace korvala::bench {

namespace sql = platform::sql;

namespace {

// Throws when the list can't be opened or yields under 1000 usable words. The caller relies on
// this, because it takes `words.size() - 1` as an upper bound, which would wrap round on an empty
// list.
std::vector<std::string> readWords(const std::filesystem::path& wordList) {
    std::ifstream in(wordList);
    if (!in)
        throw std::runtime_error("cannot read the word list " + wordList.string());
    std::vector<std::string> words;
    std::string line;
    while (std::getline(in, line)) {
        // Plain words only; the list's possessives ("cat's") would mostly repeat their stem.
        if (line.size() < 2 || line.find('\'') != std::string::npos)
            continue;
        words.push_back(line);
    }
    if (words.size() < 1000)
        throw std::runtime_error("the word list is too short");
    return words;
}

// Joins two to four syllables, drawn with replacement. Long vowels are two-byte UTF-8 sequences
// (C4 81 is ā), so a word's `size()` can exceed its number of letters.
std::string maoriWord(std::mt19937& rng) {
    static const std::vector<std::string> syllables{
        "ka",  "ta",  "ra",         "ma",        "na",        "pa",       "wa", "ha",
        "nga", "wha", "k\xC4\x81",  "t\xC4\x81", "m\xC4\x81", "ke",       "te", "re",
        "me",  "ne",  "pe",         "whe",       "ki",        "ti",       "ri", "mi",
        "ni",  "pi",  "wi",         "hi",        "ko",        "to",       "ro", "mo",
        "no",  "po",  "wo",         "ho",        "t\xC5\x8D", "ku",       "tu", "ru",
        "mu",  "nu",  "pu",         "hu",        "r\xC5\xAB", "\xC4\x81", "o",  "i",
        "e",   "u",   "wh\xC4\x93", "k\xC4\xAB"};
    std::uniform_int_distribution<int> count(2, 4);
    std::uniform_int_distribution<std::size_t> pick(0, syllables.size() - 1);
    std::string word;
    for (int i = count(rng); i > 0; --i)
        word += syllables[pick(rng)];
    return word;
}

// The set drops repeats and sorts, so `most` is an upper limit: drawing "verb" then "noun" gives
// "noun; verb", drawing "rare" twice gives "rare", and a count of 0 gives an empty string. `items`
// must not be empty.
std::string listOf(const std::vector<std::string>& items, std::mt19937& rng, int most) {
    std::uniform_int_distribution<int> count(0, most);
    std::uniform_int_distribution<std::size_t> pick(0, items.size() - 1);
    std::set<std::string> chosen;
    for (int i = count(rng); i > 0; --i)
        chosen.insert(items[pick(rng)]);
    std::string text;
    for (const auto& item : chosen)
        text += (text.empty() ? "" : "; ") + item;
    return text;
}

}  // namespace

GeneratedDictionary generateDictionary(const std::filesystem::path& file, GeneratorSize size,
                                       std::int64_t version,
                                       const std::filesystem::path& wordList) {
    const auto words = readWords(wordList);
    // The fixed seed makes runs repeatable with the same word list and standard library; the
    // standard fixes the engine's output but not that of the distributions.
    std::mt19937 rng(20261218);
    std::uniform_int_distribution<std::size_t> pickWord(0, words.size() - 1);
    std::uniform_real_distribution<double> chance(0.0, 1.0);

    GeneratedDictionary out;
    out.file = file;
    // Gives 6 x 5 x 3 = 90 codes, "1.1.1" to "6.5.3", the last part changing fastest, so index 4
    // is "1.2.2".
    for (int g = 1; g <= 6; ++g) {
        for (int s = 1; s <= 5; ++s) {
            for (int v = 1; v <= 3; ++v) {
                out.handshapes.push_back(std::to_string(g) + "." + std::to_string(s) + "." +
                                         std::to_string(v));
            }
        }
    }
    const std::vector<std::string> places{
        "Head",       "Forehead", "Eyes",      "Nose",     "Cheek",
        "Mouth",      "Chin",     "Neck",      "Shoulder", "Chest",
        "Stomach",    "Waist",    "Upper arm", "Hand",     "In front of body",
        "Beside body"};
    // Codes are padded to two digits: index 8 gives "09" and index 9 gives "10".
    for (std::size_t i = 0; i < places.size(); ++i) {
        std::string code = i + 1 < 10 ? "0" : "";
        code += std::to_string(i + 1);
        out.locationCodes.push_back(std::move(code));
    }
    // Words are drawn with replacement, so two topics can have the same name.
    for (int i = 0; i < 40; ++i)
        out.topics.push_back("Topic " + words[pickWord(rng)]);
    const std::vector<std::string> usages{"rare",     "obsolete", "archaic",
                                          "informal", "regional", "neologism"};
    const std::vector<std::string> wordClasses{"noun",    "verb",         "adjective", "adverb",
                                               "pronoun", "interjection", "number",    "question"};

    // The CREATE TABLE statements have no IF NOT EXISTS and would fail on a file that already held
    // these tables. Removing a file that isn't there is not an error.
    std::filesystem::remove(file);
    auto db = sql::Database::open(file, sql::OpenMode::readWriteCreate);
    // The inserts into `examples` and `videos` name no columns, so they depend on the column order
    // given here.
    db->executeScript(R"sql(
CREATE TABLE words (
    id INTEGER PRIMARY KEY, gloss TEXT, minor TEXT, maori TEXT, picture TEXT, video TEXT,
    handshape TEXT, location TEXT, location_identifier TEXT, variant_number INTEGER,
    age_groups TEXT, contains_numbers INTEGER, is_directional INTEGER, is_fingerspelling INTEGER,
    is_locatable INTEGER, one_or_two_handed INTEGER, inflection_manner_and_degree INTEGER,
    inflection_plural INTEGER, inflection_temporal INTEGER, hint TEXT, related_to TEXT,
    usage TEXT, usage_notes TEXT, word_classes TEXT,
    gloss_normalized TEXT, minor_normalized TEXT, maori_normalized TEXT);
CREATE TABLE examples (word_id INTEGER, display_order TEXT, sentence TEXT, translation TEXT, video TEXT);
CREATE TABLE videos (word_id INTEGER, video_type TEXT, filename TEXT, url TEXT, display_order TEXT);
CREATE TABLE topics (name TEXT);
CREATE TABLE word_topics (word_id INTEGER, topic_name TEXT);
)sql");

    db->write([&](sql::Database& d) {
        for (const auto& topic : out.topics)
            d.execute("INSERT INTO topics (name) VALUES (?)", {topic});
        // Counts signs by normalised gloss, so glosses that differ only before normalising share
        // one run of variant numbers.
        std::map<std::string, int> variants;
        for (int id = 1; id <= size.signs; ++id) {
            std::string gloss = words[pickWord(rng)];
            if (chance(rng) < 0.15) {
                gloss += " " + words[pickWord(rng)];
                out.phrases.push_back(gloss);
            }
            const std::string normal = data::DictionaryStore::normalise(gloss);
            const int variant = ++variants[normal];
            std::optional<std::string> minor, maori;
            if (chance(rng) < 0.4)
                minor = words[pickWord(rng)] + "; " + words[pickWord(rng)];
            // Going by id rather than by chance fixes the number: 5000 signs give 1666 of these
            // glosses, the first on sign 3.
            if (id % 3 == 0) {
                maori = maoriWord(rng);
                out.maoriGlosses.push_back(*maori);
            }
            // Places are dealt out in turn: sign 1 gets index 1, "02 - Forehead", and sign 16
            // wraps to index 0, "01 - Head".
            const std::size_t place = static_cast<std::size_t>(id) % places.size();
            const std::string locationIdentifier = out.locationCodes[place] + " - " + places[place];
            std::optional<std::string> usage;
            if (chance(rng) < 0.2)
                usage = listOf(usages, rng, 2);
            // Variant numbers from 2 up are always stored, but a 1 only about one time in ten,
            // otherwise NULL. An empty usage list also becomes NULL, while an empty word class
            // list stays an empty string. The handshape step of 7 shares no factor with 90, so any
            // 90 consecutive ids cover every code.
            d.execute(
                "INSERT INTO words (id, gloss, minor, maori, picture, video, handshape, location,"
                " location_identifier, variant_number, usage, word_classes, gloss_normalized, "
                "minor_normalized,"
                " maori_normalized, contains_numbers, is_directional) VALUES"
                " (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, 0, 0)",
                {id, gloss, minor, maori, "sign-" + std::to_string(id) + ".png",
                 "https://media.example.test/" + std::to_string(id) + ".mp4",
                 out.handshapes[static_cast<std::size_t>(id * 7) % out.handshapes.size()],
                 places[place], locationIdentifier,
                 variant > 1 || chance(rng) < 0.1 ? sql::Value(variant) : sql::Value(),
                 usage && !usage->empty() ? sql::Value(*usage) : sql::Value(),
                 listOf(wordClasses, rng, 2), normal,
                 minor ? sql::Value(data::DictionaryStore::normalise(*minor)) : sql::Value(),
                 maori ? sql::Value(data::DictionaryStore::normalise(*maori)) : sql::Value()});
            // Pushed once per sign in id order, so the gloss of sign n is at index n - 1; the
            // example sentences look it up that way.
            out.glosses.push_back(gloss);
            std::uniform_int_distribution<int> topicCount(0, 3);
            std::uniform_int_distribution<std::size_t> pickTopic(0, out.topics.size() - 1);
            // The same topic can be drawn twice for one sign, which leaves duplicate rows in
            // `word_topics`.
            for (int t = topicCount(rng); t > 0; --t) {
                d.execute("INSERT INTO word_topics (word_id, topic_name) VALUES (?, ?)",
                          {id, out.topics[pickTopic(rng)]});
            }
            for (int v = 1; v <= 2; ++v) {
                d.execute("INSERT INTO videos VALUES (?, ?, ?, ?, ?)",
                          {id, v == 1 ? "main" : "variant",
                           std::to_string(id) + "-" + std::to_string(v) + ".mp4",
                           "https://media.example.test/" + std::to_string(id) + "-" +
                               std::to_string(v) + ".mp4",
                           std::to_string(v)});
            }
        }
        // Both ends are included, so `size.signs` must be at least 1.
        std::uniform_int_distribution<int> signOf(1, size.signs);
        std::uniform_int_distribution<int> length(5, 14);
        std::map<int, int> orders;
        for (int e = 0; e < size.examples; ++e) {
            // The first three rounds go through the signs in order: with 5000 signs, example 0
            // goes to sign 1, 4999 to sign 5000 and 5000 to sign 1 again. At three examples a
            // sign, each gets exactly three and the random choice is never reached.
            const int sign = e < size.signs * 3 ? e % size.signs + 1 : signOf(rng);
            std::string sentence, translation;
            // Each step adds a `gloss[id]` reference to the sentence and an unrelated random word
            // to the translation, so the two match in length of draw, not in meaning.
            for (int w = length(rng); w > 0; --w) {
                const int ref = signOf(rng);
                sentence += (sentence.empty() ? "" : " ") +
                            out.glosses[static_cast<std::size_t>(ref - 1)] + "[" +
                            std::to_string(ref) + "]";
                translation += (translation.empty() ? "" : " ") + words[pickWord(rng)];
            }
            translation += ".";
            // A sign's count starts at 0 in the map and is raised before use, so display orders
            // begin at "1".
            d.execute("INSERT INTO examples VALUES (?, ?, ?, ?, ?)",
                      {sign, std::to_string(++orders[sign]), sentence, translation,
                       "https://media.example.test/ex-" + std::to_string(e) + ".mp4"});
        }
    });
    db->execute("PRAGMA user_version = " + std::to_string(version));
    return out;
}

}  // namespace korvala::bench
