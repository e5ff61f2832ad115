#pragma once
// Row heights that follow the view's font and style: a delegate measures its rows in the fonts
// of the moment, and a view that has laid its rows out keeps their heights until told.
#include <QAbstractItemDelegate>
#include <QWidget>
#include <functional>

namespace korvala::ui {

/// Whenever `view`'s font or style changes, runs `refit` (which measures afresh whatever the
/// delegate measured beforehand; none when it measures on each call) and has `delegate` report
/// every row's height changed (`sizeHintChanged` for an invalid index), so that the view lays
/// its rows out again. Stops with the delegate.
void followViewFont(QAbstractItemDelegate& delegate, QWidget& view,
                    std::function<void()> refit = {});

}  // namespace korvala::ui
