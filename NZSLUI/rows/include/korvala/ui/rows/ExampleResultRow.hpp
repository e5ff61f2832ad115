#pragma once
// Example sentences in search results: the sentences found for a term with the glosses of
// their signs, and the row of one sentence (its translation, the sentence in capitals, and the
// sign it belongs to), read as one element.
#include <QLabel>
#include <QWidget>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "korvala/data/SignExample.hpp"

namespace korvala::ui {

struct SentenceResults {
    std::vector<data::SignExample> examples;
    std::map<std::int64_t, std::string> glosses;
    friend bool operator==(const SentenceResults&, const SentenceResults&) = default;
};

class ExampleResultRow : public QWidget {
    Q_OBJECT
  public:
    ExampleResultRow(data::SignExample example, std::optional<std::string> gloss,
                     QWidget* parent = nullptr);

    /// Null when the example has no translation.
    QLabel* translationLabel() const noexcept { return translation_; }
    QLabel* sentenceLabel() const noexcept { return sentence_; }
    /// Null without a gloss.
    QLabel* glossLabel() const noexcept { return gloss_; }

  private:
    QLabel* translation_ = nullptr;
    QLabel* sentence_ = nullptr;
    QLabel* gloss_ = nullptr;
};

}  // namespace korvala::ui
