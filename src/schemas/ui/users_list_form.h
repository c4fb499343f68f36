#pragma once
// "Users list": the users of one connection's database in a grid, read on a connection of its own
// so that a slow server never holds the main window.

#include <QDialog>
#include <memory>

class QLabel;
class QTableWidget;
class QPushButton;

namespace schemas {

class OwnConnectionJob;

class TUsersListForm : public QDialog
{
    Q_OBJECT
public:
    explicit TUsersListForm(QWidget *parent = nullptr);
    ~TUsersListForm() override;

    // Reads the users of a profile's database; `schemaQuery` serves a database the program has no
    // users query for (the tree schema's own).
    void load(const QString &profile, const QString &schemaQuery);
    // Reads again what load() read last ("Update").
    void reload();

    QString profile() const { return m_profile; }
    bool reading() const { return bool(m_job); }
    QTableWidget *grid() const { return m_grid; }
    // What the line above the grid says: the count, or why there is none.
    QString infoText() const;
    // The query the rows came from.
    QString query() const { return m_query; }

    static constexpr const char *kReadingText = "Reading the users of %1 …";
    static constexpr const char *kCountText = "%1 user(s)";

signals:
    void loaded();
    void failed(const QString &message);

private:
    void stop();

    QLabel *m_info;
    QTableWidget *m_grid;
    QPushButton *m_update;
    QString m_profile;
    QString m_schemaQuery;
    QString m_query;
    std::shared_ptr<OwnConnectionJob> m_job;
};

} // namespace schemas
