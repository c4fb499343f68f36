/*
 * Runs a two-step dialog: a checkout into a chosen folder, then a pick from the files found there.
 * Load checks the two boxes and starts the client through m_runner; the runner's signals later
 * bring control to loaded, which refills the list and enables the buttons. m_loadedFolder carries
 * the folder from Load to fillFiles and Open. Open hands the picked path to the openFile callback,
 * which the owner sets beforehand.
 */
#include "vcs/ui/open_from_vcs.h"

#include "app/ui/data_keeper.h"
#include "vcs/ui/vcs_output.h"
#include "vcs/vcs_runner.h"
#include "vcs/version_control.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QListWidget>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace vcs {

namespace {

// Gives the path a closing slash so that a file name can be appended directly: " /tmp/work "
// becomes "/tmp/work/". A blank path stays empty instead of turning into the root "/", and Load
// relies on that for its empty check.
QString withSlash(QString path)
{
    path = path.trimmed();
    if (!path.isEmpty() && !path.endsWith('/'))
        path += '/';
    return path;
}

} // namespace

TOpenFromVCS::TOpenFromVCS(QWidget *parent) : QDialog(parent)
{
    setObjectName("OpenFromVCS");
    setWindowTitle(tr(kCaption));
    auto *lay = new QVBoxLayout(this);

    auto *first = new QGroupBox(tr(" First step. Load from repository "), this);
    auto *form = new QFormLayout(first);
    m_url = new QComboBox(first);
    m_url->setObjectName("URL");
    m_url->setEditable(true);
    m_url->setInsertPolicy(QComboBox::NoInsert);
    m_url->setEditText(tr(kDefaultUrl));
    m_url->setMinimumWidth(380);
    form->addRow(tr("URL : "), m_url);
    auto *pathRow = new QHBoxLayout;
    m_path = new QComboBox(first);
    m_path->setObjectName("Path");
    m_path->setEditable(true);
    m_path->setInsertPolicy(QComboBox::NoInsert);
    m_path->setEditText(QDir::tempPath() + "/checkout/");
    m_browse = new QPushButton(tr("..."), first);
    m_browse->setObjectName("PickFolder");
    pathRow->addWidget(m_path, 1);
    pathRow->addWidget(m_browse);
    form->addRow(tr("Path : "), pathRow);
    m_load = new QPushButton(tr("Load"), first);
    m_load->setObjectName("LoadButton");
    form->addRow(QString(), m_load);
    lay->addWidget(first);

    m_output = new TVcsOutput(this);
    m_output->setObjectName("CheckoutLog");
    m_output->setMaximumHeight(140);
    lay->addWidget(m_output);

    auto *second = new QGroupBox(tr(" Second step. Open file "), this);
    auto *secondLay = new QVBoxLayout(second);
    m_files = new QListWidget(second);
    m_files->setObjectName("FileList");
    secondLay->addWidget(m_files);
    lay->addWidget(second, 1);

    auto *buttons = new QDialogButtonBox(this);
    m_open = buttons->addButton(tr("Open"), QDialogButtonBox::AcceptRole);
    m_open->setObjectName("OpenButton");
    m_open->setEnabled(false);
    auto *cancel = buttons->addButton(tr("Cancel"), QDialogButtonBox::RejectRole);
    cancel->setObjectName("CancelButton");
    lay->addWidget(buttons);

    m_runner = new VcsRunner(this);
    m_output->follow(m_runner);
    // Both endings go to loaded, so a failed checkout also frees the Load button and lists
    // whatever reached the folder.
    connect(m_runner, &VcsRunner::finished, this, [this](int, bool, bool) { loaded(QString()); });
    connect(m_runner, &VcsRunner::failed, this, [this](const QString &m) { loaded(m); });

    connect(m_browse, &QPushButton::clicked, this, [this] {
        const QString f = QFileDialog::getExistingDirectory(this, tr("Path : "), m_path->currentText());
        if (!f.isEmpty())
            m_path->setEditText(withSlash(f));
    });
    connect(m_load, &QPushButton::clicked, this, [this] {
        // Load reports trouble by throwing, and an exception must not travel through Qt's signal
        // delivery, so it ends here as a message box.
        try {
            Load();
        } catch (const std::exception &e) {
            QMessageBox::warning(this, tr("Error"), QString::fromUtf8(e.what()));
        }
    });
    connect(m_open, &QPushButton::clicked, this, &TOpenFromVCS::Open);
    connect(m_files, &QListWidget::itemDoubleClicked, this, &TOpenFromVCS::Open);
    connect(cancel, &QPushButton::clicked, this, &TOpenFromVCS::reject);

    m_keeper = new app::TDataKeeper(this, kKeeperPath, app::maskOf({app::SmText, app::SmItems}));
    m_keeper->load();
}

