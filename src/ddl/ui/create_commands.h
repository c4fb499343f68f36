#pragma once
// The commands that open the creation dialogs, the constraint wizard and the DDL script, and the
// table viewer's "Alter table". Each dialog is made once and keeps its fields between showings.

#include "ddl/ui/create_dialog.h"

#include <QObject>
#include <QPointer>

namespace app
{
class TAForm;
}
namespace connections
{
class TConnectCenter;
}

namespace ddl
{

class ObjectCommands;
class TCreateTableDialog;
class TGrantDialog;
class TPasswordDialog;
class TProcDialog;
class TWzdKey;

class CreateCommands : public QObject
{
    Q_OBJECT
public:
    CreateCommands(app::TAForm &main, connections::TConnectCenter *center);

    // The connection a statement opens on now: the one selected last, or the active editor's
    // when Shift appends to it; `fixed` when the command acts on an object of that connection.
    Target targetNow(const QString &fixed = {}) const;
    // Each dialog, made on first use.
    template <typename D> D *dialog();
    TCreateTableDialog *tableDialog();
    TWzdKey *wizard();
    // Dialogs do not show when they run modally (tests replace it; exec otherwise).
    std::function<void(QDialog *)> show;

    void createDdlScript();
    // The script of every table of a connection (the Tables category's pop-up).
    void createSchemaScript(const QString &profile);
    static constexpr const char *kSchemaScriptCaption = "Create DDL Script";
    void alterTable(const QString &table, const QString &profile);

private:
    DialogServices services(const QString &fixed = {});
    bool available(const char *caption, bool yes, const Target &t);
    void guardPopups();
    void addSchemaScriptEntry();
    void runScript(const QString &profile, const QString &what);

    app::TAForm &m_main;
    connections::TConnectCenter *m_center;
    QHash<const char *, QPointer<QDialog>> m_dialogs;
    QPointer<TCreateTableDialog> m_table;
    QPointer<TWzdKey> m_wizard;
    QString m_fixed; // the connection of the object the open dialog acts on
};

// Gives the commands their handlers, once for the program's life (owned by the main window).
CreateCommands *installCreateCommands(app::TAForm &main, connections::TConnectCenter *center);

} // namespace ddl
