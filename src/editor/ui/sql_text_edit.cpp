#include "editor/ui/sql_text_edit.h"

#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>

namespace editor {

SqlTextEdit::SqlTextEdit(QWidget *parent) : QsciScintilla(parent) {}

namespace {
QString decode(const QsciScintilla *e, const char *p, long size)
{
    if (!p || size <= 0)
        return {};
    return e->isUtf8() ? QString::fromUtf8(p, size) : QString::fromLatin1(p, size);
}
} // namespace

QString SqlTextEdit::text() const
{
    const long size = SendScintilla(SCI_GETLENGTH);
    return decode(this, static_cast<const char *>(SendScintillaPtrResult(SCI_GETCHARACTERPOINTER)), size);
}

QString SqlTextEdit::selectedText() const
{
    // Rectangles and several selections come as the base control joins them.
    if (SendScintilla(SCI_GETSELECTIONS) > 1 || SendScintilla(SCI_SELECTIONISRECTANGLE))
        return QsciScintilla::selectedText();
    const long from = SendScintilla(SCI_GETSELECTIONSTART);
    const long to = SendScintilla(SCI_GETSELECTIONEND);
    const long size = SendScintilla(SCI_GETLENGTH);
    if (from < 0 || to > size || to <= from)
        return {};
    const auto *p = static_cast<const char *>(SendScintillaPtrResult(SCI_GETCHARACTERPOINTER));
    return decode(this, p ? p + from : nullptr, to - from);
}

void SqlTextEdit::copy()
{
    const QString sel = selectedText();
    if (!sel.contains(QChar(0))) {
        QsciScintilla::copy();
        return;
    }
    QApplication::clipboard()->setText(sel);
}

void SqlTextEdit::cut()
{
    if (!selectedText().contains(QChar(0)) || isReadOnly()) {
        QsciScintilla::cut();
        return;
    }
    copy();
    removeSelectedText();
}

void SqlTextEdit::paste()
{
    const QString text = QApplication::clipboard()->text();
    if (!text.contains(QChar(0)) || isReadOnly()) {
        QsciScintilla::paste();
        return;
    }
    // Replacing a target takes a length, so the bytes after a NUL come along.
    const QByteArray bytes = isUtf8() ? text.toUtf8() : text.toLatin1();
    beginUndoAction();
    SendScintilla(SCI_TARGETFROMSELECTION);
    SendScintilla(SCI_REPLACETARGET, static_cast<unsigned long>(bytes.size()), bytes.constData());
    const long end = SendScintilla(SCI_GETTARGETEND);
    SendScintilla(SCI_GOTOPOS, static_cast<unsigned long>(end));
    endUndoAction();
}

void SqlTextEdit::setText(const QString &text)
{
    if (!text.contains(QChar(0))) {
        QsciScintilla::setText(text);
        return;
    }
    const QByteArray bytes = isUtf8() ? text.toUtf8() : text.toLatin1();
    const bool ro = isReadOnly();
    setReadOnly(false);
    SendScintilla(SCI_CLEARALL);
    SendScintilla(SCI_APPENDTEXT, static_cast<unsigned long>(bytes.size()), bytes.constData());
    setReadOnly(ro);
}

void SqlTextEdit::keyPressEvent(QKeyEvent *e)
{
    if (e == QKeySequence::Paste) {
        paste();
        e->accept();
        return;
    }
    // The control's own key binding copies through its NUL-ended text.
    if (e == QKeySequence::Copy) {
        copy();
        e->accept();
        return;
    }
    if (e == QKeySequence::Cut) {
        cut();
        e->accept();
        return;
    }
    QsciScintilla::keyPressEvent(e);
}

QVariant SqlTextEdit::inputMethodQuery(Qt::InputMethodQuery query) const
{
    switch (query) {
    case Qt::ImSurroundingText:
    case Qt::ImCursorPosition:
    case Qt::ImAnchorPosition:
    case Qt::ImTextBeforeCursor:
    case Qt::ImTextAfterCursor:
        break;
    default:
        return QsciScintilla::inputMethodQuery(query);
    }
    auto *self = const_cast<SqlTextEdit *>(this);
    const long caret = self->SendScintilla(SCI_GETCURRENTPOS);
    const long anchor = self->SendScintilla(SCI_GETANCHOR);
    const long line = self->SendScintilla(SCI_LINEFROMPOSITION, static_cast<unsigned long>(caret));
    const long start = self->SendScintilla(SCI_POSITIONFROMLINE, static_cast<unsigned long>(line));
    const long end = self->SendScintilla(SCI_GETLINEENDPOSITION, static_cast<unsigned long>(line));
    // Positions are bytes of UTF-8; input methods count characters of the line.
    auto text = [self](long from, long to) {
        return to > from ? QString::fromUtf8(self->bytes(int(from), int(to)).chopped(1)) : QString();
    };
    const QString before = text(start, caret);
    switch (query) {
    case Qt::ImSurroundingText:
        return before + text(caret, end);
    case Qt::ImCursorPosition:
        return int(before.size());
    case Qt::ImAnchorPosition:
        if (anchor < start)
            return 0;
        if (anchor > end)
            return int(before.size() + text(caret, end).size());
        return int(text(start, anchor).size());
    case Qt::ImTextBeforeCursor:
        return before;
    case Qt::ImTextAfterCursor:
        return text(caret, end);
    default:
        return {};
    }
}

} // namespace editor
