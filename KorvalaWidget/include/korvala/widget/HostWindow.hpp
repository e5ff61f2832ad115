#pragma once
// A small desktop window that stands in for a widget host: it shows the Sign of the Day in both
// sizes, the Name the Sign quiz and the control's label, reloads each timeline at its reload
// date, opens a widget's deep link with the desktop's URL handler and runs the quiz's button.
#include <QLabel>
#include <QTimer>
#include <QUrl>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>

#include "korvala/ui/threads/BackgroundTasks.hpp"
#include "korvala/widget/SignOfTheDayControl.hpp"
#include "korvala/widget/SignOfTheDayWidget.hpp"
#include "korvala/widget/SignQuizWidget.hpp"
#include "korvala/widget/WidgetHost.hpp"
#include "korvala/widget/WidgetRender.hpp"

namespace korvala::widget {

/// Shows one rendered widget and routes its clicks.
class RenderedWidgetView : public QWidget {
    Q_OBJECT
  public:
    explicit RenderedWidgetView(QSizeF size, QWidget* parent = nullptr);
    void show(RenderedWidget rendered);
    QSize sizeHint() const override;
    /// What the view shows; nothing before its first rendering.
    const std::optional<RenderedWidget>& rendered() const noexcept { return rendered_; }
    /// Routes a click at `point` (in points) as a mouse click there would.
    void click(const QPointF& point);

  signals:
    void openLink(const QString& url);
    void runReveal(const QString& day);

  protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

  private:
    QSizeF size_;
    std::optional<RenderedWidget> rendered_;
};

class HostWindow : public QWidget {
    Q_OBJECT
  public:
    explicit HostWindow(WidgetEnvironment environment, QWidget* parent = nullptr);
    ~HostWindow() override;

    /// Installs the shipped dictionary when needed, then loads every member.
    void start();

    /// How deep links are opened: the desktop's URL handler unless replaced.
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
