#pragma once
// The object description document.

#include "app/ui/document_form.h"

class QsciScintilla;

namespace schemas {

class TIForm : public app::TDocumentForm
{
    Q_OBJECT
public:
    explicit TIForm(QWidget *parent = nullptr);

    QString tabCaption() const override;
    QString descText() const override;
    void setDescText(const QString &text) override;
    QsciScintilla *view() const { return m_text; }

private:
    QsciScintilla *m_text;
};

} // namespace schemas
