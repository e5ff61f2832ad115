#pragma once
// A small desktop window that stands in for a widget host: it shows the Sign of the Day in both
// sizes, the Name the Sign quiz and the control's label, reloads each timeline at its reload
// date, opens a widget's deep link in Korvala (see KorvalaLinkOpener) and runs the quiz's button.
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QUrl>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "korvala/ui/threads/BackgroundTasks.hpp"
#include "korvala/widget/SignOfTheDayControl.hpp"
#include "korvala/widget/SignOfTheDayWidget.hpp"
#include "korvala/widget/SignQuizWidget.hpp"
#include "korvala/widget/WidgetHost.hpp"
#include "korvala/widget/WidgetRender.hpp"

namespace korvala::widget {

/// Shows one rendered widget and routes its clicks. The picture alone says nothing to a screen
/// reader, so the view carries an accessible name told with each rendering, and the buttons
/// drawn in the picture are real buttons over it: focusable, pressed from the keyboard and
/// named on the accessibility bus. A card without such a button takes the focus itself and
/// opens its link with Enter or Space.
class RenderedWidgetView : public QWidget {
    Q_OBJECT
  public:
    enum class Kind {
        card,     ///< a widget: its link is the card itself; a drawn intent button is a button
        control,  ///< the control: the whole label is one button
    };
    explicit RenderedWidgetView(QSizeF size, QWidget* parent = nullptr, Kind kind = Kind::card);
    /// Shows `rendered`; `name` is what the accessibility bus reads for it.
    void show(RenderedWidget rendered, const QString& name = {});
    QSize sizeHint() const override;
    /// What the view shows; nothing before its first rendering.
    const std::optional<RenderedWidget>& rendered() const noexcept { return rendered_; }
    /// Routes a click at `point` (in points) as a mouse click there would.
    void click(const QPointF& point);
    /// The real buttons over the drawn ones, in the order of the picture's regions.
    const std::vector<QPushButton*>& buttons() const noexcept { return buttons_; }

  signals:
    void openLink(const QString& url);
    void runReveal(const QString& day);

  protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

  private:
    void activate(const HitRegion& region);
    void placeButtons();

    QSizeF size_;
    Kind kind_;
    std::optional<RenderedWidget> rendered_;
    std::vector<QPushButton*> buttons_;
};

class HostWindow : public QWidget {
    Q_OBJECT
  public:
    explicit HostWindow(WidgetEnvironment environment, QWidget* parent = nullptr);
    ~HostWindow() override;

    /// Installs the shipped dictionary when needed, then loads every member.
    void start();

    /// How deep links are opened: `KorvalaLinkOpener::beside()` unless replaced.
    void setLinkOpener(std::function<bool(const QUrl&)> opener) { openLink_ = std::move(opener); }

    RenderedWidgetView* smallSignOfTheDay() const noexcept { return small_; }
    RenderedWidgetView* mediumSignOfTheDay() const noexcept { return medium_; }
    RenderedWidgetView* quiz() const noexcept { return quiz_; }
    RenderedWidgetView* control() const noexcept { return control_; }

  signals:
    /// A member's view was drawn anew.
    void membersShown();

  private:
    void reloadSignOfTheDay();
    void reloadQuiz();
    void showCurrentSignOfTheDay();
    void showQuiz();
    void showControl();
    void scheduleSignOfTheDay();
    ui::ColourScheme scheme() const;
    void open(const QString& url);
    void reveal(const QString& day);

    WidgetEnvironment environment_;
    std::function<bool(const QUrl&)> openLink_;
    // Feed downloads and dictionary reads run off the main thread; a result is applied only
    // while it is the newest of its kind. Destroyed in reverse: requests are dropped, then the
    // worker waits for a running job, then the executor goes.
    ui::MainThreadExecutor mainThread_;
    ui::Worker worker_{2};
    ui::BackgroundTasks tasks_{mainThread_, worker_};
    RenderedWidgetView* small_ = nullptr;
    RenderedWidgetView* medium_ = nullptr;
    RenderedWidgetView* quiz_ = nullptr;
    RenderedWidgetView* control_ = nullptr;
    QLabel* status_ = nullptr;
    QTimer signOfTheDayTimer_;
    QTimer quizTimer_;
    std::optional<SignOfTheDayTimeline> signOfTheDay_;
    std::optional<SignQuizTimeline> quiz_timeline_;
    std::optional<SignOfTheDayControlValue> controlValue_;
};

}  // namespace korvala::widget
