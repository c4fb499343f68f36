#pragma once
// The object description document.

#include "app/ui/document_form.h"

class QPlainTextEdit;

namespace schemas {

class TIForm : public app::TDocumentForm
{
    Q_OBJECT
public:
    explicit TIForm(QWidget *parent = nullptr);

    QString tabCaption() const override;
    QString descText() const override;
    void setDescText(const QString &text) override;

private:
    QPlainTextEdit *m_text;
};

} // namespace schemas
