#pragma once
#include <QString>

namespace app {

constexpr const char *kWebSearchSetting = "ISearch";
constexpr const char *kWebSearchDefault = "https://www.google.com/search?q=sql+";

// The address of a web search for text: the search prefix followed by the text, URL-encoded.
QString webSearchAddress(const QString &text);
// Opens that address in the user's browser.
void WebSearch(const QString &text);

} // namespace app
