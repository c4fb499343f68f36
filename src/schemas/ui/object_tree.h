#pragma once
// The object tree below each connection node of "My connections": categories filled from the
// connection's tree schema, columns of tables and views, templates and sources of objects.

#include <QElapsedTimer>
#include <QObject>

class QTreeWidgetItem;
class QMenu;

namespace app {
class TAForm;
}
namespace connections {
class TConnectCenter;
}

namespace schemas {

class TObjectTree : public QObject
{
    Q_OBJECT
public:
    // Attaches to the pane; `main` may be null (tests).
    TObjectTree(connections::TConnectCenter *center, app::TAForm *main);

    // Loads the categories of the selected connection from a schema file.
    void LoadTree(const QString &schemaFile);
    void BuildCategory(QTreeWidgetItem *connectionNode, int kind);
    QTreeWidgetItem *CreateCategoryNode(QTreeWidgetItem *connectionNode, const QString &category, int kind);
    void selectNode(QTreeWidgetItem *node);
    void loadColumns(QTreeWidgetItem *node);
    // The statement template of an object, opened in a new editor.
    void doubleClick(QTreeWidgetItem *node);
    void newObject();
    void updateCategory();
    void ViewObjSource(const QString &column, const QString &name);
    // The query the source view runs for a category's object.
    static QString sourceQuery(const QString &categorySql, const QString &nameColumn, const QString &name);
    void viewSourceOfSelection();

    QMenu *updateMenu() const { return m_updateMenu; }
    static QIcon icon(int image);
    // Where generated statements go (the main window's SQLUpdate; tests read them).
    std::function<void(const QString &text, const QString &connection)> sqlUpdate;

private:
    void fillByQuery(QTreeWidgetItem *category, int objectIcon, const QString &categoryName);
    void fillDirect(QTreeWidgetItem *category, int objectIcon, const QString &categoryName);
    QString connectionOf(QTreeWidgetItem *node) const;

    connections::TConnectCenter *m_center;
    app::TAForm *m_main;
    QMenu *m_updateMenu;
};

} // namespace schemas
