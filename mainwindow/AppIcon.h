#pragma once
// Quillbrook's icon: a sheet of stationery with a coloured border strip and a pen stroke,
// drawn on a 16-unit grid so that each size is painted crisp rather than scaled. The
// window uses it, and the build draws the desktop's PNG icons with it.
#include <QPainter>

namespace qb {

// Paints the icon into the square (0, 0, size, size) of `p`, over what is there.
void paintAppIcon(QPainter& p, int size);

} // namespace qb
