/*
 * Puts the work behind the main window's script commands: changing case and encoding, regular
 * expression search, inserting templates, running the text in outside programs, and loading or
 * saving files in a configured folder. One install call binds handlers to command names; a handler
 * that needs an editor looks up the active one when it runs, so no editor is remembered between
 * calls. Outside programs get the script as a file, and their command line first passes through a
 * step that can move a logon into a script in a temporary folder. File and input errors leave as
 * exceptions, while failed launches are told in a message box.
 */
#include "editor/ui/text_tools.h"
#include "platform/save_file.h"

#include "app/cfg.h"
#include "app/options_settings.h"
#include "app/tool_commands.h"
#include "app/ui/form_factory.h"
#include "app/ui/main_window.h"
#include "connections/placeholders.h"
#include "connections/profile_store.h"
#include "editor/history_sink.h"
#include "editor/ui/sql_form.h"
#include "editor/ui/top_ten_form.h"
#include "platform/folders.h"
#include "platform/shell.h"

#include <Qsci/qsciscintilla.h>
#include <QAction>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QInputDialog>
#include <QMessageBox>
#include <QRegularExpression>
#include <QSaveFile>
#include <QStandardPaths>
#include <QTemporaryDir>

namespace editor {

namespace {

// Null when there is no current form or it is not a TSQLForm, so callers must test the result.
TSQLForm *active(app::TAForm &w) { return qobject_cast<TSQLForm *>(w.forms().GetSQLForm()); }

// Read from the settings on every call, so a changed encoding applies to the next conversion
// without a restart.
QString legacyEncoding()
{
    return app::cfg().GetString(app::kLegacyEncodingSetting, app::kLegacyEncodingDefault);
}

// Files handed to outside programs: a private folder kept until the program ends.
QString privateFile(const QString &name)
{
    // Made on the first call and shared by all later ones; QTemporaryDir deletes the folder when
    // statics are destroyed at normal exit. A fixed name therefore gives the same path each time,
    // and a later write replaces the earlier content.
    static QTemporaryDir dir(QDir::tempPath() + "/dabrion-XXXXXX");
    if (!dir.isValid())
        throw std::runtime_error(QObject::tr("Can't make a temporary folder: %1").arg(dir.errorString()).toStdString());
    return dir.filePath(name);
}

void writePrivate(const QString &path, const QString &text)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        throw std::runtime_error(QObject::tr("Can't write %1: %2").arg(path, f.errorString()).toStdString());
    // Before anything is written: the logon line may hold a password.
    f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    // QFile buffers its writes, so a full disk may show only at flush; without it a cut-off script
    // could be handed on as complete.
    if (f.write(text.toUtf8()) < 0 || !f.flush())
        throw std::runtime_error(QObject::tr("Can't write %1: %2").arg(path, f.errorString()).toStdString());
}

// Writes the text as UTF-8. The file counts as saved only once commit succeeds, and a failed open,
// write or commit ends in the same exception.
void saveText(const QString &path, const QString &text)
{
    platform::SaveFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(text.toUtf8()) < 0 || !f.commit())
        throw std::runtime_error(QObject::tr("Can't write %1: %2").arg(path, f.errorString()).toStdString());
}

// A SQL*Plus logon leaves the command line for a private script.
QStringList withHiddenLogon(const QStringList &argv)
{
    // The path is settled before the file exists because the rewritten arguments may have to name
    // it. The file is written only when hideSqlPlusLogon returns wrapper text; otherwise its argv
    // is used with nothing on disk.
    const QString wrapper = privateFile("logon.sql");
    const app::HiddenLogon h = app::hideSqlPlusLogon(argv, wrapper);
    if (!h.wrapper.isEmpty())
        writePrivate(wrapper, h.wrapper);
    return h.argv;
}

// Runs a text change over the selection, or over the whole script when nothing is selected. It
// relies on GetText choosing its text by that same rule, since the result replaces exactly what is
// selected here.
void replaceWorking(TSQLForm *f, const std::function<QString(const QString &)> &change)
{
    const QString before = f->GetText();
    // An unchanged result stops here, so a command without effect adds no undo step and does not
    // mark the script as modified.
    const QString after = change(before);
    if (after == before)
        return;
    QsciScintilla *ed = f->editor();
    // Grouped so that a single undo brings the old text back.
    ed->beginUndoAction();
    if (!ed->hasSelectedText())
        ed->selectAll();
    ed->replaceSelectedText(after);
    ed->endUndoAction();
}

