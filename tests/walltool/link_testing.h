// The tests' way inside a link: its socket, its step bytes and a line
// written outside any job. The program has none of these: every write it
// makes is a job.
#pragma once

#include <QByteArray>
#include <QTcpSocket>

#include "device_link.h"

namespace tv {

struct DeviceLinkTesting {
    static QTcpSocket *socket(DeviceLink &link) { return link.m_socket; }
    static StepBytes &steps(DeviceLink &link) { return link.m_steps; }
    // Now, whatever job the link is running; false when not connected.
    static bool write(DeviceLink &link, const QByteArray &line) { return link.put(line, {}, false); }
};

} // namespace tv
