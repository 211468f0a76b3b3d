// The window's input while one of its sequences runs: clicks and keys on
// the frames a sequence holds are kept and carried out, in order, once it
// is over; a button clicked several times meanwhile acts once. Everything
// else (page selectors, message boxes, windows of their own) acts at once.
#pragma once

#include <QObject>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <vector>

class QEvent;

namespace tv {

class HeldInput : public QObject {
    Q_OBJECT
public:
    // `held(w)`: input for `w` is held; `busy()`: a sequence still runs, so
    // the replay waits for the next stop().
    HeldInput(std::function<bool(QWidget *)> held, std::function<bool()> busy, QObject *parent = nullptr);
    ~HeldInput() override;

    void start();
    // Stops holding; what was held is carried out from the event loop.
    void stop();
    bool holding() const { return m_holding; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void replay();

    std::function<bool(QWidget *)> m_heldFor;
    std::function<bool()> m_busy;
    struct Held {
        QPointer<QWidget> target;
        std::unique_ptr<QEvent> event;
    };
    std::vector<Held> m_held;
    QList<QPointer<QWidget>> m_heldButtons; // at most one click each
    QList<QPointer<QWidget>> m_droppingRelease;
    bool m_holding = false;
};

} // namespace tv