void findRegExp(app::TAForm &w, TSQLForm *f)
{
    bool ok = false;
    const QString pattern = QInputDialog::getText(&w, QObject::tr("Regular expression"),
                                                  QObject::tr("Enter regular expression"), QLineEdit::Normal,
                                                  QString(), &ok);
    // Cancel and an empty pattern both end quietly; an invalid pattern throws below, with the
    // offset of the error.
    if (!ok || pattern.isEmpty())
        return;
    const QRegularExpression re(pattern);
    if (!re.isValid())
        throw std::runtime_error(QObject::tr("Invalid regular expression: %1 (at %2)")
                                     .arg(re.errorString())
                                     .arg(re.patternErrorOffset())
                                     .toStdString());
    QsciScintilla *ed = f->editor();
    const QString text = ed->text();
    // With a selection the search stays inside it; else from the caret to the end.
    int from = 0, to = int(text.size());
    int l1, i1, l2, i2;
    ed->getSelection(&l1, &i1, &l2, &i2);
    // QScintilla reports -1 for all four values when nothing is selected.
    if (l1 >= 0) {
        from = ed->positionFromLineIndex(l1, i1);
        to = ed->positionFromLineIndex(l2, i2);
    } else {
        int line, index;
        ed->getCursorPosition(&line, &index);
        from = ed->positionFromLineIndex(line, index);
    }
    // Positions of the editor count UTF-8 bytes: work in characters, then map back.
    const QByteArray bytes = text.toUtf8();
    const QString head = QString::fromUtf8(bytes.left(from));
    const QString part = QString::fromUtf8(bytes.mid(from, to - from));
    // The part is matched as a string of its own, so ^ matches at its start and a lookbehind sees
    // nothing before it.
    const auto m = re.match(part);
    // An empty match, such as x* on "abc", would leave nothing to select, so it is reported as not
    // found.
    if (!m.hasMatch() || m.capturedLength() == 0) {
        QMessageBox::information(&w, QObject::tr("Regular expressions"), "Not found!");
        return;
    }
    // Match offsets count characters and must become bytes again. With a selection starting at
    // byte 10 whose text is "éa1", the pattern \d matches at character 2; "éa" takes 3 bytes, so
    // start is 13 and end is 14.
    const int start = from + int(part.left(m.capturedStart()).toUtf8().size());
    const int end = start + int(m.captured().toUtf8().size());
    int sl, si, el, ei;
    ed->lineIndexFromPosition(start, &sl, &si);
    ed->lineIndexFromPosition(end, &el, &ei);
    Q_UNUSED(head);
    ed->setSelection(sl, si, el, ei);
    ed->setFocus();
}

} // namespace

