#pragma once
// The direction of a list: which way its cells follow one another and it scrolls.

namespace hearth {

enum class e_Direction { Horizontal = 0, Vertical = 1 };

}  // namespace hearth
