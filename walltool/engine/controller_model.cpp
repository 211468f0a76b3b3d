#include "controller_model.h"

namespace tv {

ControllerModel::ControllerModel(QObject *parent)
    : QObject(parent)
{
}

void ControllerModel::setRead(Value v, const QByteArray &raw, std::optional<int> number)
{
    Reading &r = m_values[std::size_t(v)];
    r.state = Reading::State::Read;
    r.raw = raw;
    r.number = number;
    r.outOfRange = !number || !row(v).inRange(*number);
    r.when = QDateTime::currentDateTimeUtc();
    emit changed(v);
}

void ControllerModel::setReadText(Value v, const QByteArray &raw, bool complete)
{
    Reading &r = m_values[std::size_t(v)];
    r.state = Reading::State::Read;
    r.raw = raw;
    r.number.reset();
    r.outOfRange = !complete;
    r.when = QDateTime::currentDateTimeUtc();
    emit changed(v);
}

void ControllerModel::setSent(Value v, int number)
{
    Reading &r = m_values[std::size_t(v)];
    r.state = Reading::State::Sent;
    r.raw = QByteArray::number(number);
    r.number = number;
    r.outOfRange = !row(v).inRange(number);
    r.when = QDateTime::currentDateTimeUtc();
    emit changed(v);
}

void ControllerModel::forget()
{
    for (int i = 0; i < kValueCount; ++i) {
        if (!m_values[std::size_t(i)].known())
            continue;
        m_values[std::size_t(i)] = {};
        emit changed(Value(i));
    }
}

} // namespace tv
