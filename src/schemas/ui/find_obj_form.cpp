/*
 * Searches one database for objects by name and lists them with their types. find() reads the
 * boxes, then a worker runs findObjects() with the category queries of the profile's tree schema
 * and returns a closure for the window. That closure acts only while its job is still m_job and
 * not cancelled. Both outcomes pass through done(), which makes the window ready again, and end
 * with searchFinished().
 */
#include "schemas/ui/find_obj_form.h"

#include "app/detached.h"
#include "app/ui/main_window.h"
#include "connections/placeholders.h"
#include "connections/profile_store.h"
#include "db/connection.h"
#include "schemas/object_kinds.h"
#include "schemas/own_connection_job.h"
#include "schemas/tree_schema.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace schemas {

namespace {

// The category queries of a profile's tree schema, ready to run.
QList<SearchCategory> categoriesOf(const QString &profile)
{
    // A missing or unreadable schema gives an empty list instead of an error, so find() goes on
    // without category queries.
    QList<SearchCategory> out;
    TreeSchema schema;
    try {
        const QString file = connections::ReadProfileByName(profile).schema;
        if (file.isEmpty() || !readSchema(file, schema))
            return out;
    } catch (const std::exception &) {
        return out;
    }
    // Kinds count from 1, schema.kinds from 0. A kind without a query or without a name column is
    // left out.
    for (int kind = 1; kind <= kKindCount; ++kind) {
        const KindSettings &k = schema.kinds[kind - 1];
        if (k.sql.trimmed().isEmpty() || k.name.isEmpty())
            continue;
        out << SearchCategory{QString::fromLatin1(kindAt(kind).keyPrefix), connections::PrepareScript(k.sql),
                              k.name, k.owner};
    }
    return out;
}

} // namespace

TFindObjForm::TFindObjForm(QWidget *parent) : QDialog(parent)
{
    setWindowTitle(tr("Search for object"));
    setObjectName("TFindObjForm");
    auto *layout = new QVBoxLayout(this);
    auto *form = new QFormLayout;
    m_name = new QLineEdit;
    m_database = new QComboBox;
    m_database->addItems(connections::ProfileNames());
    m_database->setCurrentIndex(-1);
    form->addRow(tr("Object name"), m_name);
    form->addRow(tr("Database"), m_database);
    layout->addLayout(form);

    // Shown as the window always had them; the search does not read them.
    auto *findIn = new QGroupBox(tr(" Find in ..  "));
    auto *findInLayout = new QHBoxLayout(findIn);
    for (const char *what : {"All", "Tables", "Functions"}) {
        auto *box = new QCheckBox(tr(what));
        box->setEnabled(false);
        findInLayout->addWidget(box);
    }
    auto *context = new QCheckBox(tr("Search in context"));
    context->setEnabled(false);
    findInLayout->addWidget(context);
    layout->addWidget(findIn);

    m_results = new QTreeWidget;
    m_results->setHeaderLabels({tr("Object"), tr("Type")});
    m_results->setRootIsDecorated(false);
    m_results->header()->setSectionResizeMode(0, QHeaderView::Stretch);
    layout->addWidget(m_results, 1);
    m_status = new QLabel;
    layout->addWidget(m_status);

    auto *buttons = new QDialogButtonBox;
    m_find = buttons->addButton(tr("Find"), QDialogButtonBox::ActionRole);
    m_find->setDefault(true);
    QPushButton *close = buttons->addButton(tr("Close"), QDialogButtonBox::RejectRole);
    layout->addWidget(buttons);
    connect(m_find, &QPushButton::clicked, this, &TFindObjForm::find);
    connect(close, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_name, &QLineEdit::returnPressed, this, &TFindObjForm::find);
    connect(m_results, &QTreeWidget::itemDoubleClicked, this, [this](QTreeWidgetItem *item) {
        // Passes the profile the results came from, since the choice in the box may have changed
        // after the search.
        if (item)
            emit objectActivated(item->text(0), item->text(1), m_searchedProfile);
    });
    resize(460, 420);
}

TFindObjForm::~TFindObjForm()
{
    // The worker shares the job, so the cancel still reaches it after the window is gone.
    if (m_job)
        m_job->cancel();
}

void TFindObjForm::reject()
{
    // Closing never waits for the server; a late answer is dropped.
    if (m_job) {
        m_job->cancel();
        // Resets m_job, so the late answer fails its test, and the dialog can search again when it
        // is shown next.
        done();
    }
    QDialog::reject();
}

void TFindObjForm::find()
{
    // One search at a time. Return in the name box can arrive both through returnPressed and
    // through the default button; a call during a search ends here.
    if (m_job)
        return;
    // The old results go before anything can fail, so they never stand beside a newer choice of
    // profile.
    m_results->clear();
    m_lastError.clear();
    const QString profile = m_database->currentText();
    QString connectionString;
    try {
        connectionString = OwnConnectionJob::connectionStringOf(profile);
    } catch (const std::exception &e) {
        fail(QString::fromUtf8(e.what()));
        return;
    }
    m_searchedProfile = profile;
    // The text and the queries are fetched before the worker starts, which then works on copies
    // and leaves the widgets alone.
    const QString text = m_name->text();
    const QList<SearchCategory> categories = categoriesOf(profile);
    auto job = std::make_shared<OwnConnectionJob>();
    m_job = job;
    m_find->setEnabled(false);
    m_status->setText(tr("Searching %1 ...").arg(profile));
    app::runDetached(this, [this, job, connectionString, text, categories]() -> std::function<void()> {
        try {
            QList<FoundObject> found;
            job->run(connectionString, [&](db::Connection &c) { found = findObjects(c, text, categories); });
            return [this, job, found] {
                // The comparison drops answers of a search that was given up, even when a newer
                // one is already running.
                if (job == m_job && !job->cancelled)
                    showResults(found);
            };
        } catch (const std::exception &e) {
            const QString message = QString::fromUtf8(e.what());
            return [this, job, message] {
                if (job == m_job && !job->cancelled) {
                    // Comes before fail(), whose signal then finds searching() false.
                    done();
                    fail(message);
                }
            };
        }
    });
}

void TFindObjForm::showResults(const QList<FoundObject> &found)
{
    QList<QTreeWidgetItem *> items;
    items.reserve(found.size());
    for (const FoundObject &o : found)
        items << new QTreeWidgetItem(QStringList{o.name, o.type});
    m_results->addTopLevelItems(items);
    done();
    // Set after done(), which clears the label.
    m_status->setText(tr("%n object(s) found", nullptr, int(found.size())));
    emit searchFinished();
}

// Takes no argument and so is not an override of QDialog::done(int): it ends the search, not the
// dialog.
void TFindObjForm::done()
{
    m_job.reset();
    m_find->setEnabled(true);
    m_status->clear();
}

void TFindObjForm::fail(const QString &message)
{
    m_lastError = message;
    if (app::TAForm *main = app::TAForm::instance())
        main->ShowErrorMsg(message, QStringLiteral("EDatabaseError"));
    // Sent for failures too; lastError() tells the two outcomes apart, as find() clears it at the
    // start.
    emit searchFinished();
}

} // namespace schemas
