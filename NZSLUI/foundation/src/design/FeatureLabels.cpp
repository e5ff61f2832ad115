/*
 * Turns the feature flags set on a sign into localised labels, in the fixed order of the table
 * rather than an order held by the sign; with no flag set the list is empty.
 */
#include "korvala/ui/design/FeatureLabels.hpp"

#include "korvala/ui/ModuleBundle.hpp"

namespace korvala::ui {

QStringList featureLabels(const data::Sign& sign) {
    const std::pair<bool, const char*> flags[] = {
        {sign.allowsOneOrTwoHands, "One or two hands"},
        {sign.isDirectional, "Directional"},
        {sign.isLocatable, "Locatable"},
        {sign.isFingerspelling, "Fingerspelling"},
        {sign.containsNumbers, "Contains numbers"},
    };
    QStringList labels;
    for (const auto& [isSet, label] : flags) {
        if (isSet)
            labels << localised(label);
    }
    return labels;
}

}  // namespace korvala::ui
