#pragma once
// One piece of a glossed example sentence: plain text, or a sign written as its gloss.
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "korvala/data/Hashing.hpp"

namespace korvala::data {

class ExampleToken {
  public:
    struct Text {
        std::string text;
        friend bool operator==(const Text&, const Text&) = default;
    };
    struct Reference {
        std::string gloss;
        std::int64_t signID = 0;
        friend bool operator==(const Reference&, const Reference&) = default;
    };

    static ExampleToken text(std::string text) { return ExampleToken(Text{std::move(text)}); }
    static ExampleToken reference(std::string gloss, std::int64_t signID) {
        return ExampleToken(Reference{std::move(gloss), signID});
    }

    bool isReference() const noexcept { return std::holds_alternative<Reference>(value_); }
    /// The reference, or null for a text token.
    const Reference* asReference() const noexcept { return std::get_if<Reference>(&value_); }
    /// The text, or null for a reference.
    const Text* asText() const noexcept { return std::get_if<Text>(&value_); }
    const std::variant<Text, Reference>& value() const noexcept { return value_; }

    /// The token's text for `text`, its gloss for `reference`.
    const std::string& displayText() const noexcept {
        if (const auto* r = asReference())
            return r->gloss;
        return std::get<Text>(value_).text;
    }

    friend bool operator==(const ExampleToken&, const ExampleToken&) = default;

  private:
    explicit ExampleToken(std::variant<Text, Reference> value) : value_(std::move(value)) {}
    std::variant<Text, Reference> value_;
};

/// Splits a glossed sentence ("I[12] like[40] tea") into tokens in sentence order. Never fails.
std::vector<ExampleToken> parseExample(std::string_view glossedSentence);

}  // namespace korvala::data

template <>
struct std::hash<korvala::data::ExampleToken> {
    std::size_t operator()(const korvala::data::ExampleToken& t) const {
        using korvala::data::detail::hashAll;
        if (const auto* r = t.asReference())
            return hashAll(1, r->gloss, r->signID);
        return hashAll(0, t.displayText());
    }
};
