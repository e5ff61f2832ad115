#pragma once
// The rows of a list of topics: each topic's name (shown as it is, never looked up) and its
// number of signs, grouped in the learner's locale; read aloud as one row. QtCore only.
#include <QAbstractListModel>
#include <vector>

#include "korvala/data/Topic.hpp"

namespace korvala::ui {

class TopicListModel : public QAbstractListModel {
    Q_OBJECT
  public:
    enum Role {
        TopicNameRole = Qt::UserRole,  ///< the topic's name, which its route carries
        CountTextRole,                 ///< the number of signs as shown
    };
    using QAbstractListModel::QAbstractListModel;

    /// Replaces every row in one step.
    void setTopics(std::vector<data::Topic> topics);
    const std::vector<data::Topic>& topics() const noexcept { return topics_; }

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

  private:
    std::vector<data::Topic> topics_;
};

}  // namespace korvala::ui
