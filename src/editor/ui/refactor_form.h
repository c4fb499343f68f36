#pragma once
// "SQL Map": the statements of the editor's working text, one per row. Each change is written
// back into exactly the range the map was opened on, as one undo step of the editor.

#include "editor/sql_map.h"

#include <QDialog>
#include <QPointer>

class QListWidget;
class QPushButton;

namespace editor {

class TSQLForm;

class TRefactorForm : public QDialog
{
    Q_OBJECT
public:
    explicit TRefactorForm(TSQLForm *editor, QWidget *parent = nullptr);

    QListWidget *list() const { return m_list; }
    QString RefactorText() const { return Fulltext; }
    const QList<MapPiece> &pieces() const { return m_pieces; }

    void commentRow(int row);
    void deleteRow(int row);
    void executeRow(int row);
    void undo();

private:
    void ReloadMap();
    void showRows();
    void rebuild();
    // Where the map's text stands in the editor: bytes.
    long m_start = 0;
    long m_length = 0;
    bool m_selection = false;
    QPointer<TSQLForm> m_editor;
    QString Fulltext;
    QString UndoText;
    QList<MapPiece> m_pieces;
    QListWidget *m_list;
};

} // namespace editor
