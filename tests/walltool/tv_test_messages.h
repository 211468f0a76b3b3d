// Message seam for the wall tool's tests: records every box, answers
// questions from a script, and lets cleanup() fail on a box no test took.
#pragma once

#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QTest>

#include <functional>

#include "messages.h"

class RecordingMessages : public tv::Messages {
public:
    using Box = QPair<QString, QString>; // style, text
    using Boxes = QList<Box>;

    void critical(const QString &t) override { shown << Box { QStringLiteral("critical"), t }; }
    void exclamation(const QString &t) override { shown << Box { QStringLiteral("exclamation"), t }; }
    void information(const QString &t) override { shown << Box { QStringLiteral("information"), t }; }
    void plain(const QString &t) override { shown << Box { QStringLiteral("plain"), t }; }
    bool question(const QString &t) override
    {
        shown << Box { QStringLiteral("question"), t };
        return answers.isEmpty() ? false : answers.takeFirst();
    }

    // The boxes shown so far, once the window's work under way has ended
    // (a click returns before its sequence does); the test has now seen them.
    Boxes take()
    {
        if (idle)
            QTest::qWaitFor(idle, 30000);
        Boxes out = shown;
        shown.clear();
        return out;
    }
    QString describe() const
    {
        QStringList parts;
        for (const Box &b : shown)
            parts << b.first + QStringLiteral(": ") + b.second;
        return parts.join(QStringLiteral(" | "));
    }

    Boxes shown;
    QList<bool> answers;
    // True once the window has nothing under way; set by the rig.
    std::function<bool()> idle;
};

inline RecordingMessages::Box box(const char *style, const char *text)
{
    return { QLatin1String(style), QLatin1String(text) };
}
