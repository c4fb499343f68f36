#pragma once
#include <QString>

namespace app {

// The setting that holds the word which unlocks a locked screen, and its default.
constexpr const char *kUnlockWordSetting = "UnlockWord";
constexpr const char *kUnlockWordDefault = "lanternox";

// Collects the letters typed while the screen is locked; the last N of them unlock.
class UnlockMatcher
{
public:
    explicit UnlockMatcher(const QString &word) : m_word(word.toLower()) {}
    // A key code taken as a character; true when the typed letters now end in the word.
    bool feed(int key);
    QString typed() const { return m_typed; }

private:
    QString m_word;
    QString m_typed;
};

// The unlock word from the settings (lower case).
QString unlockWord();

} // namespace app
