// Common shape of the six feature pages (frame_control 0..5) and the
// network frame: each builds its widgets, owns its handlers, its reply
// parser and its step bytes, and registers the parser with the connection
// at its fixed place in the dispatch order.
#pragma once

#include <QWidget>

#include "page_host.h"

namespace tv {

// Dispatch order of the reply parsers (every reply reaches every slot).
namespace slot {
inline constexpr int kSystem = 1; // POWE MODN BYPA BEZE VERS
inline constexpr int kIo = 2; // RESO .. MUTE
inline constexpr int kNetRead = 3; // IPMD IP00
inline constexpr int kNetSet = 4; // net set, re-link, then DEFA (first match ends)
inline constexpr int kLayout = 5; // MNCM COCH, RFAV
inline constexpr int kImage = 6; // BRIV CONV SATV HUEV (unit 2)
inline constexpr int kImageReset = 7; // IMRE PIRE
inline constexpr int kIoReset = 8; // OSDR
inline constexpr int kWall = 9; // WDEF, else HOTK
inline constexpr int kBezelRead = 10; // CBHV CBVV (unit 2)
inline constexpr int kBezelSend = 11; // CBHC CBVC
inline constexpr int kWindow = 12; // manual window tags
} // namespace slot

class Page : public QWidget {
    Q_OBJECT
public:
    Page(PageHost &host, int index, QWidget *parent = nullptr);

    int index() const { return m_index; }
    // This page's step of the window's Refresh; true when it completed (a
    // page with nothing to read has nothing to fail).
    virtual bool refreshRead() { return true; }

protected:
    PageHost &m_host;
    int m_index;
};

} // namespace tv
