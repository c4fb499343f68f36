/*
 * Three small windows: a version box, a splash window and a list of the open tabs. The version box
 * writes its texts anew at each show, so they fit the name and version of that moment, and it
 * combines a held key with a double click to open the readme. The splash window stays until Escape
 * or a click closes it. The tab list is a snapshot in which each row carries its tab's index, so
 * WindowListUpdate has to run again whenever tabs change.
 */
#include "app/ui/about_box.h"

#include "app/ui/page_bin.h"
#include "platform/folders.h"
#include "platform/shell.h"

#include <QDateTime>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QLocale>
#include <QMenu>
#include <QPushButton>
#include <QScreen>
#include <QSysInfo>
#include <QTabBar>
#include <QVBoxLayout>

namespace app {

namespace {
// WordSize is the pointer size of this build, not of the machine: a 32-bit build on a 64-bit
// system still says x86.
QString edition(const char *word)
{
    return QString(QSysInfo::WordSize == 64 ? "x64 " : "x86 ") + word;
}
} // namespace

// "1.0.366.25200" gives 366 days after 1 January 2000, which is 1 January 2001 because 2000 is a
// leap year, and 25200 - 21600 = 3600 seconds, so 01:00. Missing or non-numeric parts count as 0;
// with both missing the result is 31 December 1999, 18:00.
QDateTime buildMoment(const QString &version)
{
    const QStringList parts = version.split('.');
    const QDateTime base(QDate(2000, 1, 1), QTime(0, 0));
    return base.addDays(parts.value(2).toLongLong()).addSecs(parts.value(3).toLongLong() - 6 * 3600);
}

TABox::TABox(QWidget *parent) : QDialog(parent)
{
    setObjectName("ABox");
    setWindowTitle(tr("Version information"));
    auto *lay = new QVBoxLayout(this);
    m_caption = new QLabel(this);
    m_caption->setObjectName("lblCaption");
    QFont big = m_caption->font();
    big.setPointSize(big.pointSize() + 6);
    big.setBold(true);
    m_caption->setFont(big);
    m_version = new QLabel(this);
    m_version->setObjectName("lblVersion");
    m_edition = new QLabel(this);
    m_edition->setObjectName("editionLabel");
    m_license = new QLabel("<a href=\"license\">" + tr("Read license agreement") + "</a>", this);
    m_license->setObjectName("LicLabel");
    m_license->setCursor(Qt::PointingHandCursor);
    // Mouse events over a label go to the label first; the filter brings its double clicks to the
    // dialog's own handler.
    for (QWidget *w : {static_cast<QWidget *>(m_caption), static_cast<QWidget *>(m_version),
                       static_cast<QWidget *>(m_edition), static_cast<QWidget *>(m_license)}) {
        lay->addWidget(w);
        w->installEventFilter(this);
    }
    auto *ok = new QPushButton(tr("OK"), this);
    lay->addWidget(ok, 0, Qt::AlignRight);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    // The link and the double click look openFile up when they run, so a replacement set after
    // construction takes effect.
    openFile = [](const QString &f) { return platform::shellOpen(f); };
    connect(m_license, &QLabel::linkActivated, this, [this] {
        openFile(platform::shippedFolder() + "license.txt");
    });
}

void TABox::showEvent(QShowEvent *e)
{
    m_edition->setText(edition("Edition"));
    const QString version = platform::ProgramVersion();
    m_caption->setText(AppName + " " + version.section('.', 0, 1));
    // A version that carries no build number says nothing of the build's date: the build's own does.
    const QDateTime at = version.section('.', 2, 2).toLongLong() > 0 || !platform::buildTime().isValid()
                             ? buildMoment(version)
                             : platform::buildTime().toLocalTime();
    const QLocale l;
    m_version->setText("Build date : " + l.toString(at.date(), QLocale::ShortFormat) + " " +
                       l.toString(at.time(), QLocale::LongFormat));
    m_license->setVisible(QFileInfo::exists(platform::shippedFolder() + "license.txt"));
    QDialog::showEvent(e);
}

void TABox::keyPressEvent(QKeyEvent *e)
{
    // This follows Ctrl, not Shift, and the comparison is exact: Ctrl together with Shift leaves
    // it false.
    ShiftPressed = e->modifiers() == Qt::ControlModifier;
    // QDialog would reject on the press; returning here leaves that to keyReleaseEvent.
    if (e->key() == Qt::Key_Escape)
        return; // closes on release
    QDialog::keyPressEvent(e);
}

void TABox::keyReleaseEvent(QKeyEvent *e)
{
    // Releasing any key ends the state, even while Ctrl is still held, until the next key press
    // sets it again.
    ShiftPressed = false;
    if (e->key() == Qt::Key_Escape)
        reject();
    QDialog::keyReleaseEvent(e);
}

void TABox::mouseDoubleClickEvent(QMouseEvent *e)
{
    if (ShiftPressed) {
        const QString readme = platform::shippedFolder() + "Readme.txt";
        // The notice takes the place of the build date until the next showEvent writes it again.
        if (!QFileInfo::exists(readme))
            m_version->setText(tr("File not found: Readme.txt"));
        else
            openFile(readme);
    }
    QDialog::mouseDoubleClickEvent(e);
}

bool TABox::eventFilter(QObject *o, QEvent *e)
{
    if (e->type() == QEvent::MouseButtonDblClick) {
        mouseDoubleClickEvent(static_cast<QMouseEvent *>(e));
        return true;
    }
    return QDialog::eventFilter(o, e);
}

TStartForm::TStartForm(QWidget *parent) : QWidget(parent, Qt::SplashScreen | Qt::FramelessWindowHint)
{
    setObjectName("StartForm");
    // Closing also deletes the window, so it must be created with new, and no pointer to it may be
    // used after close().
    setAttribute(Qt::WA_DeleteOnClose);
    setStyleSheet("TStartForm, QWidget#StartForm { background: qlineargradient(x1:0, y1:0, x2:1, y2:1, "
                  "stop:0 #1d3557, stop:1 #457b9d); } QLabel { color: white; }");
    auto *lay = new QVBoxLayout(this);
    auto *title = new QLabel("Dabrion", this);
    QFont f = title->font();
    f.setPointSize(28);
    f.setBold(true);
    title->setFont(f);
    lay->addWidget(title, 0, Qt::AlignCenter);
    auto *version = new QLabel("Version : " + platform::ProgramVersion(), this);
    version->setObjectName("Version");
    lay->addWidget(version, 0, Qt::AlignCenter);
    auto *system = new QLabel(edition("edition"), this);
    system->setObjectName("edSystem");
    lay->addWidget(system, 0, Qt::AlignCenter);
    resize(420, 240);
    // Runs after resize because the window's own centre enters the sum: on a 1920x1080 screen at
    // (0, 0) it is (959, 539) - (209, 119), which puts the window at (750, 420).
    if (QScreen *s = screen())
        move(s->geometry().center() - rect().center());
}

void TStartForm::keyPressEvent(QKeyEvent *e)
{
    if (e->key() == Qt::Key_Escape)
        close();
}

void TStartForm::mousePressEvent(QMouseEvent *) { close(); }

TWinForm::TWinForm(PageBin *tabs, QWidget *parent) : QWidget(parent), m_tabs(tabs)
{
    setObjectName("WinForm");
    auto *lay = new QVBoxLayout(this);
    lay->setContentsMargins(0, 0, 0, 0);
    m_view = new QListWidget(this);
    m_view->setObjectName("WindowView");
    m_view->setContextMenuPolicy(Qt::CustomContextMenu);
    lay->addWidget(m_view, 1);
    m_count = new QLabel(this);
    m_count->setObjectName("Cnt");
    lay->addWidget(m_count);
    connect(m_view, &QListWidget::itemClicked, this, [this](QListWidgetItem *item) {
        const int i = item->data(Qt::UserRole).toInt();
        // The stored index can be out of date when tabs were closed since the last update, hence
        // the range check.
        if (i >= 0 && i < m_tabs->count())
            m_tabs->setCurrentIndex(i);
    });
    connect(m_view, &QListWidget::itemDoubleClicked, this, [this] { WindowListUpdate(); });
    connect(m_view, &QWidget::customContextMenuRequested, this, [this](const QPoint &at) {
        QListWidgetItem *item = m_view->itemAt(at);
        if (!item)
            return;
        QMenu menu;
        // The index is copied into the action, not read from the item later: a rebuild of the list
        // deletes the item.
        menu.addAction(tr("Close"), this, [this, i = item->data(Qt::UserRole).toInt()] {
            if (closeTab)
                closeTab(i);
            WindowListUpdate();
        });
        menu.exec(m_view->mapToGlobal(at));
    });
}

void TWinForm::WindowListUpdate()
{
    // Rebuilt also when a caption changes: the chosen node stays chosen.
    const int chosen = m_view->currentItem() ? m_view->currentItem()->data(Qt::UserRole).toInt() : -1;
    m_view->clear();
    for (int i = 0; i < m_tabs->count(); ++i) {
        const QString caption = m_tabs->tabText(i);
        // Tabs without a caption get no row, so row and tab index can differ: captions "A", "" and
        // "C" give two rows carrying 0 and 2, and the count says 2.
        if (caption.isEmpty())
            continue;
        auto *item = new QListWidgetItem(m_tabs->tabIcon(i), caption, m_view);
        item->setData(Qt::UserRole, i);
        // Selecting a row in code emits no itemClicked, so the current tab does not change here.
        if (i == chosen)
            m_view->setCurrentItem(item);
    }
    m_count->setText(" Windows count : " + QString::number(m_view->count()));
}

} // namespace app
