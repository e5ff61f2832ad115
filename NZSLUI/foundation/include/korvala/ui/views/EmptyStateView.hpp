#pragma once
// What a screen shows when it has nothing to show: a large icon, a title, a description and a
// row of actions, centred; or, while something is on its way, a busy indicator in the icon's
// place. Empty parts take no space.
#include <QString>
#include <QWidget>
#include <functional>
#include <string>
#include <vector>

class QLabel;
class QProgressBar;
class QPushButton;
class QHBoxLayout;

namespace korvala::ui {

class DetailsDisclosure;

class EmptyStateView : public QWidget {
    Q_OBJECT
  public:
    struct Action {
        QString title;
        std::function<void()> run;
    };

    explicit EmptyStateView(QWidget* parent = nullptr);

    /// A design symbol name ("hand.wave"); empty for none.
    void setIcon(const std::string& symbol);
    void setTitle(const QString& title);
    void setDescription(const QString& description);
    /// The technical detail behind a failure's description, behind a "Details" disclosure;
    /// empty for none.
    void setDetails(const QString& details);
    void setActions(std::vector<Action> actions);
    /// Shows the busy indicator in place of the icon.
    void setBusy(bool busy);

    const std::string& icon() const noexcept { return symbol_; }
    bool isBusy() const noexcept { return busy_; }
    QLabel* iconLabel() const noexcept { return icon_; }
    QLabel* titleLabel() const noexcept { return title_; }
    QLabel* descriptionLabel() const noexcept { return description_; }
    QProgressBar* busyIndicator() const noexcept { return busyIndicator_; }
    DetailsDisclosure* details() const noexcept { return details_; }
    const std::vector<QPushButton*>& actionButtons() const noexcept { return buttons_; }

  protected:
    void changeEvent(QEvent* event) override;

  private:
    void refreshIcon();

    std::string symbol_;
    bool busy_ = false;
    QLabel* icon_ = nullptr;
    QProgressBar* busyIndicator_ = nullptr;
    QLabel* title_ = nullptr;
    QLabel* description_ = nullptr;
    DetailsDisclosure* details_ = nullptr;
    QHBoxLayout* actionRow_ = nullptr;
    std::vector<QPushButton*> buttons_;
};

/// Shown while the dictionary has not yet answered: a busy indicator and "Opening the
/// dictionary…".
class DictionaryLoadingView : public EmptyStateView {
    Q_OBJECT
  public:
    explicit DictionaryLoadingView(QWidget* parent = nullptr);
};

}  // namespace korvala::ui
