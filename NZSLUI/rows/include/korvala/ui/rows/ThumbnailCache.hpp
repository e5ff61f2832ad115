#pragma once
// The thumbnails of a painted list: each is read off the main thread the first time a row
// that shows it is painted, and kept for the rows painted after it (the most recently used
// ones, up to a bound). Rows that are never on screen never load theirs. Main thread only.
#include <QCache>
#include <QColor>
#include <QImage>
#include <QObject>
#include <QString>
#include <optional>

#include "korvala/media/IllustrationStore.hpp"
#include "korvala/ui/design/SignIllustration.hpp"

namespace korvala::ui {

class ThumbnailCache : public QObject {
    Q_OBJECT
  public:
    /// How many thumbnails are kept; a screenful is a few dozen.
    static constexpr int defaultCapacity = 300;

    explicit ThumbnailCache(QObject* parent = nullptr, int capacity = defaultCapacity);

    /// The store the pictures come from; none shows every row's placeholder. A new store
    /// forgets what was kept.
    void setIllustrations(std::optional<media::IllustrationStore> illustrations);
    const std::optional<media::IllustrationStore>& illustrations() const noexcept {
        return illustrations_;
    }

    struct Thumbnail {
        SignIllustration::Content content = SignIllustration::Content::placeholder;
        /// The picture as shown: inked in `ink` when one was asked for.
        QImage shown;
    };
    /// What a row of this picture shows now. The first ask starts the picture's load and
    /// answers `loading`; `loaded` says when it is there (or, for a picture the store lacks or
    /// cannot decode, that the row keeps its placeholder). `ink`: the colour the picture is
    /// inked in (the dark scheme), kept beside the plain picture.
    Thumbnail thumbnail(const std::optional<QString>& pictureName,
                        std::optional<QColor> ink = std::nullopt);

    /// How many loads have started since the store was set: one per picture shown while it
    /// is kept.
    int loadsStarted() const noexcept { return loadsStarted_; }
    int size() const noexcept { return static_cast<int>(entries_.count()); }

  signals:
    /// A picture arrived (or turned out to be missing); rows showing it should be painted again.
    void loaded(const QString& pictureName);

  private:
    struct Entry {
        SignIllustration::Content content = SignIllustration::Content::loading;
        QImage picture;
        QImage inked;
        QColor ink;
    };
    void arrive(int generation, const QString& name, QImage picture);

    std::optional<media::IllustrationStore> illustrations_;
    QCache<QString, Entry> entries_;  ///< the most recently used, one unit of cost each
    int generation_ = 0;
    int loadsStarted_ = 0;
};

}  // namespace korvala::ui
