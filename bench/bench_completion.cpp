// Rebuilds the code completion list with 10,000 tables in the object tree and a 5,000-word list,
// and prints milliseconds per rebuild for several prefixes: the data alone, the window's rebuild
// (tree walk, filtering, list model) hidden and shown, and a whole key press in an editor.

#include "connections/ui/connect_center.h"
#include "editor/code_completion.h"
#include "editor/ui/form_code.h"
#include "platform/folders.h"
#include "platform/registry.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QTemporaryDir>
#include <QTreeWidget>
#include <Qsci/qsciscintilla.h>
#include <cstdio>

namespace
{

constexpr int kTables = 10000;
constexpr int kWords = 5000;
constexpr int kRounds = 200;

// Names spread over the alphabet the way a real schema's are: a few common leading words.
QString name(const char *kind, int i)
{
    static const char *stems[] = {"ACCOUNT", "BILLING", "CUSTOMER", "DEPT",  "EMP", "INVOICE",
                                  "ORDER",   "PRODUCT", "SALES",    "STOCK", "TAB", "USER"};
    return QString("%1_%2_%3").arg(stems[i % 12]).arg(kind).arg(i, 5, 10, QChar('0'));
}

template <typename F> double perCall(F &&work)
{
    work(); // warm up
    QElapsedTimer t;
    t.start();
    for (int i = 0; i < kRounds; ++i)
        work();
    return t.nsecsElapsed() / 1e6 / kRounds;
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("DABRION_NO_KEYRING", "1");
    QApplication app(argc, argv);
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    QTemporaryDir dir;
    platform::Registry::setDefaultFile(dir.filePath("registry.sqlite"));
    platform::setDataFolder(dir.filePath("data"));

    connections::TConnectCenter center;
    auto *root = new QTreeWidgetItem(QStringList{"Bench"});
    center.tree()->addTopLevelItem(root);
    new QTreeWidgetItem(root, QStringList{"Functions (0)"});
    auto *tables = new QTreeWidgetItem(root, QStringList{QString("Tables (%1)").arg(kTables)});
    for (int i = 0; i < kTables; ++i)
        new QTreeWidgetItem(tables, QStringList{"SCOTT." + name("T", i)});

    QStringList words;
    for (int i = 0; i < kWords; ++i)
        words << name("W", i);

    editor::TFormCode form;
    form.data().setWords(words);
    form.SetConnection("Bench");
    const QStringList nodes = [&] {
        QStringList out;
        for (int i = 0; i < tables->childCount(); ++i)
            out << tables->child(i)->text(0);
        return out;
    }();

    std::printf("code completion: %d tables, %d words, ms per rebuild (mean of %d)\n", kTables, kWords,
                kRounds);
    std::printf("%-8s %8s %8s %8s %8s %8s\n", "prefix", "entries", "data", "hidden", "shown", "key");
    QsciScintilla ed;
    ed.resize(600, 400);
    form.attach(&ed, [] { return QStringLiteral("Bench"); });
    for (const QString prefix : {"", "S", "EMP", "TAB_T_0", "SALES_W_00008", "QQQ"}) {
        QList<editor::CompletionEntry> out;
        const double data = perCall([&] { form.data().build(prefix, {}, nodes, out); });
        form.hide();
        const double hidden = perCall([&] { form.LoadTemplate(prefix); });
        form.show();
        const double shown = perCall([&] {
            form.LoadTemplate(prefix);
            form.textList()->viewport()->repaint();
        });
        form.CloseCode();
        // A key press typed in the editor: the prefix grows by one letter and the list follows.
        form.EnteredCode = prefix;
        const double key = perCall([&] {
            QKeyEvent press(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, "a");
            QCoreApplication::sendEvent(&ed, &press);
            form.EnteredCode = prefix;
        });
        std::printf("%-8s %8lld %8.3f %8.3f %8.3f %8.3f\n",
                    qPrintable(prefix.isEmpty() ? "(none)" : prefix.left(8)), qlonglong(out.size()), data,
                    hidden, shown, key);
    }
    return 0;
}
