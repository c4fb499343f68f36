#include "editor/ui/sql_text_edit.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <QPointer>
#include <utility>

namespace editor {

namespace {

// The base control's accessible interface counts the characters from the start of the text to the
// caret at every screen update, so in a script of many megabytes each key cost tens of
// milliseconds, whether or not anybody listens. Qt builds that interface for every update even
// with no assistive tool running; then the editors get a plain one instead. When a tool comes, the
// plain ones are dropped and the next question builds the base control's full interface.
class PlainEditorAccess : public QAccessible::ActivationObserver
{
public:
    static void install()
    {
        static PlainEditorAccess *self = [] {
            auto *observer = new PlainEditorAccess;
            // Installed after the base control's factory, so asked first.
            QAccessible::installFactory(&PlainEditorAccess::create);
            QAccessible::installActivationObserver(observer);
            return observer;
        }();
        Q_UNUSED(self);
    }

    void accessibilityActiveChanged(bool active) override
    {
        listening() = active;
        if (!active)
            return;
        const auto editors = std::exchange(plain(), {});
        for (const QPointer<QObject> &editor : editors)
            if (editor)
                if (QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(editor))
                    QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(iface));
    }

private:
    static bool &listening()
    {
        static bool on = QAccessible::isActive();
        return on;
    }

    static QList<QPointer<QObject>> &plain()
    {
        static QList<QPointer<QObject>> editors;
        return editors;
    }

    static QAccessibleInterface *create(const QString &, QObject *object)
    {
        if (listening() || !object || !object->isWidgetType() ||
            !object->inherits("QsciScintillaBase"))
            return nullptr;
        plain().removeIf([](const QPointer<QObject> &p) { return p.isNull(); });
        plain().append(object);
        return new QAccessibleWidget(static_cast<QWidget *>(object), QAccessible::EditableText);
    }
};

} // namespace

SqlTextEdit::SqlTextEdit(QWidget *parent) : QsciScintilla(parent) { PlainEditorAccess::install(); }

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
    } else {
        const QByteArray bytes = isUtf8() ? text.toUtf8() : text.toLatin1();
        const bool ro = isReadOnly();
        setReadOnly(false);
        SendScintilla(SCI_CLEARALL);
        SendScintilla(SCI_APPENDTEXT, static_cast<unsigned long>(bytes.size()), bytes.constData());
        setReadOnly(ro);
    }
    // A text set whole leaves the control's buffer nearly full, so one of the first keys typed
    // would copy all of it into a bigger one; a big text gets its room now, while it loads.
    const long length = SendScintilla(SCI_GETLENGTH);
    if (length > kRoomFrom)
        SendScintilla(SCI_ALLOCATE, static_cast<unsigned long>(length + length / 6));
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
