#pragma once
// A rectangle as the drawing calls take it: left and top inside, right and bottom outside.
namespace qb::gdi {

struct Rect {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
    int width() const { return right - left; }
    int height() const { return bottom - top; }
    bool operator==(const Rect&) const = default;
};

} // namespace qb::gdi
