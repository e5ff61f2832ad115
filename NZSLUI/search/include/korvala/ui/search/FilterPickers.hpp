#pragma once
// The three pickers the filter bar opens: every handshape by group (and each whole group),
// the places on the body where the current results are made, and the topics. Each reports a
// choice through `chosen`; choosing the chosen value again reports none (the filter goes).
#include <QAbstractButton>
#include <QListWidget>
#include <QScrollArea>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "korvala/data/Handshape.hpp"
#include "korvala/data/SignLocation.hpp"
#include "korvala/data/Topic.hpp"
#include "korvala/ui/design/DiagramTile.hpp"

namespace korvala::ui {

/// A selectable diagram tile: a pale accent ground when selected.
class PickerTile : public QAbstractButton {
    Q_OBJECT
  public:
    PickerTile(DiagramTile* tile, bool selected, QWidget* parent = nullptr);
    DiagramTile* tile() const noexcept { return tile_; }
    bool isSelectedTile() const noexcept { return selected_; }
    QSize sizeHint() const override;

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    DiagramTile* tile_;
    bool selected_;
};

class HandshapePicker : public QScrollArea {
    Q_OBJECT
  public:
    HandshapePicker(std::optional<std::string> selection,
                    const std::vector<data::Handshape>& handshapes, QWidget* parent = nullptr);
    const std::vector<PickerTile*>& tiles() const noexcept { return tiles_; }
    /// The "Any in Group <g>" buttons, in group order.
    const std::vector<QAbstractButton*>& groupButtons() const noexcept { return groupButtons_; }
    /// Where the keyboard starts: the chosen tile or group, else the first group's button.
    QWidget* keyboardStart() const noexcept { return keyboardStart_; }

  signals:
    void chosen(const std::optional<std::string>& value);

  private:
    std::vector<PickerTile*> tiles_;
    std::vector<QAbstractButton*> groupButtons_;
    QWidget* keyboardStart_ = nullptr;
};

class LocationPicker : public QScrollArea {
    Q_OBJECT
  public:
    LocationPicker(std::optional<std::string> selection,
                   const std::vector<data::SignLocation>& locations,
                   const std::map<std::string, std::int64_t>& counts, QWidget* parent = nullptr);
    const std::vector<PickerTile*>& tiles() const noexcept { return tiles_; }
    /// Where the keyboard starts: the chosen tile, else the first.
    QWidget* keyboardStart() const noexcept { return keyboardStart_; }

  signals:
    void chosen(const std::optional<std::string>& value);

  private:
    std::vector<PickerTile*> tiles_;
    QWidget* keyboardStart_ = nullptr;
};

class TopicPicker : public QListWidget {
    Q_OBJECT
  public:
    TopicPicker(std::optional<std::string> selection, const std::vector<data::Topic>& topics,
                QWidget* parent = nullptr);

  signals:
    void chosen(const std::optional<std::string>& value);

  protected:
    void showEvent(QShowEvent* event) override;
};

}  // namespace korvala::ui
