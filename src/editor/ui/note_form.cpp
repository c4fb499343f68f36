/*
 * Loads the note into a text box and writes it back through one save(), which the delay timer and
 * the destructor both call and which does nothing unless an edit has set m_dirty.
 */
#include "editor/ui/note_form.h"

#include "app/cfg.h"

#include <QPlainTextEdit>
#include <QTimer>
#include <QVBoxLayout>

namespace editor {

TNoteForm::TNoteForm(QWidget *parent) : QWidget(parent)
{
    setObjectName("NoteForm");
    auto *lay = new QVBoxLayout(this);
    lay->setContentsMargins(0, 0, 0, 0);
    m_memo = new QPlainTextEdit(this);
    m_memo->setObjectName("NoteText");
    m_memo->setPlaceholderText("Write here");
    m_memo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    QPalette p = m_memo->palette();
    p.setColor(QPalette::Base, palette().color(QPalette::ToolTipBase));
    p.setColor(QPalette::Text, palette().color(QPalette::ToolTipText));
    m_memo->setPalette(p);
    lay->addWidget(m_memo);
    // Loaded before textChanged is connected, so filling the box does not count as an edit.
    m_memo->setPlainText(app::cfg().GetString("Note", {}));
    m_save = new QTimer(this);
    m_save->setSingleShot(true);
    m_save->setInterval(kSaveDelayMs);
    connect(m_save, &QTimer::timeout, this, &TNoteForm::save);
    connect(m_memo, &QPlainTextEdit::textChanged, this, [this] {
        m_dirty = true;
        // start() on a running timer begins the delay again, so steady typing puts off the write
        // until a pause.
        m_save->start();
    });
}

TNoteForm::~TNoteForm()
{
    try {
        save();
    } catch (...) {
        // Nothing can be told at exit; the text of the last timed save stays.
    }
}

void TNoteForm::save()
{
    if (!m_dirty)
        return;
    app::cfg().SetString("Note", m_memo->toPlainText());
    // Cleared last: if SetString throws, the text stays due for the next save.
    m_dirty = false;
}

} // namespace editor
