// How a restore ended on one controller, in one text for every program
// that restores (the command line, Open wall, the designer's Send). A
// controller is restored only once it answered after the last line: a
// plan that ends in lines awaiting no answer ends with a read whose
// answer confirms them. A loss or a silence before that answer leaves it
// partly restored as soon as one setting line went out.
#pragma once

#include <QString>

#include "device_link.h"
#include "sequences.h"

namespace tv {

// Appends the confirming read ("RVER") to a plan whose last line awaits
// no answer; a plan that ends in an answered line is left as it is.
void endConfirmed(Plan &plan);

// Why a job did not end well: "no reply to SCBV within 5000 ms",
// "connection lost before the reply to RVER", "connection lost", "not
// connected", "interrupted"; empty for a job that did.
QString jobFailure(const JobResult &result);

struct RestoreOutcome {
    enum class State { Restored, Partly, Nothing };
    State state = State::Nothing;
    QString reason; // jobFailure(); empty when restored
    // "restored"; "REASON: nothing restored"; "REASON after 45 of 60
    // lines, the last answered "SCBV 4 30": partly restored".
    QString text;
};

// The outcome of `plan` (as restorePlan made it) ending with `result`.
RestoreOutcome restoreOutcome(const Plan &plan, const JobResult &result);
// A controller that no job reached (not connected, refused, interrupted
// before it was connected), with the reason as the caller knows it.
RestoreOutcome notReached(const QString &reason);

} // namespace tv
