// The window's two fonts, taken from what is installed.
#pragma once

#include <QFont>
#include <QString>

#include <initializer_list>

namespace quorvia {

// The first of `families` that the font database knows, else the last one (fontconfig then
// substitutes what it has).
QString FirstInstalledFamily(std::initializer_list<const char *> families);

// "Tahoma" 8 pt for captions. Without it, Liberation Sans 7.5 pt (DejaVu Sans where that is
// missing too): at 8 pt both are wider than Tahoma and cut captions in the fixed layout; at
// 7.5 pt Liberation Sans has Tahoma's 11-pixel line and captions fit.
QFont CaptionFont();
// "Courier New" 8 pt for the memos. Without it, Liberation Mono, which has its metrics.
QFont MemoFont();

} // namespace quorvia
