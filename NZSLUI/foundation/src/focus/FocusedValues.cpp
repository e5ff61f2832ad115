/*
 * Holds the values that the focused part of the interface publishes, and signals when one of them
 * changes. The optional values are stored by their setters directly. The three pointer setters
 * share publishObject, which also watches the object's lifetime; the objects are not owned here.
 */
#include "korvala/ui/focus/FocusedValues.hpp"

#include <utility>

#include "korvala/ui/navigation/Router.hpp"
#include "korvala/ui/playback/PlaybackTransport.hpp"

namespace korvala::ui {

namespace {

// Points `slot` at `value` and, while it is set, clears it (with the signal) when the object
// goes away, so that no reader is left holding a dangling pointer.
template <typename T>
void publishObject(FocusedValues* self, T*& slot, QMetaObject::Connection& gone, T* value,
                   void (FocusedValues::*changed)()) {
    if (value == slot)
        return;
    // The former object is let go first: its later destruction must not clear a slot that by then
    // points at another object.
    QObject::disconnect(gone);
    slot = value;
    if (value != nullptr) {
        // The lambda keeps a reference to the slot, which is a member of self. With self as the
        // context object, the connection ends before that reference could dangle.
        gone = QObject::connect(value, &QObject::destroyed, self, [self, &slot, changed] {
            slot = nullptr;
            emit(self->*changed)();
        });
    }
    emit(self->*changed)();
}

}  // namespace

FocusedValues::FocusedValues(QObject* parent) : QObject(parent) {}

void FocusedValues::setFocusedSign(std::optional<FocusedSign> value) {
    if (value == focusedSign_)
        return;
    focusedSign_ = std::move(value);
    emit focusedSignChanged();
}

void FocusedValues::setRetakeChallenge(std::optional<RetakeChallenge> value) {
    // Two set values are not compared: setting one over another signals even if they are alike,
    // and only empty over empty is silent.
    if (!value && !retakeChallenge_)
        return;
    retakeChallenge_ = std::move(value);
    emit retakeChallengeChanged();
}

void FocusedValues::setStudyTransport(PlaybackTransport* value) {
    publishObject(this, studyTransport_, studyTransportGone_, value,
                  &FocusedValues::studyTransportChanged);
}

void FocusedValues::setBrowsingRouter(Router* value) {
    publishObject(this, browsingRouter_, browsingRouterGone_, value,
                  &FocusedValues::browsingRouterChanged);
}

void FocusedValues::setPageRouter(Router* value) {
    publishObject(this, pageRouter_, pageRouterGone_, value, &FocusedValues::pageRouterChanged);
}

}  // namespace korvala::ui
