#pragma once
// "Note": a docked text box whose text is kept in the setting "Note", written two seconds after
// each change and when the pane goes, so a crash loses at most those two seconds.

#include <QWidget>

class QPlainTextEdit;
class QTimer;

namespace editor {

class TNoteForm : public QWidget
{
    Q_OBJECT
public:
    explicit TNoteForm(QWidget *parent = nullptr);
    ~TNoteForm() override;

    QPlainTextEdit *memo() const { return m_memo; }
    void save();
    static constexpr int kSaveDelayMs = 2000;

private:
    QPlainTextEdit *m_memo;
    QTimer *m_save;
    bool m_dirty = false;
};

} // namespace editor
