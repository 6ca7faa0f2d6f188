// The rules a clip's times follow before anything runs: which spans are accepted, how a time is
// written for ffmpeg, and the part of a generated clip name that carries the times.
#pragma once

#include <string>

namespace reelhold {

// Accepts finite times with 0 <= start < end; otherwise throws AppError (Internal) "End time must
// be after start time", whichever condition failed.
void check_clip_times(double start, double end);

// Seconds in fixed-point notation with exactly three decimals, correctly rounded: 12.5 gives
// "12.500". Any finite time is written in full, however large.
std::string clip_time_text(double seconds);

// Seconds rounded to the nearest whole number, an exact half going to the even neighbour (0.5
// gives "0", 1.5 gives "2", 2.5 gives "2"), written without a decimal point. Never converted to
// an integer type, so a huge finite time is written in full rather than wrapped.
std::string whole_seconds_text(double seconds);

// "_clip_<start>-<end>" in whole seconds: 12.5 and 75.25 give "_clip_12-75".
std::string clip_name_suffix(double start, double end);

}  // namespace reelhold
