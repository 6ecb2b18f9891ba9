#pragma once
// A float in its default text form: the shortest text that reads back as the same float
// ("12.5", "0.1", "3"). Stateless.

#include <string>

namespace hearth {

std::string FloatText(float value);

}  // namespace hearth
