#include "restore_outcome.h"

#include "wall_file.h"

namespace tv {

namespace {

Sequence confirmation()
{
    return seq::read(Family::System, row(Value::Firmware).step, 1);
}

} // namespace

void endConfirmed(Plan &plan)
{
    for (auto s = plan.sequences.rbegin(); s != plan.sequences.rend(); ++s) {
        if (s->steps.empty())
            continue;
        if (s->steps.back().until == 0)
            plan.then(confirmation());
        return;
    }
}

QString jobFailure(const JobResult &r)
{
    switch (r.outcome) {
    case Outcome::Done: return {};
    case Outcome::NoReply:
        return r.boundMs > 0 ? QStringLiteral("no reply to %1 within %2 ms").arg(r.awaited).arg(r.boundMs)
                             : QStringLiteral("no reply to %1").arg(r.awaited);
    case Outcome::Lost:
        if (r.unconnected)
            return QStringLiteral("not connected");
        return r.awaited.isEmpty() ? QStringLiteral("connection lost")
                                   : QStringLiteral("connection lost before the reply to %1").arg(r.awaited);
    case Outcome::Cancelled: return QStringLiteral("interrupted");
    }
    return {};
}

RestoreOutcome notReached(const QString &reason)
{
    return { RestoreOutcome::State::Nothing, reason, reason + QStringLiteral(": nothing restored") };
}

RestoreOutcome restoreOutcome(const Plan &plan, const JobResult &r)
{
    if (r.outcome == Outcome::Done)
        return { RestoreOutcome::State::Restored, {}, QStringLiteral("restored") };
    const QString reason = jobFailure(r);
    // The probe sets nothing: a controller that took only it is untouched.
    const int probe = restoreProbeLines(plan);
    if (r.written <= probe)
        return notReached(reason);
    const int total = int(plan.lines().size());
    const QString answered = r.answered.isEmpty()
        ? QStringLiteral("none answered")
        : QStringLiteral("the last answered \"%1\"").arg(QString::fromLatin1(r.answered));
    return { RestoreOutcome::State::Partly, reason,
        QStringLiteral("%1 after %2 of %3 lines, %4: partly restored")
            .arg(reason)
            .arg(r.written)
            .arg(total)
            .arg(answered) };
}

} // namespace tv
