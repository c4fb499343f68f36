/*
 * Connects the main window's writing commands to the SQL editor. Handlers that need an editor look
 * it up when they run, not when they are installed, so they follow the active document and do
 * nothing, or beep, without one. The template pane made here also serves as find target and takes
 * the snapshots, while the template dialog builds its own form on the same data folder.
 */
#include "editor/ui/writing_tools.h"

#include "app/ui/form_factory.h"
#include "app/ui/main_window.h"
#include "connections/placeholders.h"
#include "editor/program_code.h"
#include "editor/ui/da_form.h"
#include "editor/ui/file_find_form.h"
#include "editor/ui/note_form.h"
#include "editor/ui/pattern_form.h"
#include "editor/ui/refactor_commands.h"
#include "editor/ui/refactor_form.h"
#include "editor/ui/sql_form.h"
#include "platform/folders.h"

#include <Qsci/qsciscintilla.h>
#include <QApplication>
#include <QClipboard>
#include <QDockWidget>
#include <QPointer>
#include <QVBoxLayout>

namespace editor {

namespace {

TSQLForm *activeEditor(app::TAForm &w) { return qobject_cast<TSQLForm *>(w.forms().GetSQLForm()); }

// A missing editor and an empty one end alike: a beep, and the clipboard keeps what it had.
void copyAsCode(app::TAForm &w, CodeLanguage language)
{
    TSQLForm *f = activeEditor(w);
    const QString source = f ? f->GetText() : QString();
    if (source.isEmpty()) {
        QApplication::beep();
        return;
    }
    QGuiApplication::clipboard()->setText(sqlToCode(source, language));
}

void configurePatternForm(app::TAForm &w, TPatternForm *p)
{
    // nullopt stands for "no editor", an empty string for an editor without text, so the form can
    // tell the two apart.
    p->editorText = [&w]() -> std::optional<QString> {
        if (TSQLForm *f = activeEditor(w))
            return f->GetText();
        return std::nullopt;
    };
    p->insert = [&w](const QString &text) { w.SQLUpdate(connections::PrepareScript(text), QString()); };
}

} // namespace

void installWritingTools(app::TAForm &w)
{
    installRefactorCommands(w);
    auto hasEditor = [&w] { return activeEditor(w) != nullptr; };

    w.setHandler("ShowSQLMap", [&w] {
        TSQLForm *f = activeEditor(w);
        if (!f)
            return;
        TRefactorForm map(f, &w);
        map.exec();
    });
    w.setEnabler("ShowSQLMap", hasEditor);

    const std::pair<const char *, CodeLanguage> copies[] = {
        {"CopyAsDelphi", CodeLanguage::Delphi}, {"CopyAsCPP", CodeLanguage::Cpp}, {"SQLTOPHP", CodeLanguage::Php}};
    for (const auto &[name, language] : copies)
        w.setHandler(name, [&w, language] { copyAsCode(w, language); });

    w.setHandler("SQLTester", [&w] {
        TSQLForm *f = activeEditor(w);
        if (!f)
            return;
        auto *tester = new TDAForm(f, &w);
        // open() returns at once, so the tester lives on the heap and deletes itself on closing;
        // the SQL map can sit on the stack because exec() waits.
        tester->setAttribute(Qt::WA_DeleteOnClose);
        tester->open();
    });
    w.setEnabler("SQLTester", hasEditor);

    w.setPaneContent("NoteForm", new TNoteForm);

    auto *patterns = new TPatternForm(platform::dataFolder());
    configurePatternForm(w, patterns);
    w.setPaneContent("PatternForm", patterns);
    w.registerFindTarget("Find in templates", patterns);
    w.setHandler("NewTemplate", [&w] {
        QDialog d(&w);
        d.setObjectName("PatternDialog");
        d.setWindowTitle("SQL Template");
        auto *lay = new QVBoxLayout(&d);
        auto *second = new TPatternForm(platform::dataFolder(), &d);
        configurePatternForm(w, second);
        lay->addWidget(second);
        d.resize(420, 520);
        d.exec();
        // The pane's form is a separate object, so it has to reload to pick up templates changed
        // in the dialog.
        if (auto *pane = w.pane("PatternForm"))
            if (auto *p = qobject_cast<TPatternForm *>(pane->widget()))
                p->Reload();
    });
    w.setHandler("Snapshot", [&w, patterns] {
        if (activeEditor(w))
            patterns->CreateSnapshot();
    });
    w.setEnabler("Snapshot", hasEditor);

    w.setHandler("FindFile", [&w] {
        // QPointer turns null once closing has deleted the form, and the next call then builds a
        // new one; until that happens the command brings the open form to the front.
        static QPointer<TFileFindForm> form;
        if (!form) {
            form = new TFileFindForm(&w);
            form->setAttribute(Qt::WA_DeleteOnClose);
        }
        form->show();
        form->raise();
        form->activateWindow();
    });
}

} // namespace editor
