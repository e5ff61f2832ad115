#include "korvala/ui/commands/AboutCredits.hpp"

#include "korvala/data/Attribution.hpp"
#include "korvala/ui/ModuleBundle.hpp"

namespace korvala::ui {

QString creatorName() {
    const QString creator = QString::fromStdString(data::Attribution::creator());
    const auto comma = creator.indexOf(QLatin1Char(','));
    return comma < 0 ? creator : creator.left(comma);
}

QString aboutDisclaimer() {
    // The key is formed with the creator's name in it, as the string table holds it.
    const QString key = QString::fromUtf8(
                            "Korvala is an independent app for people learning New Zealand Sign "
                            "Language \u2014 for looking up signs, practising, and having some fun "
                            "with it. It is not affiliated with or endorsed by the ") +
                        creatorName() + QLatin1Char('.');
    return localised(key);
}

QString aboutCredits() {
    return aboutDisclaimer() + QStringLiteral("\n\n") +
           QString::fromStdString(data::Attribution::fullCredit());
}

}  // namespace korvala::ui
