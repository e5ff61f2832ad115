#pragma once
// The screen of one sign, given its id: the dictionary's loading placeholder, then the entry as
// soon as the sign is read (its examples and clips filling in after), a missing-sign message
// when the dictionary has no such sign, or the store's error with "Try again" when reading
// failed. Its title is the gloss, except inside the browser's pane.
#include <QStackedLayout>
#include <memory>

#include "korvala/ui/sign/SignPageModel.hpp"
#include "korvala/ui/sign/widgets/SignViewServices.hpp"
#include "korvala/ui/views/Page.hpp"

namespace korvala::ui {

class DictionaryLoadingView;
class EmptyStateView;
class MacSignEntry;

class SignPage : public Page {
    Q_OBJECT
  public:
    SignPage(std::int64_t signID, SignPageServices model, SignViewServices views,
             QWidget* parent = nullptr);
    ~SignPage() override;

    SignPageModel& model() const noexcept { return *model_; }
    /// What shows now.
    QWidget* current() const;
    DictionaryLoadingView* loadingView() const noexcept { return loading_; }
    EmptyStateView* missingView() const noexcept { return missing_; }
    EmptyStateView* failedView() const noexcept { return failed_; }
    MacSignEntry* entry() const noexcept { return entry_; }

  private:
    void refresh();

    SignViewServices views_;
    std::unique_ptr<SignPageModel> model_;
    QStackedLayout* stack_ = nullptr;
    DictionaryLoadingView* loading_ = nullptr;
    EmptyStateView* missing_ = nullptr;
    EmptyStateView* failed_ = nullptr;
    MacSignEntry* entry_ = nullptr;
};

}  // namespace korvala::ui
