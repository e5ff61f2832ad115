#pragma once
// The setter rule of the interface's models: a field is set and `changed()` is emitted only
// when the value really differs, so views repaint and observers re-read on real changes alone.
#include <optional>
#include <utility>

namespace korvala::ui {

/// A base for a `QObject` model (`Model`) with a `changed()` signal: `assign` sets one of its
/// fields and signals a real change.
template <typename Model>
class ChangeSignalling {
  protected:
    template <typename T>
    void assign(T& field, T value) {
        if (field == value)
            return;
        field = std::move(value);
        emit static_cast<Model*>(this)->changed();
    }
    /// Clears an optional field, with no comparison of values (GCC's -O1 flow analysis takes
    /// the empty side of such a comparison for one read uninitialised).
    template <typename T>
    void assign(std::optional<T>& field, std::nullopt_t) {
        if (!field)
            return;
        field.reset();
        emit static_cast<Model*>(this)->changed();
    }
};

}  // namespace korvala::ui
