#include "app/ui/welcome.h"

#include "platform/folders.h"

#include <QAction>
#include <QCommandLinkButton>
#include <QLabel>
#include <QMenu>
#include <QVBoxLayout>

namespace app {

TWelcome::TWelcome(QWidget *parent) : QWidget(parent)
{
    setObjectName("Welcome");
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto *header = new QLabel(tr("  Welcome to Dabrion"), this);
    header->setObjectName("WelcomeHeader");
    header->setMinimumHeight(32);
    header->setStyleSheet("QLabel { color: white; font-weight: bold; background: qlineargradient(x1:0, y1:0, x2:1, "
                          "y2:0, stop:0 #1f4e79, stop:1 #f0f0f0); }");
    outer->addWidget(header);
    outer->addStretch(1);
    auto *title = new QLabel(tr("Dabrion"), this);
    QFont f = title->font();
    f.setPointSizeF(f.pointSizeF() * 2.4);
    f.setBold(true);
    title->setFont(f);
    title->setAlignment(Qt::AlignHCenter);
    auto *sub = new QLabel(tr("Develop and administer your databases.") + "\n" +
                               tr("Version ") + platform::ProgramVersion(),
                           this);
    sub->setAlignment(Qt::AlignHCenter);
    outer->addWidget(title);
    outer->addWidget(sub);
    outer->addSpacing(24);
    auto *row = new QHBoxLayout;
    row->addStretch(1);
    m_commands = new QVBoxLayout;
    row->addLayout(m_commands);
    row->addStretch(1);
    m_lastFiles = new QMenu(this);
    m_lastFiles->setObjectName("MenuLastFiles");
    outer->addLayout(row);
    outer->addStretch(2);
}

void TWelcome::addCommand(QAction *action)
{
    auto *b = new QCommandLinkButton(action->text(), action->toolTip(), this);
    b->setObjectName("Welcome_" + action->objectName());
    b->setMinimumWidth(320);
    connect(b, &QCommandLinkButton::clicked, action, &QAction::trigger);
    m_commands->addWidget(b);
}

void TWelcome::setRecentFiles(const QList<QAction *> &actions, std::function<void()> reload)
{
    m_lastFiles->clear();
    m_lastFiles->addActions(actions);
    m_reload = std::move(reload);
    auto *b = new QCommandLinkButton(tr("Last files"), tr("Load last files"), this);
    b->setObjectName("Welcome_LastFiles");
    b->setMinimumWidth(320);
    connect(b, &QCommandLinkButton::clicked, this, [this, b] {
        if (m_reload)
            m_reload();
        const bool any = std::any_of(m_lastFiles->actions().begin(), m_lastFiles->actions().end(),
                                     [](QAction *a) { return a->isVisible(); });
        if (!any) {
            b->setDescription(tr("No recent files yet"));
            return;
        }
        m_lastFiles->popup(b->mapToGlobal(QPoint(0, b->height())));
    });
    m_commands->addWidget(b);
}

void TWelcome::showEvent(QShowEvent *event)
{
    if (m_reload)
        m_reload();
    QWidget::showEvent(event);
}

} // namespace app
