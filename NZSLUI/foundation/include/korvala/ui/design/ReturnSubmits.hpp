#pragma once
// A line break typed or pasted into a multi-line text field becomes a submission: the lines are
// joined with single spaces and the action runs once.
#include <QString>
#include <functional>
#include <optional>

class QPlainTextEdit;

namespace korvala::ui {

/// The text with its line breaks (U+000A to U+000D, U+0085, U+2028, U+2029) turned into
/// submissions: split at every break, empty pieces dropped, the rest joined with one space.
/// Nothing when the text holds no line break.
std::optional<QString> joiningLineBreaks(const QString& text);

/// Watches the field's text for changes (not its first appearance); a change that brings a
/// line break sets the joined text and runs `action` once.
void returnSubmits(QPlainTextEdit* field, std::function<void()> action);

}  // namespace korvala::ui
