#pragma once
// The core's messages through Qt's logging: each of the core's categories ("korvala.sync",
// "korvala.video", …) becomes the Qt logging category of that name, so that its warnings reach
// standard error (or the session's journal) by Qt's own rules, and QT_LOGGING_RULES turns on
// its routine debug and info lines, which are off by default.
namespace korvala::ui {

/// Installs the sink, once at the start of a program.
void installCoreLogging();

}  // namespace korvala::ui
