#include "schemas/ui/desc_form.h"

#include <QFontDatabase>
#include <QPlainTextEdit>
#include <QVBoxLayout>

namespace schemas {

TIForm::TIForm(QWidget *parent) : app::TDocumentForm(app::DocKind::Description, parent), m_text(new QPlainTextEdit(this))
{
    setObjectName("IForm");
    m_text->setObjectName("DescText");
    m_text->setReadOnly(true);
    m_text->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    auto *lay = new QVBoxLayout(this);
    lay->setContentsMargins(0, 0, 0, 0);
    lay->addWidget(m_text);
}

QString TIForm::tabCaption() const
{
    return GetNote().isEmpty() ? QStringLiteral("Description") : GetNote();
}

QString TIForm::descText() const { return m_text->toPlainText(); }

void TIForm::setDescText(const QString &text) { m_text->setPlainText(text); }

} // namespace schemas
