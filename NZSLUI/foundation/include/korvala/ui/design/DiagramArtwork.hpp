#pragma once
// One handshape or location diagram picture, shown as ink (keyed) or on paper. While it loads,
// and when it cannot be loaded, its area stays empty; a picture loaded before is shown at once.
#include <QImage>
#include <QString>
#include <QWidget>

#include "korvala/ui/design/Design.hpp"

namespace korvala::ui {

class DiagramArtwork : public QWidget {
    Q_OBJECT
  public:
    DiagramArtwork(QString url, bool keyed, QWidget* parent = nullptr);

    const QString& url() const noexcept { return url_; }
    bool keyed() const noexcept { return keyed_; }
    /// The scheme follows the palette's (see `colourScheme`): it is read when the view is made
    /// and again whenever its palette changes; setting it holds until the palette next changes.
    void setColourScheme(ColourScheme scheme);
    ColourScheme scheme() const noexcept { return scheme_; }
    bool isLoaded() const noexcept { return !picture_.isNull(); }

  signals:
    void loaded();

  protected:
    void changeEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

  private:
    QString url_;
    bool keyed_;
    ColourScheme scheme_ = ColourScheme::light;
    QImage picture_;
};

}  // namespace korvala::ui
