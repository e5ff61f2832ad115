#pragma once
// The sizes of the sign entry's arrangements, as plain arithmetic the widgets lay out: which
// arrangement the entry takes at a width, and where the hero sets its clip beside its words.
namespace korvala::ui {

/// The entry's left and right inset, and the space between its two columns.
inline constexpr int entryMargin = 28;
inline constexpr int entryGap = 32;
/// The narrowest width inside the margins that takes the two-column arrangement.
inline constexpr int entryTwoColumnWidth = 640;

/// Whether an entry whose width inside the margins is `innerWidth` shows two columns.
constexpr bool entryUsesTwoColumns(int innerWidth) {
    return innerWidth >= entryTwoColumnWidth;
}

/// Where the hero places its clip and words, for a measured width and a trailing inset.
struct SignHeroGeometry {
    /// The clip's width: at most 480, and 0 (with the clip hidden) where the frame is narrower
    /// than twice the inset.
    double clipWidth = 0;
    /// The second length handed to the clip builder: a third of the full width.
    double clipSecondLength = 0;
    /// How far the clip's leading edge lies from the hero's leading edge.
    double clipOffset = 0;
    /// The words column's width; never negative.
    double wordsWidth = 0;
    /// False before the first measurement and while the clip has no width.
    bool clipVisible = false;
    /// The hero reaches this far past the trailing edge of the space it is given.
    double trailingOverhang = 0;
};

inline constexpr double heroMaximumClipWidth = 480;

SignHeroGeometry signHeroGeometry(double measuredWidth, double inset);

/// The narrowest clip a hero shows beside its words; a narrower one is hidden.
inline constexpr double heroMinimumClipWidth = 120;

/// `geometry` with its clip clear of words that reach `wordsExtent` from the leading edge: the
/// clip keeps its trailing edge and starts `gap` past the words, narrower where it must be,
/// and is hidden where less than `heroMinimumClipWidth` would be left.
SignHeroGeometry clearOfWords(SignHeroGeometry geometry, double wordsExtent, double gap);

}  // namespace korvala::ui
