/*
 * Checks that a sign's production flags become labels in one fixed order, whatever order the flags
 * were set in.
 */
#include "korvala/ui/design/FeatureLabels.hpp"

#include <gtest/gtest.h>

#include <functional>

using korvala::data::Sign;
using korvala::ui::featureLabels;

TEST(FeatureLabels, OneLabelPerSetFlagInTheFixedOrder) {
    using Flags = std::function<void(Sign&)>;
    // Each case pairs a function that sets flags on a blank sign with the exact list expected, so
    // a missing, extra or misplaced label fails.
    const std::pair<Flags, QStringList> cases[] = {
        {[](Sign&) {}, {}},
        {[](Sign& s) { s.isDirectional = s.containsNumbers = true; },
         {"Directional", "Contains numbers"}},
        {[](Sign& s) { s.containsNumbers = s.isFingerspelling = true; },
         {"Fingerspelling", "Contains numbers"}},
        {[](Sign& s) { s.isLocatable = true; }, {"Locatable"}},
        {[](Sign& s) {
             s.allowsOneOrTwoHands = s.isDirectional = s.isLocatable = s.isFingerspelling =
                 s.containsNumbers = true;
         },
         {"One or two hands", "Directional", "Locatable", "Fingerspelling", "Contains numbers"}},
        // Inflections are not production features.
        {[](Sign& s) {
             s.inflectsForPlural = s.inflectsForTemporalAspect = s.inflectsForMannerAndDegree =
                 true;
         },
         {}},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        // A new sign for each case keeps flags from carrying over; the first case also relies on
        // every flag starting off.
        Sign sign;
        cases[i].first(sign);
        EXPECT_EQ(featureLabels(sign), cases[i].second) << "case " << i;
    }
}
