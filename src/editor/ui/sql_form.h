#pragma once
// The SQL editor document.

#include "app/ui/document_form.h"

class QsciScintilla;
class QComboBox;

namespace editor {

class TSQLForm : public app::TDocumentForm
{
    Q_OBJECT
public:
    explicit TSQLForm(QWidget *parent = nullptr);

    QString tabCaption() const override;
    QString GetDBName() const override { return m_connectionName; }
    void setConnectionName(const QString &name) override;
    QString text() const override;
    void setText(const QString &text) override;
    QString workingText() const override;
    QString fileName() const override { return m_fileName; }
    void setFileName(const QString &file) override;
    void save() override;
    bool saveTo(const QString &file);

    QsciScintilla *editor() const { return m_editor; }

private:
    QsciScintilla *m_editor;
    QString m_connectionName;
    QString m_fileName;
};

} // namespace editor
