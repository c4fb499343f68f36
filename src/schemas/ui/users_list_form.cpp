/*
 * Fills a dialog's grid with the users of one database, read through a job of its own while the
 * dialog stays usable. Loading stops the earlier job, empties the grid and hands the query to a
 * detached worker, which returns a function that puts the rows or the error on show. The current
 * job pointer is the shared state: it marks a read under way and decides which answer still
 * counts.
 */
#include "schemas/ui/users_list_form.h"

#include "app/detached.h"
#include "db/connection.h"
#include "db/query.h"
#include "schemas/own_connection_job.h"
#include "schemas/tree_node_queries.h"

#include <QDialogButtonBox>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

namespace schemas {

TUsersListForm::TUsersListForm(QWidget *parent)
    : QDialog(parent), m_info(new QLabel(this)), m_grid(new QTableWidget(this))
{
    setObjectName("UsersListForm");
    setWindowTitle(tr(kUsersListCaption));
    resize(640, 400);
    m_info->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_info->setWordWrap(true);
    m_grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_grid->setAlternatingRowColors(true);
    m_grid->verticalHeader()->setVisible(false);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    m_update = buttons->addButton(tr("Update"), QDialogButtonBox::ActionRole);
    connect(m_update, &QPushButton::clicked, this, &TUsersListForm::reload);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_info);
    layout->addWidget(m_grid, 1);
    layout->addWidget(buttons);
}

// The button that stop() enables still exists here, as child widgets are deleted only after this
// body.
TUsersListForm::~TUsersListForm() { stop(); }

QString TUsersListForm::infoText() const { return m_info->text(); }

void TUsersListForm::stop()
{
    // The reader goes on alone: its answer finds nobody.
    if (m_job)
        m_job->cancel();
    // Cancelling alone would not do, since the reader may already have finished; without this its
    // answer would still match and fill the grid.
    m_job.reset();
    m_update->setEnabled(true);
}

void TUsersListForm::reload() { load(m_profile, m_schemaQuery); }

void TUsersListForm::load(const QString &profile, const QString &schemaQuery)
{
    // Comes before anything can fail, so the early return below leaves no job behind and "Update"
    // enabled for another try.
    stop();
    m_profile = profile;
    m_schemaQuery = schemaQuery;
    setWindowTitle(QString("%1 - %2").arg(tr(kUsersListCaption), profile));
    // Emptied at once, so a failed read never leaves another profile's users under the new title.
    m_grid->clear();
    m_grid->setRowCount(0);
    m_grid->setColumnCount(0);
    QString connectionString;
    try {
        connectionString = OwnConnectionJob::connectionStringOf(profile);
    } catch (const std::exception &e) {
        const QString message = db::messageOf(e);
        m_info->setText(message);
        emit failed(message);
        return;
    }
    m_info->setText(tr(kReadingText).arg(profile));
    m_update->setEnabled(false);
    auto job = std::make_shared<OwnConnectionJob>();
    m_job = job;
    app::runDetached(this, [this, job, connectionString, schemaQuery]() -> std::function<void()> {
        UsersList users;
        QString error;
        try {
            job->run(connectionString, [&](db::Connection &c) { users = readUsers(c, schemaQuery); });
        } catch (const std::exception &e) {
            error = db::messageOf(e);
        }
        return [this, job, users, error] {
            // After a second load m_job is the newer job, and after stop() it is null; either way
            // the older answer is dropped.
            if (job != m_job)
                return;
            // Cleared before the signals, so a slot sees reading() as false and may load again.
            m_job.reset();
            m_update->setEnabled(true);
            if (!error.isEmpty()) {
                m_info->setText(error);
                emit failed(error);
                return;
            }
            m_query = users.sql;
            // Sizes come first: labels and items outside the grid's range are not taken.
            m_grid->setColumnCount(int(users.columns.size()));
            m_grid->setHorizontalHeaderLabels(users.columns);
            m_grid->setRowCount(int(users.rows.size()));
            for (int r = 0; r < users.rows.size(); ++r)
                for (int c = 0; c < users.rows[r].size(); ++c)
                    m_grid->setItem(r, c, new QTableWidgetItem(db::Query::plainText(users.rows[r][c])));
            m_grid->resizeColumnsToContents();
            m_info->setText(tr(kCountText).arg(users.rows.size()));
            emit loaded();
        };
    });
}

} // namespace schemas
