#pragma once
// What a screen says when something failed. A transport or database failure becomes one plain
// sentence that says what happened and what the learner can do; the technical text behind it
// (the server's address, the library's own message) is kept apart, for a "Details" disclosure
// and the log. Errors whose message is already written for the learner keep it as it stands.
#include <QString>
#include <exception>

namespace korvala::ui {

struct ErrorText {
    /// The sentence to show.
    QString sentence;
    /// The technical detail; empty when the sentence is all there is.
    QString details;

    friend bool operator==(const ErrorText&, const ErrorText&) = default;
};

/// The sentence and detail for `error`.
ErrorText errorText(const std::exception& error);

/// Writes the detail of `text` to the log under `context` ("dictionary update"), when it has
/// one.
void logErrorDetails(const char* context, const ErrorText& text);

}  // namespace korvala::ui
