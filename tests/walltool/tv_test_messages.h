// Message seam for the wall tool's tests: records every box, answers
// questions from a script, and lets cleanup() fail on a box no test took.
#pragma once

#include <QApplication>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QTest>

#include <functional>

#include "form1.h"
#include "messages.h"

// True while no wall tool window has a sequence under way: a click returns
// before its sequence ends, so what it ends with is looked at after this.
inline bool windowsIdle()
{
    for (QWidget *w : QApplication::topLevelWidgets())
        if (auto *f = qobject_cast<tv::Form1 *>(w); f && f->busy())
            return false;
    return true;
}

// A click as the operator makes it, and whatever sequence it starts run to
// its end (the click itself returns at once).
inline void click(QWidget *w, Qt::KeyboardModifiers modifiers = {}, QPoint pos = {})
{
    QTest::mouseClick(w, Qt::LeftButton, modifiers, pos);
    (void)QTest::qWaitFor(windowsIdle, 30000);
}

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
        (void)QTest::qWaitFor(idle ? idle : windowsIdle, 30000);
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
    // True once the windows have nothing under way (windowsIdle unless set).
    std::function<bool()> idle;
};

inline RecordingMessages::Box box(const char *style, const char *text)
{
    return { QLatin1String(style), QLatin1String(text) };
}
