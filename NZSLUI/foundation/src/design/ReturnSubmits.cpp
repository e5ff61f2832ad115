#include "korvala/ui/design/ReturnSubmits.hpp"

#include <QPlainTextEdit>
#include <QTextCursor>

namespace korvala::ui {

namespace {
bool isLineBreak(QChar c) {
    const char16_t u = c.unicode();
    return (u >= 0x000A && u <= 0x000D) || u == 0x0085 || u == 0x2028 || u == 0x2029;
}
}  // namespace

std::optional<QString> joiningLineBreaks(const QString& text) {
    if (std::none_of(text.begin(), text.end(), isLineBreak))
        return std::nullopt;
    QStringList pieces;
    QString piece;
    for (const QChar c : text) {
        if (isLineBreak(c)) {
            if (!piece.isEmpty())
                pieces << piece;
            piece.clear();
        } else {
            piece += c;
        }
    }
    if (!piece.isEmpty())
        pieces << piece;
    return pieces.join(QLatin1Char(' '));
}

void returnSubmits(QPlainTextEdit* field, std::function<void()> action) {
    if (!field)
        return;
    QObject::connect(field, &QPlainTextEdit::textChanged, field,
                     [field, action = std::move(action)] {
                         // A plain text field keeps U+2029 for the breaks it holds.
                         const auto joined = joiningLineBreaks(field->toPlainText());
                         if (!joined)
                             return;
                         field->setPlainText(*joined);  // a change without breaks: nothing repeats
                         field->moveCursor(QTextCursor::End);
                         if (action)
                             action();
                     });
}

}  // namespace korvala::ui
