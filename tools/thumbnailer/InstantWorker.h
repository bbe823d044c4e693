#pragma once
// quillbrook-thumbnailer --serve: a render worker (miniatures/worker/RenderServer.h) that
// draws with the instant renderer, after a page of its own has loaded the fonts, the
// picture decoders and the renderer's style sheets.
#include "miniatures/worker/RenderServer.h"

namespace qb {

// The worker's whole life; returns its exit status. Only tests ask for less than Full.
// `warm`: draw the page of its own first; a worker started for one page only (the one-shot
// thumbnailer's) spares it, as that page loads the same.
int serveInstantMiniatures(int& argc, char** argv, Fencing fencing = Fencing::Full, bool warm = true);

} // namespace qb
