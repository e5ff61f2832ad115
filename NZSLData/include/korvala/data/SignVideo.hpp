#pragma once
// One video of a sign, read from a row of the `videos` table.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "korvala/data/Hashing.hpp"
#include "korvala/platform/Sqlite.hpp"

namespace korvala::data {

struct SignVideo {
    /// The kind of a video: main, the video of example n, validation, or any other type text.
    class Kind {
      public:
        enum class Case { main, example, validation, other };

        static Kind main() { return Kind(Case::main, 0, {}); }
        static Kind example(std::int64_t index) { return Kind(Case::example, index, {}); }
        static Kind validation() { return Kind(Case::validation, 0, {}); }
        static Kind other(std::string text) { return Kind(Case::other, 0, std::move(text)); }
        /// Reads a `video_type` text: "main", "validation", "finalexample<n>", else `other`.
        static Kind fromVideoType(std::string_view videoType);

        Case which() const noexcept { return case_; }
        /// The example's number (only for `example`; 0 otherwise).
        std::int64_t index() const noexcept { return index_; }
        /// The type text as read (only for `other`; empty otherwise).
        const std::string& otherText() const noexcept { return text_; }

        friend bool operator==(const Kind&, const Kind&) = default;

      private:
        Kind(Case c, std::int64_t index, std::string text)
            : case_(c), index_(index), text_(std::move(text)) {}
        Case case_;
        std::int64_t index_;
        std::string text_;
    };

    std::int64_t signID = 0;
    Kind kind = Kind::other({});
    std::optional<std::string> filename;
    std::string url = "about:blank";  ///< absolute URL text, never absent
    std::int64_t displayOrder = 0;

    /// Reads word_id, video_type, filename, url and display_order; never throws on any value.
    static SignVideo fromRow(const platform::sql::Row& row);

    /// A video's identity is its URL.
    const std::string& id() const noexcept { return url; }

    friend bool operator==(const SignVideo&, const SignVideo&) = default;
};

}  // namespace korvala::data

template <>
struct std::hash<korvala::data::SignVideo::Kind> {
    std::size_t operator()(const korvala::data::SignVideo::Kind& k) const {
        return korvala::data::detail::hashAll(static_cast<int>(k.which()), k.index(),
                                              k.otherText());
    }
};

template <>
struct std::hash<korvala::data::SignVideo> {
    std::size_t operator()(const korvala::data::SignVideo& v) const {
        return korvala::data::detail::hashAll(v.signID, v.kind, v.filename, v.url, v.displayOrder);
    }
};
