#pragma once

// Shared validation pieces: the muscle groups and Unicode-aware trimming and counting.

#include <array>
#include <string>
#include <string_view>

namespace ferlavo::model {

// The nine muscle-group keys, exactly as the database's check allows them.
inline constexpr std::array<std::string_view, 9> muscleGroups = {
    "brust", "ruecken", "schultern",   "bizeps",    "trizeps",
    "beine", "bauch",   "ganzkoerper", "sonstiges",
};

// Exact, case-sensitive membership.
bool ValidMuscleGroup(std::string_view mg);

// Removes every character with the Unicode White_Space property from both ends.
std::string TrimSpace(std::string_view s);

// Counts code points; an invalid byte counts as one.
size_t CountCodePoints(std::string_view s);

}  // namespace ferlavo::model
