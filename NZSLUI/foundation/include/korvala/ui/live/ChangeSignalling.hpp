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
        signalChange();
    }
    /// Clears an optional field, with no comparison of values (GCC's -O1 flow analysis takes
    /// the empty side of such a comparison for one read uninitialised).
    template <typename T>
    void assign(std::optional<T>& field, std::nullopt_t) {
        if (!field)
            return;
        field.reset();
        signalChange();
    }

    /// Holds `changed()` back while it lives and emits it once at its end if a field changed:
    /// a change of several fields that belong together (the next sentence and its empty answer)
    /// is never seen half made.
    class Batch {
      public:
        explicit Batch(ChangeSignalling& model) : model_(model) { ++model_.held_; }
        Batch(const Batch&) = delete;
        Batch& operator=(const Batch&) = delete;
        ~Batch() {
            if (--model_.held_ == 0 && std::exchange(model_.pending_, false))
                emit static_cast<Model&>(model_).changed();
        }

      private:
        ChangeSignalling& model_;
    };

  private:
    void signalChange() {
        if (held_ > 0) {
            pending_ = true;
            return;
        }
        emit static_cast<Model*>(this)->changed();
    }

    int held_ = 0;
    bool pending_ = false;
};

}  // namespace korvala::ui
