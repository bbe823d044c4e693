#pragma once
// How much of the local files a page names the miniature engines read: the instant
// renderer and the browser-engine refiner keep the same limits. A file over its limit is
// refused whole, not cut.
#include <QtGlobal>

namespace qb::render::limits {

inline constexpr qint64 kPageBytes = 4LL * 1024 * 1024;           // a page, or a page in a frame
inline constexpr qint64 kPictureBytes = 32LL * 1024 * 1024;       // one picture file
inline constexpr qint64 kPictureBytesPerPage = 128LL * 1024 * 1024; // all pictures of a page
inline constexpr qint64 kStyleSheetBytes = 1024 * 1024;           // one style sheet
inline constexpr qint64 kStyleSheetBytesPerPage = 4 * 1024 * 1024; // all style sheets of a page

} // namespace qb::render::limits
