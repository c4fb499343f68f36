#pragma once
#include <QString>

namespace app {

// A target of the main window's search box.
class IFindStrategy
{
public:
    virtual ~IFindStrategy() = default;
    virtual void Find(const QString &text) = 0;
};

} // namespace app
