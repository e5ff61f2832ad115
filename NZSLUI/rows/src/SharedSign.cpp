#include "korvala/ui/rows/SharedSign.hpp"

#include <QChar>
#include <QString>

#include "korvala/data/Attribution.hpp"
#include "korvala/ui/routes/AppRoute.hpp"

namespace korvala::ui {

namespace {

// The public online dictionary's host; its sign pages sit under "/signs/".
constexpr const char* kDictionaryHost = "www.nzsl.nz";

}  // namespace

std::string SharedSign::publicURL(std::int64_t signID) {
    return AppRoute::webURL(signID);
}

std::string SharedSign::dictionaryURL(std::int64_t signID) {
    return std::string("https://") + kDictionaryHost + "/signs/" + std::to_string(signID);
}

std::string SharedSign::plainText() const {
    std::string text = gloss;
    if (maoriGloss) {
        text += '\n';
        text += *maoriGloss;
    }
    text += '\n';
    text += publicURL();
    text += '\n';
    text += data::Attribution::shortCredit();
    return text;
}

std::string SharedSign::shareFileName() const {
    // A gloss may hold "/" ("yes/no") or other characters a file name cannot carry; keep only
    // what every file system and file dialog takes as it is.
    std::u32string kept32;
    for (const char32_t c : QString::fromStdString(gloss).toStdU32String()) {
        if (QChar::isLetterOrNumber(c) || QChar::isMark(c) || c == U' ' || c == U'-')
            kept32 += c;
    }
    QString kept = QString::fromStdU32String(kept32);
    kept = kept.trimmed();
    if (kept.isEmpty())
        kept = QStringLiteral("sign-%1").arg(signID);
    return (kept + QStringLiteral(".png")).toStdString();
}

const std::vector<ShareForm>& SharedSign::shareForms() {
    static const std::vector<ShareForm> forms{ShareForm::url, ShareForm::png, ShareForm::text};
    return forms;
}

const std::vector<ShareForm>& DraggedSign::dragForms() {
    static const std::vector<ShareForm> forms{ShareForm::png, ShareForm::url, ShareForm::text};
    return forms;
}

}  // namespace korvala::ui
