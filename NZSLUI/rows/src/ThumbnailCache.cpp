#include "korvala/ui/rows/ThumbnailCache.hpp"

#include <QCoreApplication>
#include <QPointer>
#include <QThreadPool>
#include <algorithm>

#include "korvala/ui/design/InkArtwork.hpp"

namespace korvala::ui {

using Content = SignIllustration::Content;

ThumbnailCache::ThumbnailCache(QObject* parent, int capacity)
    : QObject(parent), capacity_(std::max(1, capacity)) {}

void ThumbnailCache::setIllustrations(std::optional<media::IllustrationStore> illustrations) {
    if (illustrations == illustrations_)
        return;
    illustrations_ = std::move(illustrations);
    ++generation_;  // loads still on their way belong to the old store
    entries_.clear();
    uses_.clear();
    loadsStarted_ = 0;
}

void ThumbnailCache::touch(Entry& entry) {
    uses_.splice(uses_.begin(), uses_, entry.use);
}

ThumbnailCache::Thumbnail ThumbnailCache::thumbnail(const std::optional<QString>& pictureName,
                                                    std::optional<QColor> ink) {
    if (!pictureName || !illustrations_)
        return {};
    auto found = entries_.find(*pictureName);
    if (found == entries_.end()) {
        // Finding the file is a look-up in the folder's listing, made once per process; the
        // decoding happens on the pool.
        const auto file = illustrations_->url(pictureName->toStdString(),
                                              media::IllustrationStore::Size::thumbnail);
        if (!file)
            return {};
        while (static_cast<int>(entries_.size()) >= capacity_) {
            entries_.remove(uses_.back());
            uses_.pop_back();
        }
        uses_.push_front(*pictureName);
        Entry entry;
        entry.use = uses_.begin();
        entries_.insert(*pictureName, entry);
        ++loadsStarted_;
        QPointer<ThumbnailCache> self(this);
        const QString path = QString::fromStdString(file->string());
        QThreadPool::globalInstance()->start(
            [self, path, name = *pictureName, generation = generation_] {
                QImage picture(path);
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
    Entry& entry = found.value();
    touch(entry);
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
    auto found = entries_.find(name);
    if (found == entries_.end())
        return;  // pushed out while it loaded: the next paint asks again
    found->content = picture.isNull() ? Content::placeholder : Content::picture;
    found->picture = std::move(picture);
    emit loaded(name);
}

}  // namespace korvala::ui
