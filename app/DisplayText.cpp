// How the window shows Teletext bytes.
#include "app/DisplayText.h"

namespace quorvia {

QString DisplayText(std::string_view bytes)
{
    QString text(static_cast<qsizetype>(bytes.size()), QChar(u' '));
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const unsigned code = static_cast<unsigned char>(bytes[i]) & 0x7Fu;
        QChar shown(u' ');
        if (code == 0x7F)
            shown = QChar(u'\u25A0');
        else if (code >= 0x20)
            shown = QChar(static_cast<char16_t>(code));
        text[static_cast<qsizetype>(i)] = shown;
    }
    return text;
}

} // namespace quorvia
