#pragma once
// Short, localised labels for how a sign is produced ("Directional", "Contains numbers"), as the
// sign page's production section and the inspector list them.
#include <QStringList>

#include "korvala/data/Sign.hpp"

namespace korvala::ui {

/// One label for each production flag of the sign that is set, in a fixed order: one or two
/// hands, directional, locatable, fingerspelling, contains numbers. None for a sign with none.
QStringList featureLabels(const data::Sign& sign);

}  // namespace korvala::ui
