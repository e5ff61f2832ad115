/*
 * Lists what the bundle offers: two widgets, described by a template from the constants of their
 * classes, and one control written out by hand, which has no size families.
 */
#include "korvala/widget/KorvalaWidgetBundle.hpp"

#include "korvala/widget/SignOfTheDayControl.hpp"
#include "korvala/widget/SignOfTheDayWidget.hpp"
#include "korvala/widget/SignQuizWidget.hpp"
#include "korvala/widget/WidgetKinds.hpp"

namespace korvala::widget {

namespace {

template <typename Widget>
KorvalaWidgetBundle::Member widgetMember(std::string_view name) {
    std::vector<std::string_view> families;
    for (const WidgetFamily family : Widget::supportedFamilies)
        families.push_back(familyName(family));
    return {KorvalaWidgetBundle::Member::Type::widget,
            name,
            Widget::kind,
            Widget::displayName,
            Widget::description,
            std::move(families)};
}

}  // namespace

const std::vector<KorvalaWidgetBundle::Member>& KorvalaWidgetBundle::body() {
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid. A new widget needs its own line here and the static constants that widgetMember
    // reads.
    static const std::vector<Member> members{
        widgetMember<SignOfTheDayWidget>("SignOfTheDayWidget"),
        widgetMember<SignQuizWidget>("SignQuizWidget"),
        {Member::Type::control,
         "SignOfTheDayControl",
         SignOfTheDayControl::kind,
         SignOfTheDayControl::displayName,
         SignOfTheDayControl::description,
         {}},
    };
    return members;
}

}  // namespace korvala::widget
