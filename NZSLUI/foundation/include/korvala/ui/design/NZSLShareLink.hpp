#pragma once
// Below search results: a link to the outside community site where signs can be looked for
// and requested ("Try NZSL Share"), and the footer that asks whether the learner found it.
#include <QString>
#include <QUrl>
#include <QWidget>
#include <optional>

class QAbstractButton;

namespace korvala::ui {

class NZSLShareLink : public QWidget {
    Q_OBJECT
  public:
    /// The community site's host.
    static QString siteHost();
    /// "https://<host>/search" with exactly one query item, term=<term> (percent-encoded).
    /// Nothing when no URL results.
    static std::optional<QUrl> searchURL(const QString& term);
    static std::optional<QUrl> searchURL(const QString& term, const QString& host);

    explicit NZSLShareLink(QString term, QWidget* parent = nullptr);

    const QString& term() const noexcept { return term_; }
    /// The link's button; none when there is no URL.
    QAbstractButton* button() const noexcept { return button_; }

  protected:
    void changeEvent(QEvent* event) override;

  private:
    void paintIcon();

    QString term_;
    QAbstractButton* button_ = nullptr;
};

class NZSLShareFooter : public QWidget {
    Q_OBJECT
  public:
    explicit NZSLShareFooter(QString term, QWidget* parent = nullptr);
    NZSLShareLink* link() const noexcept { return link_; }

  private:
    NZSLShareLink* link_ = nullptr;
};

}  // namespace korvala::ui
