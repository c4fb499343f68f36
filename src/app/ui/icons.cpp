/*
 * Looks up each style icon in a function-local hash and asks the application style only on a miss.
 */
#include "app/ui/icons.h"

#include <QApplication>
#include <QHash>

namespace app {

QIcon standardIcon(QStyle::StandardPixmap which)
{
    static QHash<int, QIcon> made;
    auto it = made.constFind(int(which));
    if (it != made.constEnd())
        return *it;
    return made.insert(int(which), QApplication::style()->standardIcon(which)).value();
}

} // namespace app
