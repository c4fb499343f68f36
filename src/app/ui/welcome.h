#pragma once
// The page the document area shows while no tab is open.

#include <QWidget>

class QVBoxLayout;

namespace app {

class TWelcome : public QWidget
{
    Q_OBJECT
public:
    explicit TWelcome(QWidget *parent = nullptr);
    void addCommand(QAction *action);

private:
    QVBoxLayout *m_commands;
};

} // namespace app
