// Compiled by the layer checks (CMakeLists.txt here) and expected to fail on
// the second include: a layer sees its own headers but not those of the
// layer it must not see.
#include KORVANE_OWN_HEADER
#include KORVANE_UPPER_HEADER
