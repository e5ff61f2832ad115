#include "korvala/ui/app/CoreLogging.hpp"

#include <QDebug>
#include <QLoggingCategory>
#include <QString>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "korvala/platform/Log.hpp"

namespace korvala::ui {

namespace {

struct Categories {
    std::mutex mutex;
    // Node-based: a category keeps a pointer to its name, the map's key.
    std::map<std::string, std::unique_ptr<QLoggingCategory>, std::less<>> named;
};

const QLoggingCategory& categoryNamed(std::string_view name) {
    // Never destroyed: a worker thread may still write while the program's statics go.
    static auto* categories = new Categories;
    std::lock_guard lock(categories->mutex);
    auto found = categories->named.find(name);
    if (found == categories->named.end()) {
        found = categories->named.emplace(std::string(name), nullptr).first;
        // Warnings on, debug and info lines off until QT_LOGGING_RULES asks for them.
        found->second = std::make_unique<QLoggingCategory>(found->first.c_str(), QtWarningMsg);
    }
    return *found->second;
}

void toQt(platform::log::Level level, std::string_view category, std::string_view message) {
    const QLoggingCategory& named = categoryNamed(category);
    const QString text = QString::fromUtf8(message.data(), static_cast<qsizetype>(message.size()));
    QMessageLogger logger(nullptr, 0, nullptr, named.categoryName());
    switch (level) {
        case platform::log::Level::debug:
            if (named.isDebugEnabled())
                logger.debug().noquote() << text;
            break;
        case platform::log::Level::info:
            if (named.isInfoEnabled())
                logger.info().noquote() << text;
            break;
        case platform::log::Level::warning:
            if (named.isWarningEnabled())
                logger.warning().noquote() << text;
            break;
    }
}

}  // namespace

void installCoreLogging() {
    platform::log::install(&toQt);
}

}  // namespace korvala::ui
