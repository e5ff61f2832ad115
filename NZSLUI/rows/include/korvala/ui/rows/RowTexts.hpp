#pragma once
// The texts of the sign and example rows, made once so that a row widget, a painted row and its
// accessible name say the same. QtCore only.
#include <QString>
#include <optional>
#include <string>

#include "korvala/data/SignExample.hpp"
#include "korvala/data/SignSummary.hpp"

namespace korvala::ui {

/// A sign row read aloud: the gloss, and the minor gloss after it when there is one. The Māori
/// gloss is not part of the row.
QString signRowSpokenText(const data::SignSummary& sign);

/// The lines of an example row: the translation (when it has one), the sentence in capitals,
/// and "in <gloss>" (when the gloss is known). Values are shown as they are.
struct ExampleRowTexts {
    std::optional<QString> translation;
    QString sentence;
    std::optional<QString> gloss;

    static ExampleRowTexts of(const data::SignExample& example,
                              const std::optional<std::string>& gloss);
    /// The lines read together, as one element.
    QString spoken() const;
};

}  // namespace korvala::ui
