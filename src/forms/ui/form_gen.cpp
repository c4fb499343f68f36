#include "forms/ui/form_gen.h"

#include <QLabel>
#include <QVBoxLayout>

namespace forms {

TformGen::TformGen(QWidget *parent) : app::TDocumentForm(app::DocKind::Form, parent)
{
    setObjectName("formGen");
    auto *lay = new QVBoxLayout(this);
    lay->addWidget(new QLabel(tr("Forms"), this));
}

QString TformGen::tabCaption() const
{
    return GetNote().isEmpty() ? QStringLiteral("Forms") : GetNote();
}

} // namespace forms
