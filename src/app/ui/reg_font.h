#pragma once
// Fonts kept as registry values: "<prefix>_FONT_NAME", "_SIZE", "_COLOR" and the four style flags.

#include <QColor>
#include <QFont>

namespace app {

struct RegFont {
    QFont font;
    QColor color;
};

void RegSaveFont(const QString &prefix, const RegFont &font, const QString &key);
RegFont RegLoadFont(const QString &prefix, const RegFont &font, const QString &key);

} // namespace app
