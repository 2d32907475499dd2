#pragma once

// Shared validation pieces: the muscle groups and Unicode-aware trimming and counting.

#include <array>
#include <string>
#include <string_view>

#include "platform/errors/error.h"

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

// The rule of every stored name (exercises, training sets, in the API and in an import):
// trimmed in place, then 1 to 100 characters, and no control characters (U+0000–U+001F,
// U+007F–U+009F). A NUL would cut the name short in SQLite's own length checks, and a line
// break or an escape code has no business in a list entry.
Status ValidateName(std::string& name);

}  // namespace ferlavo::model
