#pragma once
// A loaded sign as one scrolling entry: the headword with its action row (share, add to a list,
// save, details), then the video and illustration, how the sign is made, its notes and its
// examples. From 640 wide inside the margins the blocks stand in two columns (media and
// production left, notes and examples right); below that in one, notes before production.
#include <QKeySequence>
#include <QPointer>
#include <QScrollArea>
#include <QToolButton>
#include <vector>

#include "korvala/data/Sign.hpp"
#include "korvala/data/SignExample.hpp"
#include "korvala/ui/sign/widgets/SignInspector.hpp"
#include "korvala/ui/sign/widgets/SignViewServices.hpp"

class QBoxLayout;
class QLabel;
class QVBoxLayout;

namespace korvala::ui {

class ExampleMedia;
class GlossChips;

class SignVideoSection;

/// The "Details" button: toggles the inspector panel, also by its shortcut.
class SignDetailsButton : public QToolButton {
    Q_OBJECT
  public:
    static QKeySequence shortcut() { return QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_I); }

    SignDetailsButton(data::Sign sign, Router* router, BrowserEnvironment browser,
                      QWidget* parent = nullptr);
    bool isShowing() const noexcept { return panel_ != nullptr; }
    SignInspectorPanel* panel() const noexcept { return panel_; }
    void toggle();

  private:
    data::Sign sign_;
    Router* router_;
    BrowserEnvironment browser_;
    QPointer<SignInspectorPanel> panel_;
};

class MacSignEntry : public QScrollArea {
    Q_OBJECT
  public:
    MacSignEntry(data::Sign sign, std::vector<data::SignExample> examples,
                 std::vector<std::string> signerClips, SignViewServices services,
                 QWidget* parent = nullptr);
    ~MacSignEntry() override;

    void setExamples(std::vector<data::SignExample> examples);
    void setSignerClips(std::vector<std::string> clips);

    bool usesTwoColumns() const noexcept { return twoColumns_; }
    QWidget* mediaBlock() const noexcept { return media_; }
    QWidget* productionBlock() const noexcept { return production_; }
    QWidget* wordsBlock() const noexcept { return words_; }
    SignVideoSection* videoSection() const noexcept { return video_; }
    SignDetailsButton* detailsButton() const noexcept { return details_; }
    QWidget* actionsRow() const noexcept { return actions_; }
    /// The examples heading, or null without examples.
    QLabel* examplesHeading() const noexcept { return examplesHeading_; }
    QLabel* notesHeading() const noexcept { return notesHeading_; }
    const std::vector<ExampleMedia*>& exampleTiles() const noexcept { return tiles_; }
    const std::vector<GlossChips*>& glossChips() const noexcept { return chips_; }

  protected:
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

  private:
    void arrange(bool twoColumns);
    void refreshIcons();
    void buildWords();
    void orderTabStops();

    data::Sign sign_;
    std::vector<data::SignExample> examples_;
    SignViewServices services_;
    bool twoColumns_ = false;
    bool arranged_ = false;
    QWidget* body_ = nullptr;
    QBoxLayout* bodyLayout_ = nullptr;
    QWidget* media_ = nullptr;
    QVBoxLayout* mediaLayout_ = nullptr;
    QWidget* production_ = nullptr;
    QWidget* words_ = nullptr;
    QWidget* actions_ = nullptr;
    SignVideoSection* video_ = nullptr;
    SignDetailsButton* details_ = nullptr;
    QLabel* examplesHeading_ = nullptr;
    QLabel* notesHeading_ = nullptr;
    std::vector<ExampleMedia*> tiles_;
    std::vector<GlossChips*> chips_;
    std::vector<std::pair<QToolButton*, const char*>> symbols_;
};

}  // namespace korvala::ui
