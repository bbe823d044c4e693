#pragma once
// A page's lengths in whole pixels, saturated. A percentage of a large box, or a length
// litehtml hands over, can lie past int's range, where litehtml's own conversion
// (css_length::calc_percent, a plain cast) is undefined.
#include <litehtml.h>

#include <algorithm>
#include <cmath>

namespace qb::render {

// Far past any page a miniature shows, and small enough that sums of a hundred of them
// stay within an int.
inline constexpr double kMaxPagePixels = double(1 << 24);

inline int saturatedPixels(double v)
{
    if (std::isnan(v))
        return 0;
    return int(std::clamp(v, -kMaxPagePixels, kMaxPagePixels));
}

// The length in pixels, a percentage taken of base; 0 for auto.
inline int lengthPixels(const litehtml::css_length& length, int base)
{
    if (length.is_predefined())
        return 0;
    const double v = length.val();
    return saturatedPixels(length.units() == litehtml::css_units_percentage ? double(base) * v / 100.0 : v);
}

} // namespace qb::render
