/*
 * Fills a SearchIndex from the sign dictionary, once for each data version. Signs become items
 * with a small grey picture where one can be made, and go to the index in batches; then
 * identifiers no longer in the dictionary are removed and the version is stored. An item's
 * identifier is the sign's id in decimal, which signID turns back into a number.
 */
#include "korvala/ui/app/SpotlightIndexer.hpp"

#include <QBuffer>
#include <QImage>
#include <QPainter>
#include <algorithm>
#include <unordered_set>

#include "korvala/platform/Url.hpp"

namespace korvala::ui {

SearchableItem SpotlightIndexer::item(const data::SignSummary& sign) {
    SearchableItem item;
    item.uniqueIdentifier = std::to_string(sign.id);
    item.domainIdentifier = domainIdentifier;
    item.title = sign.gloss;
    std::vector<std::string> others;
    if (sign.minorGloss)
        others.push_back(*sign.minorGloss);
    if (sign.maoriGloss)
        others.push_back(*sign.maoriGloss);
    // Glosses "hi" and "kia ora" give "hi · kia ora"; with neither, the description stays empty.
    for (std::size_t i = 0; i < others.size(); ++i) {
        item.contentDescription += (i ? " \u00B7 " : "") + others[i];
    }
    item.keywords.push_back(sign.gloss);
    item.keywords.insert(item.keywords.end(), others.begin(), others.end());
    return item;
}

std::optional<std::vector<std::uint8_t>> SpotlightIndexer::thumbnail(
    const platform::Image& illustration) {
    if (illustration.empty())
        return std::nullopt;
    // This QImage only wraps the pixels without copying them, so illustration must outlive it.
    const QImage source(illustration.pixels->data(), illustration.width, illustration.height,
                        illustration.stride, QImage::Format_RGBA8888);
    QImage canvas(180, 180, QImage::Format_RGB32);
    canvas.fill(Qt::white);
    // Fits the picture in 160 by 160 with its shape kept, leaving a margin of at least 10. A 400
    // by 200 picture gets scale 0.4, so it is drawn 160 by 80 at (10, 50); smaller pictures are
    // enlarged.
    const double scale = std::min(160.0 / illustration.width, 160.0 / illustration.height);
    const double width = illustration.width * scale;
    const double height = illustration.height * scale;
    {
        QPainter painter(&canvas);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(QRectF((180 - width) / 2, (180 - height) / 2, width, height), source);
    }
    const QImage grey = canvas.convertToFormat(QImage::Format_Grayscale8);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    if (!buffer.open(QIODevice::WriteOnly) || !grey.save(&buffer, "PNG"))
        return std::nullopt;
    return std::vector<std::uint8_t>(bytes.begin(), bytes.end());
}

std::int64_t SpotlightIndexer::indexIfNeeded(
    data::DictionaryStore& dictionary, const std::optional<media::IllustrationStore>& illustrations,
    platform::Defaults& defaults, SearchIndex& index) {
    const std::int64_t version = dictionary.dataVersion();
    if (defaults.integer(versionKey).value_or(0) == version)
        return 0;

    // Every sign, however many there are: a run is recorded as complete only when it was.
    const auto signs = dictionary.browse({}, std::max<std::int64_t>(dictionary.signCount(), 1));

    std::int64_t total = 0;
    for (std::size_t start = 0; start < signs.size(); start += batchSize) {
        // The last batch may be short: 250 signs in batches of 100 would end with 200 to 250.
        const auto end = std::min(signs.size(), start + batchSize);
        std::vector<SearchableItem> batch;
        batch.reserve(end - start);
        for (std::size_t i = start; i < end; ++i) {
            auto entry = item(signs[i]);
            if (illustrations && signs[i].pictureName) {
                if (auto image = illustrations->image(*signs[i].pictureName,
                                                      media::IllustrationStore::Size::full)) {
                    // A picture that cannot be turned into a thumbnail leaves this empty, and the
                    // sign is still indexed.
                    entry.thumbnailData = thumbnail(*image);
                }
            }
            batch.push_back(std::move(entry));
        }
        index.indexItems(batch);
        total += static_cast<std::int64_t>(batch.size());
    }

    // Signs that left the dictionary leave the index too.
    std::unordered_set<std::string> current;
    for (const auto& s : signs)
        current.insert(std::to_string(s.id));
    std::vector<std::string> gone;
    for (const auto& id : index.identifiers(domainIdentifier)) {
        if (!current.count(id))
            gone.push_back(id);
    }
    if (!gone.empty())
        index.deleteItems(domainIdentifier, gone);

    // Stored last, so that if a step above throws, the old version remains and the next call does
    // the whole run again.
    defaults.set(versionKey, version);
    return total;
}

void SpotlightIndexer::removeAll(SearchIndex& index) {
    index.deleteDomain(domainIdentifier);
}

std::optional<std::int64_t> SpotlightIndexer::signID(const std::string& spotlightIdentifier) {
    return platform::url::strictInteger(spotlightIdentifier);
}

}  // namespace korvala::ui
