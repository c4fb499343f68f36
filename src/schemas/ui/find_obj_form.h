#pragma once
// "Search for object": objects of a chosen connection whose names contain a text, found on a
// connection of the window's own, on a worker thread.

#include "schemas/object_search.h"

#include <QDialog>
#include <memory>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;

namespace schemas {

class OwnConnectionJob;

class TFindObjForm : public QDialog
{
    Q_OBJECT
public:
    explicit TFindObjForm(QWidget *parent = nullptr);
    ~TFindObjForm() override;

    QLineEdit *nameBox() const { return m_name; }
    QComboBox *databaseBox() const { return m_database; }
    QTreeWidget *results() const { return m_results; }
    QPushButton *findButton() const { return m_find; }
    bool searching() const { return m_job != nullptr; }
    QString lastError() const { return m_lastError; }

    // Starts the search; an error when no database is chosen.
    void find();

signals:
    void searchFinished();
    // A double click on a result.
    void objectActivated(const QString &name, const QString &type, const QString &profile);

protected:
    void reject() override;

private:
    void showResults(const QList<FoundObject> &found);
    void fail(const QString &message);
    void done();

    QLineEdit *m_name;
    QComboBox *m_database;
    QTreeWidget *m_results;
    QPushButton *m_find;
    QLabel *m_status;
    QString m_searchedProfile;
    QString m_lastError;
    std::shared_ptr<OwnConnectionJob> m_job;
};

} // namespace schemas
