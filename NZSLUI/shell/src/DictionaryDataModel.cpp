/*
 * Turns the state of the dictionary updater into the texts and switches of the dictionary data
 * section. It keeps no copy of that state: each getter reads the updater when called, and
 * `changed` tells the view when to ask again. The updater is held by reference and must outlive
 * the model.
 */
#include "korvala/ui/shell/DictionaryDataModel.hpp"

#include "korvala/ui/ModuleBundle.hpp"
#include "korvala/ui/text/Texts.hpp"

namespace korvala::ui {

namespace {

QString phaseText(const data::DataRefresh::Phase& phase) {
    using K = data::DataRefresh::Phase::Kind;
    // There is no default case, so compilers that check enum switches can point out a kind added
    // later. The return after the switch serves a value that matches no case.
    switch (phase.kind) {
        case K::checking:
            return localised("Checking…");
        case K::downloading:
            return localised("Downloading…");
        case K::validating:
            return localised("Checking the download…");
        case K::installing:
            return localised("Installing…");
    }
    return localised("Checking…");
}

}  // namespace

DictionaryDataModel::DictionaryDataModel(DictionaryUpdater& updater, QObject* parent)
    : QObject(parent), updater_(updater) {
    // Both signals are passed straight on as `changed`, so a view needs one connection and reads
    // everything again whichever of the two fired.
    connect(&updater_, &DictionaryUpdater::statusChanged, this, &DictionaryDataModel::changed);
    connect(&updater_, &DictionaryUpdater::installedVersionChanged, this,
            &DictionaryDataModel::changed);
}

QString DictionaryDataModel::header() {
    return localised("Dictionary data");
}

QString DictionaryDataModel::footer() {
    return localised(
        "The dictionary is updated about once a month. Updates are about 8 MB; the "
        "illustrations already ship with the app.");
}

QString DictionaryDataModel::versionLabel() {
    return localised("Dictionary version");
}

QString DictionaryDataModel::versionText() const {
    const auto date = updater_.installedDate();
    if (!date)
        return localised("Unknown");
    // The date is the start of that day in the learner's own zone, so it is written there.
    return dateText(*date, "yMMMMd");
}

// While the updater works, the button's label doubles as the progress text and names the current
// phase.
QString DictionaryDataModel::buttonText() const {
    if (const auto* working = std::get_if<DictionaryUpdater::Working>(&updater_.status()))
        return phaseText(working->phase);
    return localised("Check for updates");
}

bool DictionaryDataModel::showsProgress() const {
    return updater_.isWorking();
}

// An installed version of 0 keeps the button off even when the updater is idle.
bool DictionaryDataModel::buttonEnabled() const {
    return !updater_.isWorking() && updater_.installedVersion() != 0;
}

// Gives a row for the three outcomes of a check and nothing for any other status, so the row of an
// earlier check disappears while a new one is working. Only a failure fills in the details and
// asks for footnote size.
std::optional<DictionaryDataModel::StatusRow> DictionaryDataModel::statusRow() const {
    const auto& status = updater_.status();
    if (std::holds_alternative<DictionaryUpdater::UpToDate>(status))
        return StatusRow{localised("This is the latest dictionary."), "checkmark.circle", false};
    if (std::holds_alternative<DictionaryUpdater::Installed>(status))
        return StatusRow{localised("Updated. New signs are available now."),
                         "checkmark.circle.fill", false};
    if (const auto* failed = std::get_if<DictionaryUpdater::Failed>(&status))
        return StatusRow{QString::fromStdString(failed->description), "exclamationmark.triangle",
                         true, QString::fromStdString(failed->details)};
    return std::nullopt;
}

// Gives back no result; the outcome shows up in the updater's status and is announced through
// `changed`.
void DictionaryDataModel::check() {
    updater_.checkForUpdate();
}

}  // namespace korvala::ui
