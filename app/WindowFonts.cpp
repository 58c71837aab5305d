// The window's two fonts, taken from what is installed.
#include "app/WindowFonts.h"

#include <QFontDatabase>
#include <QStringList>

namespace quorvia {

QString FirstInstalledFamily(std::initializer_list<const char *> families)
{
    const QStringList installed = QFontDatabase::families();
    QString family;
    for (const char *name : families) {
        family = QString::fromLatin1(name);
        if (installed.contains(family, Qt::CaseInsensitive))
            return family;
    }
    return family;
}

QFont CaptionFont()
{
    QFont font(FirstInstalledFamily({"Tahoma", "Liberation Sans", "DejaVu Sans"}));
    // Tahoma 8 pt is 11 pixels high and narrow; the stand-ins are wider at the same size and
    // match its height and widths at 7.5 pt.
    if (font.family() == QLatin1String("Tahoma"))
        font.setPointSize(8);
    else
        font.setPointSizeF(7.5);
    return font;
}

QFont MemoFont()
{
    QFont font(FirstInstalledFamily({"Courier New", "Liberation Mono", "DejaVu Sans Mono"}));
    font.setPointSize(8);
    font.setStyleHint(QFont::TypeWriter);
    return font;
}

} // namespace quorvia
