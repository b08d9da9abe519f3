/*
 * Chooses the form font by checking the installed families first, since QFont would silently
 * substitute a missing one.
 */
#include "qt/Fonts.h"

#include <QApplication>
#include <QFontDatabase>

namespace norvell {

QFont FormFont()
{
    if (QFontDatabase::families().contains(QStringLiteral("MS Sans Serif")))
        return QFont(QStringLiteral("MS Sans Serif"), 8);
    QFont font = QApplication::font();
    font.setPointSize(8);
    return font;
}

}  // namespace norvell
