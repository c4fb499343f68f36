#include "schemas/object_templates.h"

namespace schemas {

QString objectTemplate(int icon, const QString &label)
{
    // The first %s takes the label, the others stay empty.
    const char *t = nullptr;
    switch (icon) {
    case 0:
        t = "CREATE OR REPLACE PROCEDURE %1 AS ;";
        break;
    case 28:
        t = "CREATE SEQUENCE %1 INCREMENT BY 1 START WITH 1 MAXVALUE 2147483647 MINVALUE 1;";
        break;
    case 65:
        t = "CREATE TABLE %1 ();";
        break;
    case 66:
        t = "CREATE SYNONYM %1 FOR ;";
        break;
    case 69:
        t = "CREATE OR REPLACE FUNCTION %1 AS ;";
        break;
    case 78:
        t = "CREATE OR REPLACE PACKAGE %1 AS ;";
        break;
    case 79:
        t = "CREATE OR REPLACE PACKAGE BODY %1 AS ;";
        break;
    case 122:
        t = "CREATE OR REPLACE VIEW %1 AS ; ";
        break;
    case 137:
        t = "CREATE ROLE %1 IDENTIFIED BY ;";
        break;
    case 146:
        t = "CREATE UNIQUE INDEX %1 ON ;";
        break;
    case 150:
        t = "CREATE USER %1 IDENTIFIED BY ;";
        break;
    case 163:
        t = "CREATE OR REPLACE TRIGGER %1  BEGIN  END;";
        break;
    default:
        return {};
    }
    // Filled in one pass so a "%" in the label stays as it is.
    return QString::fromLatin1(t).replace(QLatin1String("%1"), label);
}

} // namespace schemas
