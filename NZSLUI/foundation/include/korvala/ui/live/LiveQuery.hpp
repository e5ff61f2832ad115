#pragma once
// A read of the user-data store that stays current: it reads once when made and again on the
// main thread after every committed change of a record type it watches, whichever thread made
// the change. `changed` is emitted only when the new result differs from the one before.
// Changes that arrive together are read once. A read that fails keeps the result it had.
#include <QObject>
#include <functional>
#include <memory>

#include "korvala/ui/threads/Executor.hpp"
#include "korvala/userdata/UserDataStore.hpp"

namespace korvala::ui {

class LiveQueryBase : public QObject {
    Q_OBJECT
  public:
    ~LiveQueryBase() override;
    /// How many reads ran (the first included).
    int reads() const noexcept { return reads_; }

  signals:
    void changed();

  protected:
    /// `store` may be null (no container: nothing is ever read) and must outlive the query.
    /// Every record type is watched when `watched` is empty.
    LiveQueryBase(userdata::UserDataStore* store, userdata::RecordTypes watched,
                  Executor& mainThread, QObject* parent);
    /// Starts watching and runs the first read; called by the derived constructor.
    void begin();
    /// Reads afresh; true when the result changed.
    virtual bool reread(userdata::UserDataStore& store) = 0;
    int reads_ = 0;

  private:
    struct Relay;
    void refresh();

    userdata::UserDataStore* store_;
    userdata::RecordTypes watched_;
    Executor& mainThread_;
    std::shared_ptr<Relay> relay_;
    userdata::UserDataStore::ObserverID observer_ = 0;
};

template <typename T>
class LiveQuery final : public LiveQueryBase {
  public:
    using Read = std::function<T(userdata::UserDataStore&)>;

    LiveQuery(userdata::UserDataStore* store, userdata::RecordTypes watched, Read read,
              Executor& mainThread, QObject* parent = nullptr)
        : LiveQueryBase(store, std::move(watched), mainThread, parent), read_(std::move(read)) {
        begin();
    }

    /// The latest result; the empty value while nothing could be read.
    const T& value() const noexcept { return value_; }

  private:
    bool reread(userdata::UserDataStore& store) override {
        T next = read_(store);
        if (next == value_)
            return false;
        value_ = std::move(next);
        return true;
    }

    Read read_;
    T value_{};
};

}  // namespace korvala::ui
