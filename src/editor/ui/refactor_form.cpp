/*
 * Lists the statements of an SQL editor's working text in a dialog and lets the user comment out,
 * delete or run them one at a time. The text is cut into pieces, one piece per row; a change edits
 * the piece list, joins it again and replaces the range remembered from the opening. That range is
 * kept as a byte start and length, and the length is renewed after each replace, so the next
 * change hits the same place.
 */
#include "editor/ui/refactor_form.h"

#include "editor/ui/refactor_commands.h"
#include "editor/ui/sql_form.h"

#include <Qsci/qsciscintilla.h>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

namespace editor {

TRefactorForm::TRefactorForm(TSQLForm *editor, QWidget *parent) : QDialog(parent), m_editor(editor)
{
    setObjectName("RefactorForm");
    setWindowTitle("SQL Map");
    resize(640, 420);
    auto *lay = new QVBoxLayout(this);
    m_list = new QListWidget(this);
    m_list->setObjectName("MapList");
    m_list->setContextMenuPolicy(Qt::CustomContextMenu);
    lay->addWidget(m_list);
    auto *undoButton = new QPushButton("           Click to Undo", this);
    undoButton->setObjectName("UndoPanel");
    undoButton->setFlat(true);
    // Enter on the list must not undo the user's refactoring.
    undoButton->setAutoDefault(false);
    lay->addWidget(undoButton);
    connect(undoButton, &QPushButton::clicked, this, &TRefactorForm::undo);

    auto *menu = new QMenu(this);
    auto add = [&](const QString &caption, void (TRefactorForm::*op)(int)) {
        QAction *a = menu->addAction(caption);
        a->setObjectName(caption);
        connect(a, &QAction::triggered, this, [this, op] {
            if (m_list->currentRow() >= 0)
                (this->*op)(m_list->currentRow());
        });
        addAction(a);
    };
    add("Comment", &TRefactorForm::commentRow);
    add("Delete", &TRefactorForm::deleteRow);
    add("Execute", &TRefactorForm::executeRow);
    connect(m_list, &QListWidget::customContextMenuRequested, this,
            [this, menu](const QPoint &p) { menu->popup(m_list->viewport()->mapToGlobal(p)); });

    // Range and text have to describe the same stretch: both take the selection if there is one,
    // else the whole text.
    QsciScintilla *ed = editor->editor();
    const WorkingRange r = workingRange(ed);
    m_start = r.start;
    m_length = r.end - r.start;
    m_selection = r.selection;
    UndoText = Fulltext = editor->GetText();
    ReloadMap();
}

void TRefactorForm::ReloadMap()
{
    m_pieces = mapPieces(Fulltext, editorDelimiter(), editorDialect(m_editor));
    showRows();
}

void TRefactorForm::showRows()
{
    m_list->clear();
    for (const MapPiece &p : m_pieces) {
        auto *item = new QListWidgetItem(pieceCaption(p), m_list);
        item->setToolTip(p.text.mid(p.bodyStart).left(2000));
        item->setIcon(style()->standardIcon(p.commented ? QStyle::SP_MessageBoxInformation : QStyle::SP_FileIcon));
    }
}

void TRefactorForm::rebuild()
{
    if (!m_editor)
        return;
    // The text goes to the history before it is overwritten. The replace below uses the old
    // m_length and stores the new one; with a stale length, a later change would cut too much or
    // too little.
    recordRewrite(m_editor->GetText());
    Fulltext = joinPieces(m_pieces);
    m_length = replaceRange(m_editor->editor(), WorkingRange{m_start, m_start + m_length, m_selection}, Fulltext);
}

void TRefactorForm::commentRow(int row)
{
    if (row < 0 || row >= m_pieces.size() || m_pieces[row].commented)
        return;
    m_pieces[row] = commentedPiece(m_pieces[row]);
    rebuild();
    showRows();
    m_list->setCurrentRow(row);
}

void TRefactorForm::deleteRow(int row)
{
    if (row < 0 || row >= m_pieces.size())
        return;
    m_pieces.removeAt(row);
    rebuild();
    showRows();
    // Stays on the same row number or moves to the new last row: deleting row 2 of 3 leaves 2
    // pieces, so row 1 is chosen. An emptied list gives -1, no row.
    m_list->setCurrentRow(std::min(row, int(m_pieces.size()) - 1));
}

void TRefactorForm::executeRow(int row)
{
    if (row < 0 || row >= m_pieces.size() || !m_editor || m_pieces[row].commented)
        return;
    // The statement is selected in the editor and runs as the editor runs a selection.
    qsizetype before = 0;
    // Editor positions are UTF-8 bytes while the pieces are QStrings, so sizes are summed after
    // conversion. With m_start 10, 20 bytes in the earlier rows and 2 bytes before the body, the
    // selection starts at byte 32.
    for (int i = 0; i < row; ++i)
        before += m_pieces[i].text.toUtf8().size();
    const MapPiece &p = m_pieces[row];
    const long from = m_start + long(before + p.text.left(p.bodyStart).toUtf8().size());
    QString body = p.text.mid(p.bodyStart);
    while (!body.isEmpty() && body.back().isSpace())
        body.chop(1);
    QsciScintilla *ed = m_editor->editor();
    ed->SendScintilla(QsciScintillaBase::SCI_SETSEL, from, from + long(body.toUtf8().size()));
    m_editor->SmartExec();
}

void TRefactorForm::undo()
{
    if (Fulltext == UndoText)
        return;
    if (!m_editor)
        return;
    recordRewrite(m_editor->GetText());
    Fulltext = UndoText;
    m_length = replaceRange(m_editor->editor(), WorkingRange{m_start, m_start + m_length, m_selection}, Fulltext);
    // Rows may have been commented out or removed since the opening, so the pieces are cut afresh
    // from the restored text.
    ReloadMap();
}

} // namespace editor
