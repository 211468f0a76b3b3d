// One parser per family: it takes a reply only at the step its family's
// byte holds, writes what the reply carries into the controller's model and
// moves the step on. Read families follow the value table, acknowledged
// writes the acknowledgement rows.
#pragma once

#include <string_view>

#include "controller_model.h"
#include "reply_families.h"

namespace tv {

// True when `family`'s parser took `reply`.
bool parseReply(Family family, std::string_view reply, StepBytes &steps, ControllerModel &model);

// Every family's parser in reception order, as one arrival is offered to
// them: in a "first match" position the first that takes it ends the
// position. `parse` is called per family and says whether it took it.
template <class Parse> void dispatchInOrder(Parse &&parse)
{
    int ended = -1;
    for (const FamilyInfo &i : kReception) {
        if (i.position == ended)
            continue;
        if (parse(i.family) && i.firstMatchEnds)
            ended = i.position;
    }
}

} // namespace tv
