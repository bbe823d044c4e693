#pragma once
// The screen's mouse pointer: the default arrow, or the hourglass over every window of the
// program while it is busy.
namespace qb::MousePointer {

enum Kind { Default, Hourglass };

void set(Kind kind);
Kind current();

} // namespace qb::MousePointer
