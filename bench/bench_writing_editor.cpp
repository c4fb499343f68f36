// A refactoring command on a 20 MB script as the user sees it: from the command to the rewritten
// text in the editor, and the longest time the window's loop stood still meanwhile.
// Goal: each command <= 1000 ms, the window responsive (a stall well under the command's time).

#include "editor/refactor.h"
#include "writing_script.h"
#include "editor/ui/refactor_commands.h"
#include "editor/ui/sql_form.h"

#include <Qsci/qsciscintilla.h>
#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <cstdio>

using namespace editor;

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
    QApplication app(argc, argv);
    const QString big = writingScript(20 << 20);
    const std::pair<const char *, std::function<QString(const QString &)>> commands[] = {
        {"delete comments", [](const QString &t) { return refactorText(t, Refactoring::DeleteComments, {}); }},
        {"upper case", [](const QString &t) { return changeCase(t, LetterCase::Upper); }},
        {"empty lines", [](const QString &t) { return removeEmptyLines(t); }},
        {"delete ;", [](const QString &t) { return removeCharacter(t, ';'); }},
    };
    std::printf("20 MB script in the editor (goal <= 1000 ms each, the window's loop keeps turning):\n");
    for (const auto &[name, transform] : commands) {
        TSQLForm form;
        form.resize(900, 700);
        form.show();
        form.SetText(big);
        app.processEvents();
        QElapsedTimer beat;
        qint64 longest = 0;
        QTimer ticker;
        ticker.setInterval(5);
        QObject::connect(&ticker, &QTimer::timeout, [&] {
            longest = std::max(longest, beat.restart());
        });
        bool done = false;
        QElapsedTimer total;
        total.start();
        beat.start();
        ticker.start();
        rewriteEditor(&form, transform, true, [&] { done = true; });
        while (!done)
            app.processEvents(QEventLoop::WaitForMoreEvents, 50);
        // The editor paints the new text before the user sees it.
        form.editor()->repaint();
        const double ms = total.nsecsElapsed() / 1e6;
        ticker.stop();
        longest = std::max(longest, beat.elapsed());
        std::printf("  %-16s %7.1f ms, longest stall %lld ms, %lld chars\n", name, ms,
                    static_cast<long long>(longest), static_cast<long long>(form.editor()->length()));
    }
    return 0;
}
