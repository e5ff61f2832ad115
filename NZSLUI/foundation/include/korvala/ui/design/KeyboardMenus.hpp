#pragma once
// A button's menu opened from the keyboard (Space, or Return on the button) opens with its first
// item lit, as a menu bar's menu opened by its key does, so that Return chooses it and Down goes
// on from it. Opened by the pointer, it lights nothing until the pointer moves over an item.
class QToolButton;

namespace korvala::ui {

/// Makes `button`'s menu (set already) open so. Main thread only.
void menuOpensOnFirstItemByKeys(QToolButton& button);

}  // namespace korvala::ui
