#include "schemas/ui/desc_form.h"

#include "lexer/sql_lexer.h"

#include <Qsci/qsciscintilla.h>
#include <QVBoxLayout>

namespace schemas {

TIForm::TIForm(QWidget *parent)
    : app::TDocumentForm(app::DocKind::Description, parent), m_text(new QsciScintilla(this))
{
    setObjectName("IForm");
    m_text->setObjectName("DescText");
    m_text->setUtf8(true);
    lexer::attachLexer(m_text);
    m_text->setMarginWidth(1, 0);
    auto *lay = new QVBoxLayout(this);
    lay->setContentsMargins(0, 0, 0, 0);
    lay->addWidget(m_text);
}

QString TIForm::tabCaption() const
{
    return GetNote().isEmpty() ? QStringLiteral("Description") : GetNote();
}

QString TIForm::descText() const { return m_text->text(); }

void TIForm::setDescText(const QString &text)
{
    m_text->setReadOnly(false);
    m_text->setText(text);
    m_text->setReadOnly(true);
}

} // namespace schemas
