// Dates written for people, in the user's locale and local time zone.
//
// Stand-in for the platform's date formatter styles. The month names come
// from the LC_TIME locale of the environment; the order of day, month and
// year is the English one in every locale (strftime has no per-locale
// "abbreviated style"). Callable from any thread.
#pragma once

#include <chrono>
#include <string>

namespace DateText {

// Abbreviated date style, no time: "Mar 5, 2024".
std::string abbreviated(std::chrono::system_clock::time_point t);

// Abbreviated month and year: "Mar 2024".
std::string monthYear(std::chrono::system_clock::time_point t);

}  // namespace DateText
