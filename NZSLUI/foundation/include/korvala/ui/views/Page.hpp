#pragma once
// The contract between a screen and the window that shows it: the page's title, whether the
// window offers its About button beside it, and the page's own toolbar items. The window
// follows the three change signals; each is emitted only on a real change.
#include <QAction>
#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>

namespace korvala::ui {

class Page : public QWidget {
    Q_OBJECT
  public:
    explicit Page(QWidget* parent = nullptr) : QWidget(parent) {}

    const QString& title() const noexcept { return title_; }
    bool showsAbout() const noexcept { return showsAbout_; }
    /// The page's toolbar items in order (actions the page owns).
    QList<QAction*> toolbarItems() const;

  signals:
    void titleChanged(const QString& title);
    void showsAboutChanged(bool shows);
    void toolbarItemsChanged();

  protected:
    void setTitle(const QString& title);
    void setShowsAbout(bool shows);
    void setToolbarItems(const QList<QAction*>& items);

  private:
    QString title_;
    bool showsAbout_ = false;
    QList<QPointer<QAction>> toolbarItems_;
};

}  // namespace korvala::ui
