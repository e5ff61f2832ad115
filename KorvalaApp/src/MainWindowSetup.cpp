/*
 * Gathers what the main window takes from the composed application: a clip source, a factory for
 * the settings widget and any dictionary failure text. The factory and the clips keep references
 * into `composition`, so it has to outlive the result.
 */
#include "korvala/app/MainWindowSetup.hpp"

#include "korvala/ui/shell/KorvalaSettings.hpp"

namespace korvala::app {

MainWindowSetup mainWindowSetup(Composition& composition) {
    MainWindowSetup result;
    // The sign videos play keyed from the application's clip cache and rendered-video store.
    if (composition.clipCache && composition.keyedVideos)
        result.clips = std::make_unique<ui::CachedKeyedClips>(*composition.clipCache,
                                                              *composition.keyedVideos);
    // Borrowed from `result.clips`, which must stay alive while the setup is used; null when
    // either store is absent.
    result.setup.clips = result.clips.get();
    result.setup.makeSettings = [&composition](QWidget* parent) {
        ui::KorvalaSettings::Services services;
        services.setSyncFolder =
            [&composition](const std::optional<std::filesystem::path>& folder) {
                setSyncFolder(composition, folder);
            };
        return new ui::KorvalaSettings(*composition.context, std::move(services), parent);
    };
    if (composition.dictionaryFailure)
        result.setup.dictionaryFailure = QString::fromStdString(*composition.dictionaryFailure);
    return result;
}

}  // namespace korvala::app
