#pragma once
// "EYE (alpha)": a picture of a database, one box per table with its columns, types and keys.

#include "schemas/eye_picture.h"

#include <QAbstractScrollArea>
#include <QWidget>
#include <memory>

class QAction;
class QCheckBox;
class QComboBox;
class QPainter;
class QProgressDialog;
class QTimer;

namespace schemas {

class OwnConnectionJob;

// Draws the boxes whose rows meet [top, bottom) of the picture, shifted up by `top`.
void paintEye(QPainter &painter, const QList<DrawTable> &tables, const EyeLayout &layout, int top, int bottom);

// The scrolling drawing area; lays out again when its width changes and paints only what shows.
class TEyeView : public QAbstractScrollArea
{
    Q_OBJECT
public:
    explicit TEyeView(QWidget *parent = nullptr);
    void setTables(const QList<DrawTable> &tables);
    const QList<DrawTable> &tables() const { return m_tables; }
    const EyeLayout &layout() const { return m_layout; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void relayout();
    QList<DrawTable> m_tables;
    EyeLayout m_layout;
};

class TeyeForm : public QWidget
{
    Q_OBJECT
public:
    explicit TeyeForm(QWidget *parent = nullptr);
    ~TeyeForm() override;

    QComboBox *connectionBox() const { return m_connection; }
    QCheckBox *systemTablesBox() const { return m_system; }
    QAction *connectAction() const { return m_connect; }
    QAction *saveAction() const { return m_save; }
    QAction *printAction() const { return m_print; }
    TEyeView *view() const { return m_view; }
    bool busy() const { return m_job != nullptr; }
    QString lastError() const { return m_lastError; }

    // "Connect": reads the chosen database's tables on a worker and draws them.
    void connectToDatabase();
    void cancel();
    // Writes the picture by the file's extension: .bmp, .png, .svg or .pdf. Throws on failure.
    void saveTo(const QString &fileName) const;
    // A bitmap larger than this many pixels is refused (SVG and PDF have no such limit).
    static void setBitmapPixelLimit(qint64 pixels);

signals:
    void pictureChanged();
    void failed(const QString &message);

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    void save();
    void print();
    void fail(const QString &message);
    void finish();

    QComboBox *m_connection;
    QCheckBox *m_system;
    QAction *m_connect;
    QAction *m_save;
    QAction *m_print;
    TEyeView *m_view;
    QProgressDialog *m_progress = nullptr;
    QTimer *m_poll;
    QString m_lastError;
    std::shared_ptr<OwnConnectionJob> m_job;
};

} // namespace schemas
