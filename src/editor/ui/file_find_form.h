#pragma once
// "Search files": finds script files under a folder on a worker thread; hits arrive as found.

#include "editor/file_search.h"

#include <QDialog>
#include <QStringList>
#include <atomic>
#include <memory>

class QComboBox;
class QCheckBox;
class QLabel;
class QListWidget;
class QPushButton;
class QThread;
class QTimer;

namespace editor {

class TFileFindForm : public QDialog
{
    Q_OBJECT
public:
    explicit TFileFindForm(QWidget *parent = nullptr);
    ~TFileFindForm() override;

    void Find();
    void Stop();
    bool searching() const { return m_worker != nullptr; }
    QListWidget *results() const { return m_results; }
    QString statusText() const;
    // Tests make entries unreadable.
    std::function<bool(const QString &)> readableHook;
    // Opens a found file (tests replace it).
    std::function<void(const QString &path)> openFile;

signals:
    void searchEnded();

protected:
    void closeEvent(QCloseEvent *e) override;
    void reject() override;

private:
    struct Shared;
    void flush();
    void ended(quint64 generation, const FileSearchStats &stats, const QString &error);
    void remember(QComboBox *box, const QString &key);
    void restore(QComboBox *box, const QString &key, const QString &initial);
    void stopAndJoin();

    QComboBox *m_text;
    QComboBox *m_type;
    QComboBox *m_dir;
    QCheckBox *m_clear;
    QListWidget *m_results;
    QLabel *m_status;
    QPushButton *m_find;
    QPushButton *m_stop;
    QTimer *m_flush;
    QThread *m_worker = nullptr;
    std::shared_ptr<Shared> m_shared;
    quint64 m_generation = 0;
    int m_listedBefore = 0; // results kept from earlier searches
};

} // namespace editor
