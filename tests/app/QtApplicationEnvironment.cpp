/*
 * Registers the tests' Qt application during static initialisation.
 */
#include "QtTestApplication.hpp"

// Nothing reads the value; its initialiser makes the call.
[[maybe_unused]] static const bool registered =
    korvala::testing::registerQtApplication("korvala_app_tests");
