/*
 * Prints errors and scores in failed GoogleTest assertions, which find these overloads by
 * argument-dependent lookup, so they must stay in the types' own namespace.
 */
#pragma once
// Readable test failure output for the scoring types.
#include <ostream>

#include "korvala/practice/InterpretationScore.hpp"
#include "korvala/practice/ScoringError.hpp"

namespace korvala::practice {

inline void PrintTo(const ScoringError& error, std::ostream* out) {
    *out << "ScoringError(" << error.description() << ")";
}

// A missing comment prints as none without quotes, which sets it apart from the text "none".
inline void PrintTo(const InterpretationScore& score, std::ostream* out) {
    *out << "InterpretationScore(" << score.score << ", "
         << (score.comment ? "\"" + *score.comment + "\"" : "none") << ")";
}

}  // namespace korvala::practice
