#pragma once
// The dictionary the screens read: the open store, or none while no dictionary could be opened.
// The updater sets it when a new release has been installed, and every screen that follows it
// (through `DictionaryTask`) loads again from the new store. Main thread only.
#include <QObject>
#include <memory>

#include "korvala/data/DictionaryStore.hpp"

namespace korvala::ui {

class DictionaryHandle : public QObject {
    Q_OBJECT
  public:
    explicit DictionaryHandle(std::shared_ptr<data::DictionaryStore> store = {},
                              QObject* parent = nullptr)
        : QObject(parent), store_(std::move(store)) {}

    const std::shared_ptr<data::DictionaryStore>& current() const noexcept { return store_; }

    /// Replaces the store; `changed` follows only when it is a different store.
    void set(std::shared_ptr<data::DictionaryStore> store) {
        if (store == store_)
            return;
        store_ = std::move(store);
        emit changed();
    }

  signals:
    void changed();

  private:
    std::shared_ptr<data::DictionaryStore> store_;
};

}  // namespace korvala::ui
