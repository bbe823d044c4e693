// quillbrook-thumbnailer --serve without its system-call filter and file fence, for the
// test that shows the fences change no picture.
#include "tools/thumbnailer/InstantWorker.h"

int main(int argc, char** argv)
{
    return qb::serveInstantMiniatures(argc, argv, qb::Fencing::LimitsOnly);
}
