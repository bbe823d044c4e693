#pragma once
// Reduces a picture by area averaging (the "box" filter of the usual imaging libraries):
// each output pixel is the plain mean of the input pixels whose centres fall inside it.
// Done here rather than by QImage::scaled, which hands big pictures to a thread pool, so
// that a render stays on its own worker thread; and it is what the fidelity references
// were reduced with.
#include <QImage>
#include <QSize>

namespace qb::render {

// src in Format_RGB32, out no larger than src in either direction.
QImage boxReduce(const QImage& src, QSize out);

} // namespace qb::render
