#pragma once
// The two interface values that belong to revealing a route in the desktop dictionary browser.

namespace korvala::ui {

/// Both default to false and compare by value.
struct BrowserEnvironment {
    /// Set by the desktop root views for the content they show; read by `RevealInBrowser`.
    bool revealsInBrowser = false;
    /// Set by the desktop sign-entry pane for the sign page it shows; read by the sign page.
    bool isInSignBrowser = false;
    friend bool operator==(const BrowserEnvironment&, const BrowserEnvironment&) = default;
};

}  // namespace korvala::ui
