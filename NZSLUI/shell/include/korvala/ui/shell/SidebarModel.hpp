#pragma once
// What the main window's sidebar shows and does: its three sections and their rows (the places
// of the day, the dictionary, and the learner's own: recent, favourites and every list, newest
// first), the badges (favourite signs counted once each, a list's entries), the window title of
// the selected place, and the list actions. The selection is the window's navigator's; the model
// keeps none of its own. Main thread only.
#include <QObject>
#include <QString>
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "korvala/ui/live/LiveQuery.hpp"
#include "korvala/ui/navigation/Router.hpp"
#include "korvala/ui/saved/SavedReads.hpp"

namespace korvala::ui {

class SidebarModel : public QObject {
    Q_OBJECT
  public:
    struct Row {
        MacSidebarItem item;
        QString title;  ///< localised, or the list's name as the learner typed it
        std::string_view symbol;
        std::int64_t badge = 0;  ///< 0 shows no badge
        bool isList = false;     ///< a list's row offers "Delete List"
        friend bool operator==(const Row&, const Row&) = default;
    };
    struct Section {
        QString header;
        std::vector<Row> rows;
        friend bool operator==(const Section&, const Section&) = default;
    };
    struct Parts {
        userdata::UserDataStore* userData = nullptr;        ///< absent: no list can be made
        userdata::UserDataStore* queryContainer = nullptr;  ///< what the live reads read
        Router* router = nullptr;                           ///< required
        Executor* mainThread = nullptr;                     ///< required
    };

    explicit SidebarModel(Parts parts, QObject* parent = nullptr);
    ~SidebarModel() override;

    /// "Today", "Dictionary" and "Yours", in that order.
    std::vector<Section> sections() const;

    const MacSidebarItem& selection() const { return router_.mac().sidebar(); }
    /// Selects a place; an empty selection (a click on empty space) is ignored.
    void select(const std::optional<MacSidebarItem>& item);

    /// The selected list's name; any other place (or a list that has gone) its own title.
    QString title() const;

    bool canCreateList() const noexcept { return userData_ != nullptr; }
    /// Takes a raised new-list request: lowers the flag and says so, but only when a list can be
    /// made; otherwise the request stays raised for later.
    bool takeNewListRequest();
    /// Makes a list named `name` without white space at either end and selects it. Nothing for
    /// an empty name, without a store, or when the store refuses (the failure is not shown).
    std::optional<userdata::Uuid> createList(const QString& name);
    /// Deletes a list; when it was selected the selection moves to the favourites first.
    void deleteList(const userdata::Uuid& uuid);

    static QString newListText();
    static QString deleteListText();
    /// The button's help, naming the menu command's shortcut as the desktop writes it.
    static QString newListHelp();

  signals:
    /// Rows, badges or the title changed.
    void changed();
    void selectionChanged();

  private:
    userdata::UserDataStore* userData_;
    Router& router_;
    std::unique_ptr<LiveQuery<ListsRead>> lists_;
    std::unique_ptr<LiveQuery<std::int64_t>> favourites_;
};

}  // namespace korvala::ui
