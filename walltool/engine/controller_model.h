// The values of one controller, as read from it or as last sent to it.
// Parsers write here, never into widgets; a value a control cannot show
// stays here, raw and flagged, and the view decides what to show.
#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QObject>
#include <QString>

#include <array>
#include <optional>

#include "controller_values.h"

namespace tv {

struct Reading {
    enum class State { Unknown, Read, Sent };
    State state = State::Unknown;
    std::optional<int> number; // absent for address texts and unreadable values
    QByteArray raw; // the value text as it came (three characters; an address: all four octets)
    bool outOfRange = false; // raw holds no number in the row's range
    // Of the read or the send; UTC, since local time asks the system for
    // its time zone on every call, and this is taken for every reply.
    QDateTime when;

    bool known() const { return state != State::Unknown; }
    // A number the row's range holds: what a control may show.
    bool usable() const { return known() && number && !outOfRange; }
};

class ControllerModel : public QObject {
    Q_OBJECT
public:
    explicit ControllerModel(QObject *parent = nullptr);

    // Identity: the MAC is known from a search only; the control channel
    // never reports it.
    QString mac() const { return m_mac; }
    void setMac(const QString &mac) { m_mac = mac; }
    QString address() const { return m_address; }
    void setAddress(const QString &address) { m_address = address; }

    const Reading &reading(Value v) const { return m_values[std::size_t(v)]; }
    std::optional<int> number(Value v) const
    {
        const Reading &r = reading(v);
        return r.usable() ? r.number : std::nullopt;
    }

    // From a reply: `raw` is the value text, `number` its meaning when it
    // has one. Out of range when the number is missing or outside the row.
    void setRead(Value v, const QByteArray &raw, std::optional<int> number);
    // An address text from the network read (raw as sent, "192.168.001.010").
    void setReadText(Value v, const QByteArray &raw, bool complete);
    // As sent to the controller (the layout is only ever known this way).
    void setSent(Value v, int number);
    void forget(); // every value back to unknown

signals:
    void changed(tv::Value value);

private:
    std::array<Reading, kValueCount> m_values {};
    QString m_mac;
    QString m_address;
};

} // namespace tv
