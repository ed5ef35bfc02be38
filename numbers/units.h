#pragma once

// The length units G-code switches between (G20 inch, G21 millimetre).

namespace tessaro {

// G20 and G21 convert between the two by this exact factor.
inline constexpr double kMillimetresPerInch = 25.4;

}  // namespace tessaro
