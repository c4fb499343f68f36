#include "app/web_search.h"

#include "app/cfg.h"
#include "platform/shell.h"

#include <QUrl>

namespace app {

QString webSearchAddress(const QString &text)
{
    // Encoded so that the typed text cannot change the address beyond its query.
    return cfg().GetString(kWebSearchSetting, kWebSearchDefault) +
           QString::fromLatin1(QUrl::toPercentEncoding(text));
}

void WebSearch(const QString &text)
{
    platform::shellOpen(webSearchAddress(text));
}

} // namespace app
