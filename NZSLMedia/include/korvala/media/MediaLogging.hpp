#pragma once
// The media libraries write an information line for every clip they open (their encoder and
// decoder versions); a program that opens many clips keeps only warnings and errors.
namespace korvala::media {

/// Drops the media libraries' information and debug lines from here on, process-wide.
void logOnlyWarnings();

}  // namespace korvala::media
