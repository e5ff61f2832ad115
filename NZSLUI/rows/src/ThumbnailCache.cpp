#include "korvala/ui/rows/ThumbnailCache.hpp"

#include <QCoreApplication>
#include <QPointer>
#include <QThreadPool>
#include <algorithm>

#include "korvala/ui/design/InkArtwork.hpp"

namespace korvala::ui {

using Content = SignIllustration::Content;

ThumbnailCache::ThumbnailCache(QObject* parent, int capacity)
    : QObject(parent), entries_(std::max(1, capacity)) {}

void ThumbnailCache::setIllustrations(std::optional<media::IllustrationStore> illustrations) {
    if (illustrations == illustrations_)
        return;
    illustrations_ = std::move(illustrations);
    ++generation_;  // loads still on their way belong to the old store
    entries_.clear();
    loadsStarted_ = 0;
}

ThumbnailCache::Thumbnail ThumbnailCache::thumbnail(const std::optional<QString>& pictureName,
                                                    std::optional<QColor> ink) {
    if (!pictureName || !illustrations_)
        return {};
    Entry* found = entries_.object(*pictureName);  // marks it the most recently used
    if (!found) {
        entries_.insert(*pictureName, new Entry);
        ++loadsStarted_;
        // Finding the file (the folder's listing, compared under normalisation) and decoding it
        // both happen on the pool; a missing picture arrives as a null image.
        QPointer<ThumbnailCache> self(this);
        QThreadPool::globalInstance()->start(
            [self, store = *illustrations_, name = *pictureName, generation = generation_] {
                QImage picture;
                if (const auto file =
                        store.url(name.toStdString(), media::IllustrationStore::Size::thumbnail))
                    picture = QImage(QString::fromStdString(file->string()));
                QMetaObject::invokeMethod(
                    QCoreApplication::instance(),
                    [self, generation, name, picture]() mutable {
                        if (self)
                            self->arrive(generation, name, std::move(picture));
                    },
                    Qt::QueuedConnection);
            });
        return {Content::loading, {}};
    }
    Entry& entry = *found;
    if (entry.content != Content::picture)
        return {entry.content, {}};
    if (!ink)
        return {Content::picture, entry.picture};
    if (entry.inked.isNull() || entry.ink != *ink) {
        entry.inked = asInk(entry.picture, *ink);
        entry.ink = *ink;
    }
    return {Content::picture, entry.inked};
}

void ThumbnailCache::arrive(int generation, const QString& name, QImage picture) {
    if (generation != generation_)
        return;
    Entry* found = entries_.object(name);
    if (!found)
        return;  // pushed out while it loaded: the next paint asks again
    found->content = picture.isNull() ? Content::placeholder : Content::picture;
    found->picture = std::move(picture);
    emit loaded(name);
}

}  // namespace korvala::ui
