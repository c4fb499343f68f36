#pragma once
// The style's standard icons, made once per run: the style decodes its images again on every
// call, and each new document asks for a toolbar's worth of them.

#include <QIcon>
#include <QStyle>

namespace app {

QIcon standardIcon(QStyle::StandardPixmap which);

} // namespace app
