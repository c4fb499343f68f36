#pragma once
// The "Plugins" pane: the plug-ins of the plug-in folder by name; a click runs the one whose file
// the row remembers.

#include "plugins/plugins.h"

#include <QWidget>
#include <functional>

class QListWidget;
class QListWidgetItem;
class QLabel;
class QToolBar;

namespace app {
class TAForm;
}

namespace plugins {

class TPlugForm : public QWidget
{
    Q_OBJECT
public:
    explicit TPlugForm(QWidget *parent = nullptr);
    // Lists the plug-in folder again (without waiting; `listed` tells when done).
    void refresh();
    QListWidget *list() const { return PlugGroup; }
    QLabel *problems() const { return m_problems; }
    QToolBar *toolBar() const { return m_bar; }
    PluginRunner *runner() const { return m_runner; }
    // Runs the plug-in of a row.
    void runRow(int row);
    // How a failed run is told (the main window's error report).
    std::function<void(const QString &)> tell;

signals:
    void listed();

protected:
    bool eventFilter(QObject *watched, QEvent *e) override;

private:
    void showListing(const PluginListing &l);

    QToolBar *m_bar;
    QListWidget *PlugGroup;
    QLabel *m_problems;
    PluginLister *m_lister;
    PluginRunner *m_runner;
};

// Puts the pane into the main window and lists the plug-ins.
TPlugForm *installPluginPane(app::TAForm &w);

} // namespace plugins
