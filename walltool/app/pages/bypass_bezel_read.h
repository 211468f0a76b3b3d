// `read_bypass_bezel_state`: the output 4 bypass and the bezel switch
// re-read through the system query's rows, then the bezel values by the page
// that shows them, with the progress the recall shows (20, 40, 60). The
// layout page owns it; the favourites page runs it after a recall.
#pragma once

#include "page_host.h"
#include "system_query.h"

namespace tv {

inline bool read_bypass_bezel_state(PageHost &host, Exchange &x)
{
    if (!host.guard())
        return false;
    host.setProgress(20);
    if (x.run(kBypassRead) != Exchange::Result::Done)
        return false;
    host.setProgress(40);
    if (x.run(kBezelSwitchRead) != Exchange::Result::Done)
        return false;
    host.setProgress(60);
    return host.read(Family::BezelRead, x);
}

} // namespace tv
