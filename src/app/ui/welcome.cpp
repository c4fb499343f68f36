#include "app/ui/welcome.h"

#include "platform/folders.h"

#include <QAction>
#include <QCommandLinkButton>
#include <QLabel>
#include <QVBoxLayout>

namespace app {

TWelcome::TWelcome(QWidget *parent) : QWidget(parent)
{
    setObjectName("Welcome");
    auto *outer = new QVBoxLayout(this);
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

} // namespace app
