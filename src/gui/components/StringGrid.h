#pragma once

#include <QTableWidget>

// A grid of texts addressed like a classic string grid: row 0 is the fixed header row, which
// stays in place while the data rows scroll, and data rows count from 1. RowCount includes the
// header row. The header is the table's own horizontal header, so Qt's row r is grid row r + 1.
class TStringGrid : public QTableWidget {
    Q_OBJECT
public:
    explicit TStringGrid(QWidget* owner = nullptr);

    int ColCount() const;
    void SetColCount(int value);
    // Rows including the fixed header row; never below 1.
    int RowCount() const;
    void SetRowCount(int value);
    // The data row of the current cell, or -1 when there is none.
    int Row() const;

    QString Cells(int ACol, int ARow) const;
    void SetCells(int ACol, int ARow, const QString& value);

    int DefaultColWidth() const;
    void SetDefaultColWidth(int value);
    int DefaultRowHeight() const;
    void SetDefaultRowHeight(int value);

signals:
    // The user moved to a cell (click or keys); ARow counts the header row.
    void SelectCell(int ACol, int ARow);
    // A double-click on a data row, and Enter on the current one; ARow counts the header row.
    // The row travels with the signal: the current cell may have moved since the user last
    // chose one (a list that was emptied and filled again).
    void DblClick(int ARow);
    void EnterKey(int ARow);

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    QTableWidgetItem* EnsureItem(int column, int tableRow);

    int DefaultColWidth_ = 64;
};
