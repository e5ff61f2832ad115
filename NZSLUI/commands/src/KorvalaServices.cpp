/*
 * Reduces a piece of text to a short search term and opens it as a search route in the main
 * window. A lookup stores its term, and delivery waits until a router is set too, so either may
 * come first. Only one term is held: a later lookup replaces one still waiting.
 */
#include "korvala/ui/commands/KorvalaServices.hpp"

#include <QChar>
#include <QTextBoundaryFinder>

#include "korvala/ui/ModuleBundle.hpp"
#include "korvala/ui/navigation/Router.hpp"
#include "korvala/ui/routes/AppRoute.hpp"

namespace korvala::ui {

namespace {

constexpr int kMaxCharacters = 60;

bool isNewline(char32_t c) {
    return c == U'\n' || c == U'\v' || c == U'\f' || c == U'\r' || c == 0x85 || c == 0x2028 ||
           c == 0x2029;
}

bool isTrimmed(char32_t c) {
    return QChar::isSpace(c) || isNewline(c) || QChar::isPunct(c);
}

}  // namespace

QString KorvalaServices::noTextMessage() {
    return localised("Select a word to look up in Korvala.");
}

std::optional<QString> KorvalaServices::searchTerm(const std::optional<QString>& text) {
    if (!text)
        return std::nullopt;
    // The first non-empty line; a carriage return and line feed end one line together.
    const std::u32string codes = text->toStdU32String();
    std::u32string piece;
    for (std::size_t i = 0; i < codes.size(); ++i) {
        if (isNewline(codes[i])) {
            // Blank lines before the text are skipped, but a line of spaces counts as the first
            // line: "  \nhello" trims to nothing and gives no term.
            if (!piece.empty())
                break;
            continue;
        }
        piece += codes[i];
    }
    std::size_t begin = 0;
    std::size_t end = piece.size();
    while (begin < end && isTrimmed(piece[begin]))
        ++begin;
    while (end > begin && isTrimmed(piece[end - 1]))
        --end;
    if (begin == end)
        return std::nullopt;
    const QString trimmed = QString::fromStdU32String(piece.substr(begin, end - begin));
    // Cut after the trim, by user-perceived characters, so no letter loses its marks and no
    // emoji is split.
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, trimmed);
    int count = 0;
    // Counts UTF-16 units, as left() expects, so it can exceed 60 when a character takes several
    // units.
    qsizetype position = 0;
    while (count < kMaxCharacters) {
        const qsizetype next = graphemes.toNextBoundary();
        if (next < 0)
            break;
        position = next;
        ++count;
    }
    return trimmed.left(position);
}

void KorvalaServices::setRouter(Router* router) {
    router_ = router;
    deliver();
}

std::optional<QString> KorvalaServices::lookUp(const std::optional<QString>& text) {
    auto term = searchTerm(text);
    // Text without a term leaves an earlier waiting term in place.
    if (!term)
        return noTextMessage();
    pending_ = std::move(term);
    deliver();
    return std::nullopt;
}

void KorvalaServices::deliver() {
    if (!pending_ || !router_)
        return;
    // Copied and cleared before the calls below, so a nested deliver() finds nothing to send
    // twice.
    const QString term = *pending_;
    pending_.reset();
    auto& mac = router_->mac();
    mac.reveal(AppRoute::search(term.toStdString()));
    mac.setShowsBestMatch(true);
    // A window is opened only when none could be raised.
    if (raiseMainWindow && raiseMainWindow())
        return;
    if (openMainWindow)
        openMainWindow();
}

}  // namespace korvala::ui