// Binds the commands once for this window. The handlers keep a pointer to it, so the window must
// outlive them.
void installTextTools(app::TAForm &w, HistoryStore *history)
{
    app::TAForm *pw = &w;
    // Wraps work that needs an editor: the active form is looked up at each run, and the command
    // does nothing when there is none. The work is captured by value because the handler lives on
    // after this function returns.
    auto onEditor = [pw](std::function<void(TSQLForm *)> work) {
        return [pw, work] {
            if (TSQLForm *f = active(*pw))
                work(f);
        };
    };
    auto hasEditor = [pw] { return active(*pw) != nullptr; };

    w.setHandler("caseUpper", onEditor([](TSQLForm *f) { replaceWorking(f, [](const QString &s) { return s.toUpper(); }); }));
    w.setHandler("caseLower", onEditor([](TSQLForm *f) { replaceWorking(f, [](const QString &s) { return s.toLower(); }); }));
    w.setHandler("caseFirstUpper", onEditor([](TSQLForm *f) {
        replaceWorking(f, [](const QString &s) {
            // Everything is lowered first, then only the first letter is raised, skipping digits
            // and signs: "12 SELECT A" becomes "12 Select a".
            QString out = s.toLower();
            for (QChar &c : out)
                if (c.isLetter()) {
                    c = c.toUpper();
                    break;
                }
            return out;
        });
    }));
    w.setHandler("ConvertAnsi", onEditor([](TSQLForm *f) {
        replaceWorking(f, [](const QString &s) { return app::rereadAsUtf8(s, legacyEncoding()); });
    }));
    w.setHandler("ConvertUTF8", onEditor([](TSQLForm *f) {
        replaceWorking(f, [](const QString &s) { return app::showUtf8Bytes(s, legacyEncoding()); });
    }));
    if (QAction *wrap = w.action("WordWrapAction"))
        wrap->setCheckable(true);
    w.setHandler("WordWrapAction", onEditor([pw](TSQLForm *f) {
        // A checkable action flips its own mark when triggered, so the new state is taken from the
        // form and the mark is then set to match it.
        const bool on = !f->wordWrap();
        f->setWordWrap(on);
        pw->action("WordWrapAction")->setChecked(on);
    }));
    w.setHandler("RegExp", [pw] {
        if (TSQLForm *f = active(*pw))
            findRegExp(*pw, f);
    });
    // Builds a handler that puts a configured text in place of the selection, or at the caret when
    // there is none. The setting is read at each use, with initial() as its default. The closure
    // keeps the bare setting pointer, so pass a string literal.
    auto insertTemplate = [](const char *setting, QString (*initial)()) {
        return [setting, initial](TSQLForm *f) {
            const QString text = connections::PrepareScript(app::cfg().GetString(setting, initial()));
            f->editor()->replaceSelectedText(text);
        };
    };
    w.setHandler("AddCopyright", onEditor(insertTemplate("CopyText", &app::defaultCopyrightText)));
    w.setHandler("Addchanges", onEditor(insertTemplate("ComText", &app::defaultChangesText)));

    w.setHandler("GLOBALEXECSQL", onEditor([pw](TSQLForm *f) {
        const QString text = f->text();
        if (text.isEmpty())
            return;
        // Recorded before the launch, with equal start and end times and zero rows, because
        // nothing is read back from the outside program. The entry stays even if the user then
        // declines the password question.
        if (IHistorySink *sink = historySink()) {
            HistoryEntry e;
            e.sql = text;
            e.start = e.end = QDateTime::currentDateTime();
            e.rows = 0;
            sink->AddToHistory(e);
        }
        // Plain concatenation, so dataFolder() has to end with a separator. The same file is
        // overwritten by each run.
        const QString script = platform::dataFolder() + "script.sql";
        saveText(script, text);
        const QString templ = app::optionText("ExPro");
        auto cantRun = [pw] { QMessageBox::critical(pw, QObject::tr("Error"), "Can't run program!"); };
        // With no program configured, the script is opened by whatever the system associates with
        // it.
        if (templ.trimmed().isEmpty()) {
            if (!platform::shellOpen(script))
                cantRun();
            return;
        }
        // Stays default-constructed when the form has no connection name, so the template is then
        // filled without a logon from a profile.
        connections::TConnectInfo info;
        if (!f->GetDBName().isEmpty())
            info = connections::ReadProfileByName(f->GetDBName());
        const app::ExternalCommand cmd =
            app::externalCommand(templ, info.username, info.password, info.DB, script);
        // No is the default button, and closing the box also counts as refusal. The question comes
        // before withHiddenLogon, so a refusal writes no logon script.
        if (cmd.passwordOnCommandLine
            && QMessageBox::question(pw, QObject::tr("Warning"),
                                     QString::fromLatin1(app::kPasswordOnCommandLineText).arg(cmd.argv.value(0)),
                                     QMessageBox::Yes | QMessageBox::No, QMessageBox::No) != QMessageBox::Yes)
            return;
        if (app::ToolLauncher::start(withHiddenLogon(cmd.argv), platform::dataFolder(), true, cmd.environment) != 0)
            cantRun();
    }));
    w.setHandler("LoadSQLPlus", [pw] {
        // Remains empty when there is no editor or no text; SQL*Plus is then started without a
        // script from here.
        QString script;
        if (TSQLForm *f = active(*pw); f && !f->text().isEmpty()) {
            // Its own file when that holds exactly this text and SQL*Plus can take its name.
            const QString file = f->fileName();
            // The editor must be unmodified because SQL*Plus reads the disk, not the editor. A
            // name like "my query.sql" fails the space test, so its text goes to the private copy
            // instead.
            if (!file.isEmpty() && QFileInfo::exists(file) && !f->editor()->isModified() && !file.contains(' '))
                script = file;
            else {
                script = privateFile("script.sql");
                writePrivate(script, f->text());
            }
        }
        const QStringList argv = withHiddenLogon(app::sqlPlusArgv(app::optionText("SQLPlus"), script));
        if (const int code = app::ToolLauncher::start(argv, platform::dataFolder(), true))
            QMessageBox::critical(pw, QObject::tr("Error"), app::ToolLauncher::failureText(argv, code, true));
    });
    // Depends on the program and not on an editor, since the command also works without a script.
    w.setEnabler("LoadSQLPlus", [] {
        const QStringList argv = app::splitCommandSetting(app::optionText("SQLPlus"));
        if (argv.isEmpty())
            return false;
        // The first test accepts a path to an executable, the second a bare name found through the
        // system's search path.
        return QFileInfo(argv.first()).isExecutable() || !QStandardPaths::findExecutable(argv.first()).isEmpty();
    });
    w.setHandler("OpenSaveDirectory", onEditor([pw](TSQLForm *f) {
        if (f->fileName().isEmpty())
            throw std::runtime_error("The script has not been saved yet.");
        const QString dir = QFileInfo(f->fileName()).absolutePath();
        if (!QFileInfo(dir).isDir())
            throw std::runtime_error(QObject::tr("Folder not found: %1").arg(dir).toStdString());
        if (!platform::shellOpen(dir))
            pw->SetStatus(QObject::tr(" Can't open %1").arg(dir));
    }));
    w.setHandler("CloudStorageLoad", [pw] {
        const QString folder = app::optionText("CloudStorePath");
        // An empty setting is allowed here, as the dialog can still open without a starting
        // folder; saving below insists on one.
        if (!folder.isEmpty() && !QFileInfo(folder).isDir())
            throw std::runtime_error(QObject::tr("Folder not found: %1").arg(folder).toStdString());
        const QStringList files = QFileDialog::getOpenFileNames(
            pw, QObject::tr("Load from Cloud Storage"), folder,
            "All types (*.sql *.snp *.txt *.ora);;SQL Scripts (*.sql);;Snapshots (*.snp);;Text (*.txt);;"
            "Ora files (*.ora);;All files (*)");
        // Merging needs at least two files; a single file is opened by the loop even with the
        // option on. A cancelled dialog gives an empty list, and nothing happens.
        if (files.size() > 1 && app::optionBool("MergeMultifiles"))
            pw->forms().CreateNewSQLFormList(files, QString());
        else
            for (const QString &file : files)
                pw->forms().CreateNewSQLFormFromFile(file, QString());
    });
    w.setHandler("CloudStorageSave", onEditor([pw](TSQLForm *f) {
        const QString folder = app::optionText("CloudStorePath");
        if (folder.isEmpty() || !QFileInfo(folder).isDir())
            throw std::runtime_error(QObject::tr("Folder not found: %1").arg(folder).toStdString());
        bool ok = false;
        const QString name = QInputDialog::getText(pw, "Enter file name", "Filename", QLineEdit::Normal,
                                                   QString(), &ok);
        if (!ok || name.isEmpty())
            return;
        // The name must stay a plain one inside the folder: "sub/a.sql", ".." and ".hidden" are
        // refused, while "a.b.sql" passes. No extension is added.
        if (name.contains('/') || name.startsWith('.'))
            throw std::runtime_error(QObject::tr("Not a file name: %1").arg(name).toStdString());
        const QString path = QDir(folder).filePath(name);
        if (QFileInfo::exists(path) &&
            QMessageBox::question(pw, QObject::tr("Save to Cloud Storage"), "File exists. Overwrite?") !=
                QMessageBox::Yes)
            return;
        saveText(path, f->text());
        pw->SetStatus(QObject::tr(" Saved %1").arg(path));
    }));
    // LoadSQLPlus has its own rule above, and CloudStorageLoad gets none here because it needs no
    // open editor.
    for (const char *n : {"caseUpper", "caseLower", "caseFirstUpper", "ConvertAnsi", "ConvertUTF8", "WordWrapAction",
                          "RegExp", "AddCopyright", "Addchanges", "GLOBALEXECSQL", "OpenSaveDirectory",
                          "CloudStorageSave"})
        w.setEnabler(n, hasEditor);

    // Without a history store the pane's content is not set here.
    if (history)
        w.setPaneContent("TopTenForm", new TTopTenForm(history));
}

} // namespace editor
