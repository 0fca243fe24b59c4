// The lines of the exit report, worked out from an interval's length in
// microseconds. The library carries a signed count upward by truncating
// division; this takes the magnitude apart into whole seconds and
// microseconds, splits the seconds, and puts the sign on each field that is
// not zero, so a slip in the library's signed arithmetic shows up here
// instead of being repeated. It holds for an interval of one sign: a total
// of mixed signs keeps mixed fields, which no single length describes.
#pragma once

#include <cstdio>
#include <string>

inline constexpr long long micros_per_second = 1000000;

// "%dH-%dM-%dS-%dus" as the report writes it for an interval of that length.
inline std::string duration(long long micros)
{
    const char *sign = micros < 0 ? "-" : "";
    unsigned long long magnitude = static_cast<unsigned long long>(micros);
    if (micros < 0)
        magnitude = 0 - magnitude;
    unsigned long long seconds = magnitude / micros_per_second;
    unsigned long long fraction = magnitude % micros_per_second;
    auto field = [sign](unsigned long long value, const char *unit) {
        return (value != 0 ? sign : "") + std::to_string(value) + unit;
    };
    return field(seconds / 3600, "H-") + field(seconds / 60 % 60, "M-") + field(seconds % 60, "S-") +
           field(fraction, "us");
}

inline std::string timer_line(int start_tag, int stop_tag, long long micros)
{
    char tags[64];
    std::snprintf(tags, sizeof tags, "Timer@%04d-%04d: ", start_tag, stop_tag);
    return tags + duration(micros) + "\n";
}

inline std::string total_line(long long micros)
{
    return "TOTAL: " + duration(micros) + "\n";
}
