#pragma once
// "Version information", the splash window and the "Windows list" pane.

#include <QDialog>
#include <QWidget>

class QLabel;
class QListWidget;

namespace app {

class PageBin;

// The build moment: 1 January 2000 + release days + build seconds − 6 hours (local time).
QDateTime buildMoment(const QString &version);

class TABox : public QDialog
{
    Q_OBJECT
public:
    explicit TABox(QWidget *parent = nullptr);
    void SetAppName(const QString &name) { AppName = name; }
    void SetAppFilename(const QString &file) { AppFilename = file; }
    QString AppName = QStringLiteral("Dabrion");
    QString AppFilename;
    bool ShiftPressed = false;
    // Opens a file of the program folder with its program; tests record it.
    std::function<bool(const QString &)> openFile;

protected:
    void showEvent(QShowEvent *e) override;
    void keyPressEvent(QKeyEvent *e) override;
    void keyReleaseEvent(QKeyEvent *e) override;
    void mouseDoubleClickEvent(QMouseEvent *e) override;
    bool eventFilter(QObject *o, QEvent *e) override;

private:
    QLabel *m_caption, *m_version, *m_edition, *m_license;
};

class TStartForm : public QWidget
{
    Q_OBJECT
public:
    explicit TStartForm(QWidget *parent = nullptr);

protected:
    void keyPressEvent(QKeyEvent *e) override;
    void mousePressEvent(QMouseEvent *e) override;
};

class TWinForm : public QWidget
{
    Q_OBJECT
public:
    TWinForm(PageBin *tabs, QWidget *parent = nullptr);
    void WindowListUpdate();
    // Closes the chosen node's document (the main window's closing).
    std::function<void(int)> closeTab;
    QListWidget *view() const { return m_view; }

private:
    PageBin *m_tabs;
    QListWidget *m_view;
    QLabel *m_count;
};

} // namespace app
