#pragma once
// The editor control of the SQL editor. The base control answers input-method questions with the
// whole paragraph around the caret; a script without blank lines is one paragraph, so every key
// copied the whole script. Here the answers cover the caret's line only.

#include <Qsci/qsciscintilla.h>

namespace editor {

class SqlTextEdit : public QsciScintilla
{
    Q_OBJECT
public:
    explicit SqlTextEdit(QWidget *parent = nullptr);

    QVariant inputMethodQuery(Qt::InputMethodQuery query) const override;

    // The base control ends its texts at the first NUL character, and so would a save or a run:
    // these read the document's bytes with their length.
    QString text() const;
    QString selectedText() const;
    void copy() override;
    void cut() override;
    void paste() override;
    void setText(const QString &text) override;

    // Texts above this size are given room to grow when they are set whole.
    static constexpr long kRoomFrom = 1024 * 1024;

protected:
    void keyPressEvent(QKeyEvent *e) override;
};

} // namespace editor
