#pragma once
// Stand-ins for the recording screens' tests: a player that draws a dark 4:3 frame named after
// what it was asked to play (so the screenshot tour shows where each video goes), and small
// files written at test time.
#include <QPainter>
#include <QWidget>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>

#include "korvala/ui/practice/RecordingViews.hpp"

namespace korvala::testing {

class StandInVideo final : public QWidget {
  public:
    StandInVideo(std::string url, QWidget* parent) : QWidget(parent), url(std::move(url)) {
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    }
    std::string url;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override { return std::min(width, 480) * 3 / 4; }
    QSize sizeHint() const override { return {480, 360}; }

    /// What a stand-in plays; empty for any other widget (or none).
    static std::string urlOf(QWidget* video) {
        auto* standIn = dynamic_cast<StandInVideo*>(video);
        return standIn ? standIn->url : std::string();
    }
    static ui::RecordingScreenServices::VideoFactory factory() {
        return [](const std::string& url, QWidget* parent) -> QWidget* {
            return new StandInVideo(url, parent);
        };
    }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const int w = std::min(width(), 480);
        const QRect frame((width() - w) / 2, 0, w, std::min(height(), w * 3 / 4));
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(40, 44, 52));
        painter.drawRoundedRect(frame, 8, 8);
        painter.setPen(QColor(220, 220, 220));
        painter.drawText(frame, Qt::AlignCenter,
                         QString::fromStdString(std::filesystem::path(url).filename().string()));
    }
};

inline void writeFile(const std::filesystem::path& file, const std::string& contents) {
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << contents;
}

}  // namespace korvala::testing
