#pragma once
// The error reporter: every error that reaches the main window goes through ShowError. It traces
// the error to standard error, honours the user's ignore list and shows the error through the
// optional dialog library "libdolvant.so" or, without it, a plain message box (given by the window
// layer as `showBox`).

#include <QString>
#include <QStringList>
#include <functional>

namespace app {

class ErrorServer
{
public:
    // The dialog library's entry point: message and class name in UTF-8, the kind of report.
    using EShowFn = int (*)(const char *message, const char *className, int kind);

    static constexpr const char *kIgnoreKey = "\\Software\\Q8W2";
    static constexpr const char *kIgnoreValue = "IgnoreList";
    static constexpr const char *kLibraryName = "libdolvant.so";

    int Etype = 0;
    bool Showed = false;
    QString LastError;
    std::function<void()> OnConnect, OnOptions, OnSupport, OnHelp;
    // Shown when no dialog library answers: a modal box titled "Error" with the message only.
    std::function<void(const QString &message)> showBox;
    // Code 2 of the dialog library.
    std::function<void()> onTerminate;

    void ShowError(const QString &err, const QString &className);
    void IgnoreLastError();
    void IgnoreAll(const QString &eclass);

    QStringList ignoreList() const;
    static QString traceLine(const QString &err, const QString &className);
    // Where the dialog library is looked for (the program folder unless set).
    QString libraryPath() const;
    void setLibraryFolder(const QString &folder) { m_libraryFolder = folder; }

private:
    void appendToIgnoreList(const QString &line);
    void act(int code);

    QString m_libraryFolder;
};

} // namespace app