TOpenFromVCS::~TOpenFromVCS() = default;

void TOpenFromVCS::Load()
{
    if (m_runner->running())
        throw VersionControlError(VcsRunner::kStillRunning);
    const QString url = m_url->currentText().trimmed();
    const QString path = withSlash(m_path->currentText());
    if (url.isEmpty() || path.isEmpty())
        return;
    m_path->setEditText(path);
    // The client makes the last folder of the path; the one above it must be there to start in.
    const QString target = QDir::cleanPath(path);
    // cleanPath has dropped the closing slash, which matters here: "/tmp/checkout" gives "/tmp",
    // while "/tmp/checkout/" would give the checkout folder itself.
    const QString parentFolder = QFileInfo(target).absolutePath();
    if (!QDir().mkpath(parentFolder))
        throw VersionControlError(tr("Can't create the folder %1").arg(parentFolder));
    auto vc = makeVersionControl(parentFolder);
    Invocation what = vc->Checkout(url, target);
    // A throw from the steps above skips all of this, so a refused checkout is not remembered and
    // the old list stays. The boxes take their new entries before the keeper saves.
    remember(m_url);
    remember(m_path);
    m_keeper->save();
    m_files->clear();
    m_open->setEnabled(false);
    m_load->setEnabled(false);
    // Set before the start because the runner's signals lead to fillFiles, which reads it. Later
    // edits of the path box no longer change which folder is used.
    m_loadedFolder = path;
    m_runner->start(what);
}

void TOpenFromVCS::loaded(const QString &)
{
    m_load->setEnabled(true);
    fillFiles();
}

void TOpenFromVCS::fillFiles()
{
    m_files->clear();
    const QString folder = m_loadedFolder.isEmpty() ? withSlash(m_path->currentText()) : m_loadedFolder;
    QDir dir(folder);
    const QStringList names = dir.entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
    m_files->addItems(names);
    if (m_files->count() > 0)
        m_files->setCurrentRow(0);
    m_open->setEnabled(true);
}

void TOpenFromVCS::Open()
{
    QListWidgetItem *item = m_files->currentItem();
    const QString folder = m_loadedFolder.isEmpty() ? withSlash(m_path->currentText()) : m_loadedFolder;
    // The file may have gone since the list was filled, so it is checked again. With nothing to
    // open, the dialog still closes.
    if (item && QFileInfo(folder + item->text()).isFile() && openFile)
        openFile(folder + item->text());
    close();
}

void TOpenFromVCS::remember(QComboBox *box)
{
    const QString text = box->currentText();
    // MatchFixedString alone ignores case; with the second flag "/tmp/A/" and "/tmp/a/" stay
    // separate entries, while an exact repeat is not added twice.
    if (box->findText(text, Qt::MatchFixedString | Qt::MatchCaseSensitive) < 0)
        box->addItem(text);
    box->setEditText(text);
}

void TOpenFromVCS::closeEvent(QCloseEvent *e)
{
    // Closing never waits for a checkout; it is stopped.
    m_runner->cancel();
    QDialog::closeEvent(e);
}

void TOpenFromVCS::reject()
{
    // The Cancel button and Escape arrive here without a close event. QDialog's own closeEvent
    // also rejects a visible dialog, so one closing can cancel the runner twice and cancel must
    // bear the repeat.
    m_runner->cancel();
    QDialog::reject();
}

} // namespace vcs
