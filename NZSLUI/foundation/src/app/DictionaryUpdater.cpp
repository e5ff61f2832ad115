#include "korvala/ui/app/DictionaryUpdater.hpp"

#include <unistd.h>
#include <QCoreApplication>
#include <QLocale>
#include <QMetaObject>
#include <QPointer>
#include <QThreadPool>

#include "korvala/data/DictionaryReleaseError.hpp"
#include "korvala/data/DictionaryStoreError.hpp"
#include "korvala/platform/Calendar.hpp"
#include "korvala/platform/Files.hpp"
#include "korvala/ui/text/ErrorText.hpp"
#include "korvala/ui/text/Texts.hpp"

namespace korvala::ui {
namespace fs = std::filesystem;

namespace {

// Keeps the installed database under a second name while a new one is put in place, so that
// a new file that will not open can be rolled back. A hard link costs nothing; a copy serves
// where links are not allowed.
class PreviousDatabase {
  public:
    explicit PreviousDatabase(const data::DatabaseLocation& location)
        : installed_(location.databaseURL()),
          kept_(location.directory() / ("previous-" + installed_.filename().string())) {
        platform::files::removeQuietly(kept_);
        std::error_code ec;
        if (!fs::exists(installed_, ec))
            return;
        if (::link(installed_.c_str(), kept_.c_str()) == 0) {
            held_ = true;
            return;
        }
        try {
            platform::files::copyAtomically(installed_, kept_);
            held_ = true;
        } catch (...) {
            held_ = false;  // without a copy there is nothing to roll back to
        }
    }
    ~PreviousDatabase() {
        if (held_)
            platform::files::removeQuietly(kept_);
    }
    /// Puts the kept file back in place of the installed one.
    void restore() {
        if (!held_)
            return;
        platform::files::moveReplacing(kept_, installed_);
        held_ = false;
    }

  private:
    fs::path installed_;
    fs::path kept_;
    bool held_ = false;
};

}  // namespace

DictionaryUpdater::DictionaryUpdater(data::DatabaseLocation location, data::DataRefresh refresh,
                                     QObject* parent)
    : DictionaryUpdater(
          std::move(location),
          [refresh](const data::DatabaseLocation& at, std::int64_t current,
                    const std::function<void(const data::DataRefresh::Phase&)>& progress) {
              return refresh.updateIfAvailable(at, current, progress);
          },
          {}, parent) {}

DictionaryUpdater::DictionaryUpdater(data::DatabaseLocation location, Refresh refresh,
                                     OpenStore openStore, QObject* parent)
    : QObject(parent),
      location_(std::move(location)),
      refresh_(std::move(refresh)),
      openStore_(openStore ? std::move(openStore) : OpenStore([](const data::DatabaseLocation& at) {
          return data::DictionaryStore::openingExistingAt(at);
      })) {}

std::optional<std::chrono::sys_seconds> DictionaryUpdater::installedDate() const {
    if (installedVersion_ <= 0)
        return std::nullopt;
    const platform::Calendar calendar = learnerCalendar(QLocale::system().name().toStdString());
    return data::DictionaryRelease::date(installedVersion_, calendar);
}

void DictionaryUpdater::setOnInstalled(OnInstalled action) {
    onInstalled_ = std::move(action);
    emit onInstalledChanged();
}

void DictionaryUpdater::adopt(const data::DictionaryStore& store) {
    setInstalledVersion(store.dataVersion());
}

void DictionaryUpdater::setStatus(Status status) {
    if (status == status_)
        return;
    status_ = std::move(status);
    emit statusChanged();
}

void DictionaryUpdater::setInstalledVersion(std::int64_t version) {
    if (version == installedVersion_)
        return;
    installedVersion_ = version;
    emit installedVersionChanged();
}

DictionaryUpdater::Failed DictionaryUpdater::failure(const std::exception& error) {
    const ErrorText text = errorText(error);
    logErrorDetails("dictionary update", text);
    return Failed{text.sentence.toStdString(), text.details.toStdString()};
}

void DictionaryUpdater::checkForUpdate() {
    if (isWorking() || installedVersion_ <= 0)
        return;
    setStatus(Working{data::DataRefresh::Phase::checking()});

    QPointer<DictionaryUpdater> self(this);
    // Every report and the outcome travel through this object's queued events, which the main
    // thread runs in the order they were posted: a late progress report never lands after the
    // final status.
    // The events go to the application object, which outlives the updater, and the updater is
    // looked up only on the main thread: a report that arrives after it was released is dropped.
    QObject* mainContext = QCoreApplication::instance()
                               ? static_cast<QObject*>(QCoreApplication::instance())
                               : static_cast<QObject*>(this);
    auto post = [self, mainContext](std::function<void(DictionaryUpdater&)> apply) {
        QMetaObject::invokeMethod(
            mainContext,
            [self, apply = std::move(apply)] {
                if (self)
                    apply(*self);
            },
            Qt::QueuedConnection);
    };
    QThreadPool::globalInstance()->start([post, refresh = refresh_, openStore = openStore_,
                                          location = location_, current = installedVersion_] {
        using Phase = data::DataRefresh::Phase;
        PreviousDatabase previous(location);
        std::optional<data::DictionaryRelease> release;
        try {
            release = refresh(location, current, [post](const Phase& phase) {
                post([phase](DictionaryUpdater& u) { u.setStatus(Working{phase}); });
            });
        } catch (const std::exception& e) {
            post([f = failure(e)](DictionaryUpdater& u) { u.setStatus(f); });
            return;
        }
        if (!release) {
            post([](DictionaryUpdater& u) { u.setStatus(UpToDate{}); });
            return;
        }
        std::shared_ptr<data::DictionaryStore> store;
        try {
            store = openStore(location);
        } catch (const std::exception& e) {
            // The new file would not open: the previous dictionary goes back in place, so the
            // installed version still names the file that is there.
            try {
                previous.restore();
            } catch (...) {
            }
            post([f = failure(e)](DictionaryUpdater& u) { u.setStatus(f); });
            return;
        }
        post([store, version = release->version](DictionaryUpdater& u) {
            u.setInstalledVersion(version);
            u.setStatus(Installed{version});
            if (u.onInstalled_)
                u.onInstalled_(store);
        });
    });
}

}  // namespace korvala::ui
