// Builds the shipped sample dictionary "nzsl.db" from its readable sources:
//
//   korvala-build-sample-dictionary --schema schema.sql --signs signs.tsv
//       --examples examples.tsv --topics topics.txt --version YYYYMMDD --out FILE
//
// Pictures are named "<slug>-<id>.png"; every sign gets a main video and every example n a
// video "finalexample<n>", as references "clips/<name>" into the resource folder. The normalised
// gloss columns are filled with the dictionary's own normal form. The output is written under a
// temporary name and renamed into place, so a failed build never leaves a partial file.
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "korvala/data/DictionaryStore.hpp"
#include "korvala/platform/Files.hpp"
#include "korvala/platform/Sqlite.hpp"
#include "korvala/platform/Text.hpp"

namespace fs = std::filesystem;
using korvala::data::DictionaryStore;
using korvala::platform::sql::Arguments;
using korvala::platform::sql::Database;
using korvala::platform::sql::OpenMode;
using korvala::platform::sql::Value;

namespace {

// Thrown for bad input or options with a message meant for the user; main prints it after the
// program's name and returns 1.
struct Failure : std::runtime_error {
    using std::runtime_error::runtime_error;
};

using Record = std::map<std::string, std::string>;

// Keeps empty pieces, which readTable needs to count columns. An empty line gives no pieces at
// all.
std::vector<std::string> split(const std::string& line, char separator) {
    std::vector<std::string> out;
    std::string piece;
    std::istringstream in(line);
    while (std::getline(in, piece, separator))
        out.push_back(piece);
    // getline reports nothing after a final separator, so the last empty cell is added by hand:
    // with tabs, "a, b, nothing" would otherwise count as two cells instead of three.
    if (!line.empty() && line.back() == separator)
        out.emplace_back();
    return out;
}

// A tab-separated file with a header line; every line must have the header's column count.
std::vector<Record> readTable(const fs::path& file) {
    // Each row becomes a map from column name to cell, so the order of columns in the file does
    // not matter. A column that build asks for and the header lacks makes `at` throw.
    std::istringstream in(korvala::platform::files::readFile(file));
    std::string line;
    if (!std::getline(in, line))
        throw Failure(file.string() + ": no header line");
    const auto header = split(line, '\t');
    std::vector<Record> rows;
    for (int number = 2; std::getline(in, line); ++number) {
        if (line.empty())
            continue;
        const auto cells = split(line, '\t');
        if (cells.size() != header.size()) {
            throw Failure(file.string() + ":" + std::to_string(number) + ": expected " +
                          std::to_string(header.size()) + " columns, found " +
                          std::to_string(cells.size()));
        }
        Record row;
        for (std::size_t i = 0; i < header.size(); ++i)
            row[header[i]] = cells[i];
        rows.push_back(std::move(row));
    }
    return rows;
}

// `where` is the source file's name, used only for the message. Variant numbers go through here as
// well, so they too must be positive.
std::int64_t parseID(const std::string& text, const std::string& where) {
    auto id = korvala::data::parseDecimalID(text);
    if (!id || *id <= 0)
        throw Failure(where + ": not a sign id: '" + text + "'");
    return *id;
}

// A table cell cannot tell "absent" from "empty", so an empty one is stored as null. SampleMedia's
// readPlan relies on this when it looks for a location.
Value optionalText(const std::string& text) {
    if (text.empty())
        return Value();
    return Value(text);
}

// Tests the original text, so a missing minor or maori gloss stays null in its normalised column
// too.
Value normalisedOrNull(const std::string& text) {
    if (text.empty())
        return Value();
    return Value(DictionaryStore::normalise(text));
}

// Lower-case ASCII letters and digits of the normalised gloss, other runs as one "-".
std::string slug(const std::string& gloss) {
    // A normalised "good  morning!" becomes "good-morning": the two spaces give one dash, and the
    // dash for the final mark is removed below. A dash is never put at the start. Bytes outside
    // ASCII count as separators.
    std::string out;
    for (char c : DictionaryStore::normalise(gloss)) {
        const bool keep = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
        if (keep)
            out += c;
        else if (!out.empty() && out.back() != '-')
            out += '-';
    }
    while (!out.empty() && out.back() == '-')
        out.pop_back();
    // A gloss without any usable character still needs a file name, hence the fixed word.
    return out.empty() ? "sign" : out;
}

// The address of a clip among the shipped resources: a reference relative to the resource
// folder, which the dictionary store resolves wherever Korvala is installed (the build tree or
// an install prefix), so the file stays valid when either moves. Names are plain already.
std::string clipURL(const std::string& name) {
    return "clips/" + name;
}

// Empty paths and version 0 stand for "not given", which parseOptions checks at the end.
struct Options {
    fs::path schema, signs, examples, topics, out;
    std::int64_t version = 0;
};

// Options may come in any order, and a repeated one takes its last value. Whatever follows a flag
// is taken as its value, even if it looks like another flag.
Options parseOptions(int argc, char** argv) {
    Options o;
    for (int i = 1; i < argc; ++i) {
        const std::string flag = argv[i];
        if (i + 1 >= argc)
            throw Failure("missing value after " + flag);
        const std::string value = argv[++i];
        if (flag == "--schema")
            o.schema = value;
        else if (flag == "--signs")
            o.signs = value;
        else if (flag == "--examples")
            o.examples = value;
        else if (flag == "--topics")
            o.topics = value;
        else if (flag == "--out")
            o.out = value;
        else if (flag == "--version") {
            auto v = korvala::data::parseDecimalID(value);
            // All eight characters are required, so a shortened date such as "240131" is refused.
            if (!v || value.size() != 8)
                throw Failure("--version wants a yyyymmdd date, not '" + value + "'");
            o.version = *v;
        } else
            throw Failure("unknown option " + flag);
    }
    if (o.schema.empty() || o.signs.empty() || o.examples.empty() || o.topics.empty() ||
        o.out.empty() || o.version == 0) {
        throw Failure(
            "usage: korvala-build-sample-dictionary --schema F --signs F --examples F --topics F "
            "--version YYYYMMDD --out FILE");
    }
    return o;
}

// Fills the database in the order topics, signs, examples, since each step is checked against the
// names or ids gathered by the one before. Any failure leaves by exception, so `file` may be half
// filled at that point and must not be the final path.
void build(const Options& o, const fs::path& file) {
    auto db = Database::open(file, OpenMode::readWriteCreate);
    db->executeScript(korvala::platform::files::readFile(o.schema));

    std::set<std::string> topicNames;
    {
        std::istringstream in(korvala::platform::files::readFile(o.topics));
        std::string line;
        while (std::getline(in, line)) {
            line = korvala::platform::text::trimWhitespaceAndNewlines(line);
            // Blank lines and lines starting with "#" are skipped. The set drops repeated names
            // and makes the topics go in sorted, not in file order.
            if (!line.empty() && line[0] != '#')
                topicNames.insert(line);
        }
    }

    db->write([&](Database& d) {
        for (const auto& name : topicNames)
            d.execute("INSERT INTO topics (name) VALUES (?)", {name});

        std::set<std::int64_t> ids;
        for (const auto& row : readTable(o.signs)) {
            const auto id = parseID(row.at("id"), o.signs.string());
            // Checked here so that the message can name the file and the id. The set is also what
            // the examples are checked against later.
            if (!ids.insert(id).second)
                throw Failure(o.signs.string() + ": sign id " + std::to_string(id) + " twice");
            const auto& gloss = row.at("gloss");
            const auto& location = row.at("location");
            // For a location such as "12 - chest" the location column gets "chest", the part after
            // the first " - ", and location_identifier gets the whole text. Without a dash the
            // location is null.
            const auto dash = location.find(" - ");
            const std::string flags = row.at("flags");
            // The flags cell is a string of letters in any order. "DP", for example, stores 1 in
            // is_directional and inflection_plural and 0 in the other six flag columns.
            auto has = [&](char c) { return flags.find(c) != std::string::npos ? 1 : 0; };
            Value variant = row.at("variant_number").empty()
                                ? Value()
                                : Value(parseID(row.at("variant_number"), o.signs.string()));
            // The values are bound by position, so this list and the column list must change
            // together. The id in the picture name keeps names apart when two glosses give the
            // same slug.
            d.execute(
                "INSERT INTO words (id, gloss, minor, maori, picture, video, handshape, location, "
                "location_identifier, variant_number, age_groups, contains_numbers, "
                "is_directional, "
                "is_fingerspelling, is_locatable, one_or_two_handed, inflection_manner_and_degree, "
                "inflection_plural, inflection_temporal, hint, related_to, usage, usage_notes, "
                "word_classes, "
                "gloss_normalized, minor_normalized, maori_normalized) VALUES "
                "(?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
                Arguments(std::vector<Value>{
                    id,
                    gloss,
                    optionalText(row.at("minor")),
                    optionalText(row.at("maori")),
                    slug(gloss) + "-" + std::to_string(id) + ".png",
                    clipURL("sign-" + std::to_string(id) + ".mp4"),
                    optionalText(row.at("handshape")),
                    dash == std::string::npos ? Value() : Value(location.substr(dash + 3)),
                    optionalText(location),
                    variant,
                    optionalText(row.at("age_groups")),
                    has('N'),
                    has('D'),
                    has('F'),
                    has('L'),
                    has('O'),
                    has('M'),
                    has('P'),
                    has('T'),
                    optionalText(row.at("hint")),
                    optionalText(row.at("related_to")),
                    optionalText(row.at("usage")),
                    optionalText(row.at("usage_notes")),
                    optionalText(row.at("word_classes")),
                    normalisedOrNull(gloss),
                    normalisedOrNull(row.at("minor")),
                    normalisedOrNull(row.at("maori"))}));
            // Repeats the reference stored in words.video, so both rows have to be built from the
            // same name.
            d.execute(
                "INSERT INTO videos (word_id, video_type, filename, url, display_order) VALUES (?, "
                "'main', ?, ?, 1)",
                {id, "sign-" + std::to_string(id) + ".mp4",
                 clipURL("sign-" + std::to_string(id) + ".mp4")});
            // Topics are separated by semicolons, and blanks around them or between two of them
            // are ignored. A topic missing from the topics file stops the build, which catches
            // misspellings.
            for (const auto& topic : split(row.at("topics"), ';')) {
                const auto name = korvala::platform::text::trimWhitespaceAndNewlines(topic);
                if (name.empty())
                    continue;
                if (!topicNames.contains(name))
                    throw Failure(o.signs.string() + ": unknown topic '" + name + "'");
                d.execute("INSERT INTO word_topics (word_id, topic_name) VALUES (?, ?)",
                          {id, name});
            }
        }

        std::map<std::int64_t, std::int64_t> examplesPerSign;
        // Read after all signs are in, so a sentence may refer to a sign that stands anywhere in
        // the signs file.
        for (const auto& row : readTable(o.examples)) {
            const auto id = parseID(row.at("sign_id"), o.examples.string());
            if (!ids.contains(id))
                throw Failure(o.examples.string() + ": example of unknown sign " +
                              std::to_string(id));
            // Only references to signs are checked; the other tokens of a sentence pass as they
            // are.
            for (const auto& token : korvala::data::parseExample(row.at("sentence"))) {
                if (const auto* ref = token.asReference(); ref && !ids.contains(ref->signID)) {
                    throw Failure(o.examples.string() + ": sentence refers to unknown sign " +
                                  std::to_string(ref->signID));
                }
            }
            // A new map entry starts at 0, so a sign's first example is number 1. Numbers follow
            // the file's order, and a sign's lines need not be adjacent. The second example of
            // sign 12 gets "example-12-2.mp4" and the type "finalexample2".
            const auto n = ++examplesPerSign[id];
            const auto name = "example-" + std::to_string(id) + "-" + std::to_string(n) + ".mp4";
            const auto url = clipURL(name);
            d.execute(
                "INSERT INTO examples (word_id, display_order, sentence, translation, video) "
                "VALUES (?, ?, ?, ?, ?)",
                {id, n, row.at("sentence"), optionalText(row.at("translation")), url});
            d.execute(
                "INSERT INTO videos (word_id, video_type, filename, url, display_order) VALUES (?, "
                "?, ?, ?, ?)",
                {id, "finalexample" + std::to_string(n), name, url, n});
        }
        d.execute("PRAGMA user_version = " + std::to_string(o.version));
    });
}

}  // namespace

int main(int argc, char** argv) {
    try {
        const auto options = parseOptions(argc, argv);
        fs::create_directories(options.out.parent_path());
        // build only sees the temporary path. When it throws, the exception passes through here to
        // the handler below.
        korvala::platform::files::replaceAtomically(
            options.out, [&](const fs::path& temp) { build(options, temp); });
        return 0;
    } catch (const std::exception& error) {
        // Wrong options, bad rows, missing columns and database errors that derive from
        // std::exception all end here with the same exit code.
        std::cerr << "korvala-build-sample-dictionary: " << error.what() << "\n";
        return 1;
    }
}
