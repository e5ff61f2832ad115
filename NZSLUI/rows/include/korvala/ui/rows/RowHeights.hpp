#pragma once
// Row heights that follow the view's font and style: a delegate measures its rows in the fonts
// of the moment, and a view that has laid its rows out keeps their heights until told.
#include <QAbstractItemDelegate>
#include <QFont>
#include <QWidget>
#include <functional>

namespace korvala::ui {

/// Whenever `view`'s font or style changes, runs `refit` (which measures afresh whatever the
/// delegate measured beforehand; none when it measures on each call) and has `delegate` report
/// every row's height changed (`sizeHintChanged` for an invalid index), so that the view lays
/// its rows out again. Stops with the delegate.
void followViewFont(QAbstractItemDelegate& delegate, QWidget& view,
                    std::function<void()> refit = {});

/// Has `fit` measure a delegate's rows in its view's font now and whenever that font or style
/// changes (`followViewFont`), where `parent` is the view; in the application's font, once,
/// where it is none (the owner then fits it).
void fitToViewFont(QAbstractItemDelegate& delegate, QObject* parent,
                   std::function<void(const QFont& viewFont)> fit);

/// One of the design's fonts at the text size of a view whose font is `viewFont`: scaled by
/// that font's `textScale`, as the rest of the interface follows the desktop's text size.
QFont atViewTextSize(QFont designFont, const QFont& viewFont);

}  // namespace korvala::ui
