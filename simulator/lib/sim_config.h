// The zarn-sim controllers file: how many controllers, where they start,
// and what differs per controller. JSON, for example
//   { "count": 255, "first": "10.77.0.10",
//     "all": { "faults": { "replyDelayMs": 20 } },
//     "controllers": [ { "index": 3, "description": "Lobby",
//                        "faults": { "silentMnemonics": ["RVER"] } } ] }
// Keys of a controller: mac ("00:1C:5A:00:00:04"), ip, productId (hex),
// productName, serialNumber, firmwareVersion, firmwareCode, hardwareVersion,
// description, ipMode (0 Static, 1 DHCP), subnetMask, gateway, dns,
// webPort, telnetPort, faults { the fields of sim::Faults; replyValues maps
// a command line or mnemonic to a value text or to { "unit": k, "text": t } }.
#pragma once

#include "zarn_sim.h"

#include <QJsonObject>

namespace sim {

struct ControllerSpec {
    ControllerConfig config;
    Faults faults;
};

struct SimFile {
    int count = 1;
    QHostAddress first; // null: the caller's default
    QJsonObject all; // applied to every controller first
    QList<QJsonObject> controllers; // each with "index"
};

// False with a reason for malformed JSON, unknown keys or bad values.
bool parseSimFile(const QByteArray &json, SimFile &out, QString *error);
bool applyOverrides(const QJsonObject &o, ControllerSpec &entry, QString *error);
bool parseFaults(const QJsonObject &o, Faults &faults, QString *error);

// The controllers a file describes, starting from defaultConfig.
bool buildControllers(
    const SimFile &file, const QHostAddress &defaultFirst, QList<ControllerSpec> &out, QString *error);

} // namespace sim
