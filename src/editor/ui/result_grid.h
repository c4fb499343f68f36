#pragma once
// The grid of a result: copies what is selected (Ctrl+C, with titles, as INSERT statements),
// Ctrl+End goes to the real last row, and the pop-up menu offers the same.

#include "db/sql_names.h"

#include <QColor>
#include <QTableView>
#include <functional>

class QMenu;

namespace editor {

class ResultModel;

class ResultGrid : public QTableView
{
    Q_OBJECT
public:
    explicit ResultGrid(QWidget *parent = nullptr);

    ResultModel *resultModel() const;
    // The statement the rows come from and its dialect: INSERT statements name its table.
    std::function<QString()> statement;
    std::function<db::Dialect()> dialect;
    // "Last" and Ctrl+End: fetch the rest, then stand on the last row.
    std::function<void()> goLast;
    // The "Export" entry of the pop-up menu (the main window's command).
    QAction *exportAction = nullptr;

    // The selection as text (whole value of shortened cells).
    QString selectedText(bool withTitles) const;
    QString selectedInserts() const;

    QMenu *contextMenu();

public slots:
    // The Edit menu's Copy reaches the focused control through this slot.
    void copy();

protected:
    bool event(QEvent *e) override;
    void keyPressEvent(QKeyEvent *e) override;

private:
    void copyText(const QString &text);
};

// The row colours of the settings ("disablecolorhi", "Firstrowcolor", "Secondrowcolor"), with
// "Selectedrowcolor" put on the grid's selection; the caller gives the row colours to its model.
struct RowColors {
    bool on = true;
    QColor first, second;
};
RowColors applyGridColors(QTableView *grid);

} // namespace editor
