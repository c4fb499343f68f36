#pragma once
// The small windows of the result grid: "Blob field viewer", "Show or hide fields" and "Info".

#include <QDialog>

class QPlainTextEdit;
class QLabel;
class QListWidget;
class QTableView;
class QTabWidget;

namespace editor {

class TBlobFrm : public QDialog
{
    Q_OBJECT
public:
    explicit TBlobFrm(QWidget *parent = nullptr);
    static TBlobFrm &shared();

    QByteArray Sm; // the value's bytes
    void showBuffer();
    QPlainTextEdit *text() const { return m_text; }
    QLabel *image() const { return m_image; }

private:
    QPlainTextEdit *m_text;
    QLabel *m_image;
    QLabel *m_status;
    QTabWidget *m_pages;
};

class THideForm : public QDialog
{
    Q_OBJECT
public:
    explicit THideForm(QWidget *parent = nullptr);
    void CreateFields(QTableView *grid);
    void ReturnResult(QTableView *grid);
    bool NeedGenerate = false;
    QListWidget *fields() const { return m_fields; }
    // Runs the chooser on a grid; true when "Apply" was pressed.
    static bool ShowField(QTableView *grid);

private:
    QListWidget *m_fields;
    QPlainTextEdit *m_note;
};

class TInfo : public QDialog
{
    Q_OBJECT
public:
    explicit TInfo(QWidget *parent = nullptr);
    static void showText(QWidget *parent, const QString &text);
    QPlainTextEdit *MemoText;
};

} // namespace editor
