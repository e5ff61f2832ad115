#pragma once
// The glossed words of one example sentence, fetched from the dictionary and shown as gloss
// chips. It takes no room until they are there, and none when the dictionary no longer has the
// example. Once fetched they are kept for as long as the view lives.
#include <QWidget>
#include <memory>

#include "korvala/data/SignExample.hpp"
#include "korvala/ui/app/AppDependencies.hpp"
#include "korvala/ui/app/DictionaryHandle.hpp"
#include "korvala/ui/threads/Executor.hpp"
#include "korvala/ui/threads/Worker.hpp"

class QVBoxLayout;

namespace korvala::ui {

class GlossChips;
class Router;

class ExampleGlosses : public QWidget {
    Q_OBJECT
  public:
    /// The query runs on `worker` and its result is applied through `mainThread`; all three
    /// and `dictionary` must outlive the view.
    ExampleGlosses(data::SignExample::ID exampleID, DictionaryHandle& dictionary, Worker& worker,
                   Executor& mainThread, Router* router, QWidget* parent = nullptr);
    ~ExampleGlosses() override;

    const std::vector<data::ExampleToken>& tokens() const noexcept { return tokens_; }
    /// Null while there are no tokens.
    GlossChips* chips() const noexcept { return chips_; }

  signals:
    void tokensChanged();

  private:
    void show(std::vector<data::ExampleToken> tokens);

    data::SignExample::ID exampleID_;
    Router* router_;
    std::vector<data::ExampleToken> tokens_;
    GlossChips* chips_ = nullptr;
    QVBoxLayout* layout_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    std::unique_ptr<DictionaryTask> task_;
};

}  // namespace korvala::ui
