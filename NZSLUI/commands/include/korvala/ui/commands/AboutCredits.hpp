#pragma once
// The credits of the about panel: a disclaimer that Korvala is independent of the dictionary's
// makers, a blank line, then the dataset's full credit.
#include <QString>

namespace korvala::ui {

/// The name of the dataset's creator as the disclaimer names it: the creator up to its first
/// comma.
QString creatorName();
/// The disclaimer's two sentences, looked up in the string table.
QString aboutDisclaimer();
/// The disclaimer, two line feeds and the full credit.
QString aboutCredits();

}  // namespace korvala::ui
