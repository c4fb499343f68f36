/*
 * Binds the refactoring, character removal and letter case commands of the main window to handlers
 * that rewrite the active SQL editor. A handler gathers what the rewrite needs on the window's
 * thread (dialect, delimiter, the user's answers), packs it into a function from text to text and
 * gives that to rewriteEditor. The function is applied to the selection or, without one, to the
 * whole text, at once for a short range and on a worker thread for a long one. Either way a
 * changed text is written back as one undo step, and errors are shown through refactorHooks.
 */
#include "editor/ui/refactor_commands.h"

#include "app/ui/form_factory.h"
#include "app/ui/main_window.h"
#include "connections/profile_dialect.h"
#include "connections/profile_store.h"
#include "db/connection.h"
#include "editor/history_sink.h"
#include "editor/refactor.h"
#include "editor/script_language.h"
#include "editor/sql_parser.h"
#include "editor/ui/sql_form.h"
#include "schemas/tree_schema.h"

#include <Qsci/qsciscintilla.h>
#include <QApplication>
#include <QHash>
#include <QInputDialog>
#include <QMessageBox>
#include <QPointer>
#include <QThread>
#include <memory>

namespace editor {

// Built at the first call and returned by reference, so a caller can put other functions in place
// of the message boxes. ask gives nullopt on Cancel, which is not the same as an empty answer.
RefactorHooks &refactorHooks()
{
    static RefactorHooks h{
        [](const QString &title, const QString &label, const QString &initial) -> std::optional<QString> {
            bool ok = false;
            const QString s = QInputDialog::getText(QApplication::activeWindow(), title, label, QLineEdit::Normal,
                                                    initial, &ok);
            return ok ? std::optional<QString>(s) : std::nullopt;
        },
        [](const QString &message) {
            QMessageBox::information(QApplication::activeWindow(), "Dabrion", message);
        },
    };
    return h;
}

// A profile name on the form wins over the script's own text; without a form the result is
// Generic.
Dialect editorDialect(TSQLForm *f)
{
    const QString profile = f ? f->GetDBName() : QString();
    if (!profile.isEmpty())
        return connections::dialectOfProfile(profile);
    // No connection to say it: the client language the script is written in, when it is plain. The
    // head of a huge script tells it as well as the whole.
    return f ? clientLanguageOf(f->text().left(4 << 20)) : Dialect::Generic;
}

QString editorDelimiter()
{
    const QString d = schemas::GetSQLDelimiter();
    return d.isEmpty() ? QStringLiteral(";") : d;
}

// Start and end are byte positions in the control's UTF-8 text, not characters: with "é;" in the
// editor and nothing selected, end is 3. They hold only until the text changes.
WorkingRange workingRange(QsciScintilla *ed)
{
    WorkingRange r;
    r.selection = ed->hasSelectedText();
    if (r.selection) {
        r.start = ed->SendScintilla(QsciScintillaBase::SCI_GETSELECTIONSTART);
        r.end = ed->SendScintilla(QsciScintillaBase::SCI_GETSELECTIONEND);
    } else
        r.end = ed->SendScintilla(QsciScintillaBase::SCI_GETLENGTH);
    return r;
}

namespace {

// The control refuses changes while it is read-only, so that state is lifted and then put back as
// it was found. The length is passed along with the data, so a zero byte does not cut the text
// short. A former selection is laid over the new text: start 10 with 25 new bytes selects 10 to
// 35.
long replaceRangeBytes(QsciScintilla *ed, const WorkingRange &range, const QByteArray &bytes)
{
    const bool ro = ed->isReadOnly();
    ed->setReadOnly(false);
    ed->beginUndoAction();
    ed->SendScintilla(QsciScintillaBase::SCI_SETTARGETSTART, range.start);
    ed->SendScintilla(QsciScintillaBase::SCI_SETTARGETEND, range.end);
    ed->SendScintilla(QsciScintillaBase::SCI_REPLACETARGET, bytes.size(), bytes.constData());
    ed->endUndoAction();
    ed->setReadOnly(ro);
    if (range.selection)
        ed->SendScintilla(QsciScintillaBase::SCI_SETSEL, range.start, range.start + bytes.size());
    return long(bytes.size());
}

// The working range as the control holds it (UTF-8), copied without decoding.
QByteArray rangeBytes(QsciScintilla *ed, const WorkingRange &range)
{
    // The pointer leads into the control's own buffer and is good only until the text changes. The
    // QByteArray built from it holds a copy, which can be handed to another thread.
    const auto *p = reinterpret_cast<const char *>(ed->SendScintilla(
        QsciScintillaBase::SCI_GETRANGEPOINTER, static_cast<unsigned long>(range.start), range.end - range.start));
    return QByteArray(p, range.end - range.start);
}

} // namespace

long replaceRange(QsciScintilla *ed, const WorkingRange &range, const QString &text)
{
    return replaceRangeBytes(ed, range, text.toUtf8());
}

// Start and end are the same moment and the row count is 0, since no statement was run. Without a
// history sink nothing is recorded.
void recordRewrite(const QString &text)
{
    if (IHistorySink *sink = historySink()) {
        HistoryEntry e;
        e.sql = text;
        e.start = e.end = QDateTime::currentDateTime();
        e.rows = 0;
        e.result = QStringLiteral("Success.");
        e.kind = getSQLCommandType(text);
        sink->AddToHistory(e);
    }
}

namespace {

// An empty error means that text holds the result. With an error, text is empty and must not be
// written to the editor.
struct Outcome {
    QString text;
    QString error;
};

// Turns an exception into a message, because this also runs on the worker thread, where an
// escaping exception would end the program.
Outcome guardedTransform(const std::function<QString(const QString &)> &transform, const QString &text)
{
    try {
        return {transform(text), {}};
    } catch (const std::exception &e) {
        return {{}, QString::fromUtf8(e.what())};
    }
}

} // namespace

// The transform may run on another thread, so it must own the data it uses and keep away from
// widgets. An editor that is read-only is left alone, and done is not called then.
void rewriteEditor(TSQLForm *f, std::function<QString(const QString &)> transform, bool recordHistory,
                   std::function<void()> done)
{
    QsciScintilla *ed = f->editor();
    if (ed->isReadOnly())
        return; // a rewrite is still running
    const WorkingRange range = workingRange(ed);
    QPointer<TSQLForm> form(f);
    // The length is counted in bytes. On this direct path GetText has to give the same stretch as
    // range, because the result is written over that range.
    if (range.end - range.start < kRewriteOnWorker) {
        const QString text = f->GetText();
        const Outcome o = guardedTransform(transform, text);
        if (!o.error.isEmpty())
            refactorHooks().tell(o.error);
        else if (o.text != text) {
            // The history gets the text from before the rewrite, and only when the rewrite changed
            // something.
            if (recordHistory)
                recordRewrite(text);
            replaceRange(ed, range, o.text);
        }
        if (done)
            done();
        return;
    }
    // Nobody types into the text while its rewrite is under way. The text goes to the worker as the
    // control's own bytes and comes back as bytes: decoding and encoding megabytes stays off the
    // window's thread too.
    ed->setReadOnly(true);
    // Held by a shared_ptr in both lambdas, so it lives as long as either needs it. No lock is
    // needed: the worker writes it before finished is emitted, and the handler reads it only after
    // that.
    struct Work {
        QByteArray before, after;
        QString beforeText;
        QString error;
        bool changed = false;
    };
    auto work = std::make_shared<Work>();
    work->before = rangeBytes(ed, range);
    QThread *worker = QThread::create([work, transform, recordHistory] {
        const QString text = QString::fromUtf8(work->before);
        const Outcome o = guardedTransform(transform, text);
        work->error = o.error;
        work->changed = o.error.isEmpty() && o.text != text;
        if (work->changed) {
            work->after = o.text.toUtf8();
            if (recordHistory)
                work->beforeText = text;
        }
    });
    // With f as the context this runs on the form's thread, where the editor may be touched, and
    // not at all once the form is gone. The byte positions in range still hold, as the editor was
    // read-only while the worker ran.
    QObject::connect(worker, &QThread::finished, f, [form, work, range, recordHistory, done] {
        if (form) {
            QsciScintilla *e = form->editor();
            // Has to come before the replacement: replaceRangeBytes puts back the state it finds
            // and would otherwise leave the editor locked.
            e->setReadOnly(false);
            if (!work->error.isEmpty())
                refactorHooks().tell(work->error);
            else if (work->changed) {
                if (recordHistory)
                    recordRewrite(work->beforeText);
                replaceRangeBytes(e, range, work->after);
            }
        }
        if (done)
            done();
    });
    QObject::connect(worker, &QThread::finished, worker, &QObject::deleteLater);
    worker->start();
}

namespace {

TSQLForm *activeEditor(app::TAForm &w) { return qobject_cast<TSQLForm *>(w.forms().GetSQLForm()); }

// Column names looked up on whatever thread asks, through a connection of that thread's own.
std::function<QStringList(const QString &)> columnLookup(const QString &profile)
{
    // The connection string is fetched here, on the caller's thread. The returned function carries
    // only that copy and opens a new connection for each table it is asked about; without a
    // profile it gives no columns.
    const QString cs = profile.isEmpty() ? QString() : connections::ConnectionStringForProfile(profile);
    return [cs](const QString &table) -> QStringList {
        if (cs.isEmpty())
            return {};
        db::Connection c;
        c.open(cs);
        QStringList cols = c.columns(table);
        // A qualified name that gave nothing is tried again without its first part: "dbo.Orders"
        // becomes "Orders", and "a.b.c" becomes "b.c".
        if (cols.isEmpty() && table.contains('.'))
            cols = c.columns(table.section('.', 1));
        return cols;
    };
}

// Everything that depends on the form or the user is put into ctx here, and ctx is captured by
// value, because refactorText may later run on the worker thread.
void refactorCommand(app::TAForm &w, Refactoring what)
{
    TSQLForm *f = activeEditor(w);
    if (!f)
        return;
    RefactorContext ctx;
    ctx.dialect = editorDialect(f);
    ctx.delimiter = editorDelimiter();
    ctx.lineEnd = f->lineEnd();
    if (what == Refactoring::SelectFields || what == Refactoring::InsertToFields)
        ctx.columns = columnLookup(f->GetDBName());
    if (what == Refactoring::Rename) {
        QsciScintilla *ed = f->editor();
        const WorkingRange r = workingRange(ed);
        // The caret is a byte position in the whole text, while ctx.caret counts characters within
        // the working range. With a selection from byte 10 and the caret at byte 16,
        // left(16).mid(10) keeps 6 bytes; if one two-byte letter is among them, they decode to 5
        // characters.
        const long caretByte = ed->SendScintilla(QsciScintillaBase::SCI_GETCURRENTPOS);
        // Characters, as the text counts them.
        const QByteArray before = ed->text().toUtf8().left(caretByte).mid(r.selection ? r.start : 0);
        ctx.caret = QString::fromUtf8(before).size();
        const QString name = identifierAt(f->GetText(), ctx.caret, ctx.dialect);
        if (name.isEmpty()) {
            refactorHooks().tell("There is no name at the cursor.");
            return;
        }
        const auto answer = refactorHooks().ask("Rename", "Enter new name", name);
        if (!answer || *answer == name)
            return;
        ctx.newName = *answer;
    }
    rewriteEditor(f, [what, ctx](const QString &t) { return refactorText(t, what, ctx); }, true);
}

// requireTerminated runs before op, so if it throws, rewriteEditor shows the message and the text
// stays as it was. The history flag says whether the old text is recorded.
void tokenCommand(app::TAForm &w, std::function<QString(const QString &, Dialect)> op, bool history)
{
    TSQLForm *f = activeEditor(w);
    if (!f)
        return;
    const Dialect d = editorDialect(f);
    rewriteEditor(
        f,
        [op, d](const QString &t) {
            requireTerminated(t, d);
            return op(t, d);
        },
        history);
}

} // namespace

// The handlers keep a reference to w, so the window must outlive them. They look up the active
// editor at each call, not at installation, so a command follows the user from one editor to the
// next.
void installRefactorCommands(app::TAForm &w)
{
    const std::pair<const char *, Refactoring> refactorings[] = {
        {"RefSelectFields", Refactoring::SelectFields},
        {"RefSelectAll", Refactoring::SelectAll},
        {"RefDeleteOrder", Refactoring::DeleteOrder},
        {"RefDeleteWhere", Refactoring::DeleteWhere},
        {"RefInsertToFields", Refactoring::InsertToFields},
        {"RefInsertToAll", Refactoring::InsertToAll},
        {"RefOrderAsc", Refactoring::OrderAsc},
        {"RefOrderDesc", Refactoring::OrderDesc},
        {"FormatStr", Refactoring::Format},
        {"RefRename", Refactoring::Rename},
        {"RefDublicate", Refactoring::Duplicate},
        {"RefAddSeparator", Refactoring::AddSeparator},
        {"RefExecToBeginEnd", Refactoring::ExecToBeginEnd},
        {"RefactorDeleteComment", Refactoring::DeleteComments},
    };
    auto hasEditor = [&w] { return activeEditor(w) != nullptr; };
    for (const auto &[name, what] : refactorings) {
        w.setHandler(name, [&w, what] { refactorCommand(w, what); });
        w.setEnabler(name, hasEditor);
    }
    const std::pair<const char *, char> removals[] = {
        {"delKey", ';'}, {"DELETEC", '"'}, {"DeletePascal", '\''}, {"DelPhpKey", '\\'}};
    for (const auto &[name, c] : removals) {
        const QChar ch = QLatin1Char(c);
        w.setHandler(name, [&w, ch] {
            tokenCommand(w, [ch](const QString &t, Dialect d) { return removeCharacter(t, ch, d); }, true);
        });
        w.setEnabler(name, hasEditor);
    }
    w.setHandler("DeleteSome", [&w] {
        // Tested before the question, so the user is not asked for a symbol when there is no
        // editor to apply it to.
        if (!activeEditor(w))
            return;
        const auto answer = refactorHooks().ask("Set symbol to delete", "Enter symbol", QString());
        if (!answer || answer->isEmpty())
            return;
        // Only the first character counts: the answer "ab" removes "a". front() needs a text that
        // is not empty, which the test above ensures.
        const QChar ch = answer->front();
        tokenCommand(w, [ch](const QString &t, Dialect d) { return removeCharacter(t, ch, d); }, true);
    });
    w.setHandler("DeleteLines", [&w] {
        tokenCommand(w, [](const QString &t, Dialect d) { return removeEmptyLines(t, d); }, true);
    });
    const std::pair<const char *, LetterCase> cases[] = {
        {"caseUpper", LetterCase::Upper}, {"caseLower", LetterCase::Lower}, {"caseFirstUpper", LetterCase::FirstUpper}};
    for (const auto &[name, how] : cases) {
        w.setHandler(name, [&w, how] {
            // The last argument is false: unlike the removals, a change of case does not put the
            // old text into the history.
            tokenCommand(w, [how](const QString &t, Dialect d) { return changeCase(t, how, d); }, false);
        });
        w.setEnabler(name, hasEditor);
    }
    // These two have no row in the tables above, so the loops did not give them an enabler.
    for (const char *n : {"DeleteSome", "DeleteLines"})
        w.setEnabler(n, hasEditor);
}

} // namespace editor
