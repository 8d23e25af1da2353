#pragma once
// Page zoom, the same steps on every engine: Ctrl + plus and minus (and the
// wheel with Ctrl) move one step, Ctrl + 0 goes back to 100 %.

namespace korvane::shell {

/// The level one step from `current` (1.0 is 100 %): `direction` > 0 zooms
/// in, < 0 out, 0 resets. Levels between steps snap to the next step; the
/// ends (30 % and 300 %) hold.
double next_zoom_level(double current, int direction);

}  // namespace korvane::shell
