#pragma once
// The search field of the window's toolbar, for the browser column beside it. Beside the
// dictionary column it is the navigator's search term ("Search in English or te reo Māori"):
// typing sets the term, a term set elsewhere (a route, a look-up) shows in it, Return opens the
// first result, and a search-focus request puts the keyboard in it. Beside a column of the
// learner's own signs it is that column's filter, with the column's prompt. Beside no column it
// is empty and disabled. While it is attached, the columns' own fields are hidden. The main
// window places it in its toolbar; it follows the browser's column changes by itself, and a
// window that makes a new browser for each place hands each one to the same field. Down moves
// the keyboard into the column's rows, and Up from the first row brings it back.
#include <QAbstractItemView>
#include <QLineEdit>
#include <QMetaObject>
#include <QPointer>
#include <vector>

namespace korvala::ui {

class DictionaryBrowserList;
class MacNavigator;
class SavedBrowserColumn;
class SignBrowser;

class BrowserSearchField : public QLineEdit {
    Q_OBJECT
  public:
    static constexpr int minimumFieldWidth = 200;
    /// Serves `browser` (whose navigator must outlive the field).
    explicit BrowserSearchField(SignBrowser& browser, QWidget* parent = nullptr);
    /// Serves no browser until one is given; `navigator` must outlive the field.
    explicit BrowserSearchField(MacNavigator& navigator, QWidget* parent = nullptr);

    /// Serves another browser; null (or the browser's destruction) leaves it disabled.
    void setBrowser(SignBrowser* browser);

    /// The rows of the column served (the dictionary's results or the saved signs); null for
    /// none.
    QAbstractItemView* rowsView() const;

  protected:
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void bind();
    /// Down from the field: the keyboard to the rows, on their first choosable row when none is
    /// current; false when there is no row to go to.
    bool goDown();
    /// Keeps the field wide enough for its whole hint, beside the clear button.
    void fitPlaceholder();
    void edited(const QString& text);
    void submitted();

    MacNavigator& navigator_;
    QPointer<SignBrowser> browser_;
    QPointer<DictionaryBrowserList> dictionary_;
    QPointer<SavedBrowserColumn> saved_;
    std::vector<QMetaObject::Connection> bindings_;
    QPointer<QAbstractItemView> watchedRows_;
    bool downWhenSettled_ = false;
};

}  // namespace korvala::ui
