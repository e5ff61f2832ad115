#pragma once
// The video block of a sign's entry: the chosen signer's looping clip (or a spinner, or a worded
// failure with "Try again"), the transport bar under a playing clip, and a signer picker when
// the sign was filmed with more than one signer. A failed video loads again by itself when the
// connection comes back. Only the newest selection is ever shown: the playback model drops the
// answer of a load that a later choice has superseded.
#include <QWidget>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "korvala/ui/sign/widgets/SignViewServices.hpp"
#include "korvala/ui/video/VideoPlaybackModel.hpp"
#include "korvala/ui/views/HeightForWidthWidget.hpp"

class QAbstractButton;
class QLayout;
class QLabel;
class QProgressBar;
class QPushButton;

namespace korvala::ui {

class PlaybackTransportBar;

/// A box that keeps a width-over-height ratio, up to a maximum width, and shows one of its
/// children over its whole area.
class AspectBox : public HeightForWidthWidget {
    Q_OBJECT
  public:
    AspectBox(double ratio, int maximumWidth, QWidget* parent = nullptr);
    /// Shows `child` (one of the box's own) over the whole box and hides the others.
    void show(QWidget* child);
    QWidget* shown() const noexcept { return shown_; }
    using QWidget::show;
    /// Clips the box, and what it shows, to a rounded rectangle of this radius; 0: square.
    void setCornerRadius(double radius);
    double cornerRadius() const noexcept { return cornerRadius_; }
    int heightForWidth(int width) const override;

  protected:
    int preferredWidth() const override;
    /// Box layouts do not ask for height-for-width, so the box holds its own height.
    void place() override;

  private:
    void clipCorners();

    double ratio_;
    double cornerRadius_ = 0;
    QWidget* shown_ = nullptr;
};

/// A row that lets `widget` grow up to its maximum width and centres it beyond that.
QLayout* centredRow(QWidget* widget);

class SignVideoSection : public QWidget {
    Q_OBJECT
  public:
    /// What the video area shows.
    enum class Content { nothing, spinner, video, failure };

    SignVideoSection(std::vector<std::string> clips, SignViewServices services,
                     std::optional<int> heroWidth = std::nullopt,
                     std::optional<int> statusWidth = std::nullopt, QWidget* parent = nullptr);
    ~SignVideoSection() override;

    VideoPlaybackModel* model() const noexcept { return model_.get(); }
    Content content() const noexcept { return content_; }
    AspectBox* videoArea() const noexcept { return area_; }
    QWidget* player() const noexcept { return player_; }
    QProgressBar* spinner() const noexcept { return spinner_; }
    QLabel* failureLabel() const noexcept { return failureText_; }
    QLabel* failureIcon() const noexcept { return failureIcon_; }
    QPushButton* retryButton() const noexcept { return retry_; }
    PlaybackTransportBar* transportBar() const noexcept { return bar_; }
    /// The picker's segments, one a clip; empty with one clip or none.
    const std::vector<QAbstractButton*>& signerSegments() const noexcept { return segments_; }

  private:
    void refresh();

    std::vector<std::string> clips_;
    SignViewServices services_;
    std::optional<int> heroWidth_;
    std::unique_ptr<VideoPlaybackModel> model_;
    Content content_ = Content::nothing;
    AspectBox* area_ = nullptr;
    QWidget* empty_ = nullptr;
    QWidget* player_ = nullptr;
    std::string playerURL_;
    QProgressBar* spinner_ = nullptr;
    QWidget* failure_ = nullptr;
    QLabel* failureIcon_ = nullptr;
    std::string failureSymbol_;  ///< the failure's icon, drawn again when the palette changes
    QLabel* failureText_ = nullptr;
    QPushButton* retry_ = nullptr;
    PlaybackTransportBar* bar_ = nullptr;
    QWidget* picker_ = nullptr;
    std::vector<QAbstractButton*> segments_;
};

}  // namespace korvala::ui
