#pragma once
#include <QString>

namespace schemas {

// The statement a double click on an object opens: the template of its kind (by object icon)
// with the label in the first place; empty when the kind has none.
QString objectTemplate(int objectIcon, const QString &label);

} // namespace schemas
