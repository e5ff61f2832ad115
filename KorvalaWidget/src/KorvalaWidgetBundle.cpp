#include "korvala/widget/KorvalaWidgetBundle.hpp"

#include "korvala/widget/WidgetKinds.hpp"

namespace korvala::widget {

const std::vector<KorvalaWidgetBundle::Member>& KorvalaWidgetBundle::body() {
    static const std::vector<Member> members{
        {Member::Type::widget,
         "SignOfTheDayWidget",
         kSignOfTheDayKind,
         "Sign of the Day",
         "A different New Zealand Sign Language sign each day.",
         {"systemSmall", "systemMedium"}},
        {Member::Type::widget,
         "SignQuizWidget",
         kSignQuizKind,
         "Name the Sign",
         "The day's sign with the word hidden. Tap to show the answer.",
         {"systemSmall"}},
        {Member::Type::control,
         "SignOfTheDayControl",
         kSignOfTheDayControlKind,
         "Sign of the Day",
         "Opens today's New Zealand Sign Language sign.",
         {}},
    };
    return members;
}

}  // namespace korvala::widget
