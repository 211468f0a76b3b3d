// What every page builds and shows the same way: a command line as the
// socket takes it, and device text made safe to show in a control.
#pragma once

#include <QByteArray>
#include <QString>

#include <initializer_list>
#include <string_view>

#include "control_protocol.h"

namespace tv::text {

// "MNEM a b\r\n" (see control::commandLine) as bytes for the socket.
inline QByteArray line(std::string_view mnemonic, std::initializer_list<control::Arg> args = {})
{
    const std::string l = control::commandLine(mnemonic, args);
    return QByteArray(l.data(), qsizetype(l.size()));
}

// Device text for a caption or a message: anything but printable ASCII
// shows as "?", so a stray control character cannot garble the window.
inline QString shown(std::string_view text)
{
    QString s = QString::fromLatin1(text.data(), qsizetype(text.size()));
    for (QChar &ch : s)
        if (ch.unicode() < 0x20 || ch.unicode() >= 0x7f)
            ch = QLatin1Char('?');
    return s;
}

inline QString shown(const QByteArray &text)
{
    return shown(std::string_view(text.constData(), std::size_t(text.size())));
}

} // namespace tv::text
