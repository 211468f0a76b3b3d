// Every message box of ZARN goes through here, so tests can see and answer them.
#pragma once

#include <QString>

namespace zarn {

class Messages {
public:
    virtual ~Messages() = default;
    // Stop icon, OK button.
    virtual void critical(const QString &title, const QString &text) = 0;
};

// The real one: a modal QMessageBox, plain text only.
class MessageBoxes : public Messages {
public:
    void critical(const QString &title, const QString &text) override;
};

} // namespace zarn
