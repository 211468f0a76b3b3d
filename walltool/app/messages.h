// Every modal message of the wall tool goes through this seam, so tests can
// read and answer them.
#pragma once

#include <QString>

class QWidget;

namespace tv {

class Messages {
public:
    virtual ~Messages() = default;
    virtual void critical(const QString &text) = 0; // lost connection
    virtual void exclamation(const QString &text) = 0; // wrong input, failed connect
    virtual void information(const QString &text) = 0; // completed operation
    virtual void plain(const QString &text) = 0; // OK only, no icon
    virtual bool question(const QString &text) = 0; // Yes / No
};

// The real boxes: plain text always, since some texts come from devices.
class QtMessages : public Messages {
public:
    explicit QtMessages(QWidget *parent = nullptr)
        : m_parent(parent)
    {
    }
    void setParent(QWidget *parent) { m_parent = parent; }
    void critical(const QString &text) override;
    void exclamation(const QString &text) override;
    void information(const QString &text) override;
    void plain(const QString &text) override;
    bool question(const QString &text) override;

private:
    QWidget *m_parent;
};

} // namespace tv
