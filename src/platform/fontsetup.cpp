// Stands for the Windows font 宋体 that the style sheets name.
#include "fontsetup.h"

#include <QFont>

namespace platform {

void installFontSubstitutions()
{
    QFont::insertSubstitution(QStringLiteral("宋体"), QStringLiteral("Noto Sans CJK SC"));
}

} // namespace platform
