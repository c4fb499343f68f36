#pragma once
// The generated data-entry form document.

#include "app/ui/document_form.h"

namespace forms {

class TformGen : public app::TDocumentForm
{
    Q_OBJECT
public:
    explicit TformGen(QWidget *parent = nullptr);
    QString tabCaption() const override;
};

} // namespace forms
