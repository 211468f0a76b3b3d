#include "visible_text.h"

namespace tessellan {

QString visibleText(const std::string &text)
{
    QString out;
    out.reserve(qsizetype(text.size()));
    for (const char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        if (c < 0x20)
            out += QChar(0x2400 + c); // the Control Pictures block: NUL to US
        else if (c == 0x7F)
            out += QChar(0x2421); // DEL
        else if (c >= 0x80 && c < 0xA0)
            out += QChar(0xFFFD); // C1 controls have no picture of their own
        else
            out += QChar(c); // Latin-1
    }
    return out;
}

} // namespace tessellan
