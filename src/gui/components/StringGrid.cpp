/*
 * Translates grid addresses, column first and the header as row 0, into QTableWidget's row-first
 * ones. Each accessor does the shift itself: row 0 goes to the header items, row r to table row r
 * - 1. The signals add the 1 back before they leave. Items are created when a text is first set,
 * so an untouched cell has none and reads as empty.
 */
#include "components/StringGrid.h"

#include <QHeaderView>
#include <QKeyEvent>

TStringGrid::TStringGrid(QWidget* owner) : QTableWidget(owner) {
    setColumnCount(1);
    setRowCount(1);
    verticalHeader()->hide();
    horizontalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    horizontalHeader()->setHighlightSections(false);
    horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setWordWrap(false);
    SetDefaultColWidth(DefaultColWidth_);

    connect(this, &QTableWidget::currentCellChanged, this,
            [this](int currentRow, int currentColumn, int, int) {
                // Qt reports -1 when no cell is current any more, as after the rows are removed;
                // that is no selection.
                if (currentRow >= 0 && currentColumn >= 0)
                    emit SelectCell(currentColumn, currentRow + 1);
            });
    connect(this, &QTableWidget::cellDoubleClicked, this,
            [this](int row, int) { emit DblClick(row + 1); });
}

void TStringGrid::keyPressEvent(QKeyEvent* event) {
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    // Without a current row there is nothing to report, and the key goes on to the table.
    if (enter && event->modifiers() == Qt::NoModifier && Row() > 0) {
        emit EnterKey(Row());
        event->accept();
        return;
    }
    QTableWidget::keyPressEvent(event);
}

int TStringGrid::ColCount() const {
    return columnCount();
}

void TStringGrid::SetColCount(int value) {
    setColumnCount(qMax(1, value));
    // Gives new columns the default width, and resets the existing ones to it as well.
    SetDefaultColWidth(DefaultColWidth_);
}

int TStringGrid::RowCount() const {
    return rowCount() + 1;
}

void TStringGrid::SetRowCount(int value) {
    // A count of 5 makes 4 data rows; 1 or less leaves just the header.
    setRowCount(qMax(0, value - 1));
}

int TStringGrid::Row() const {
    return currentRow() < 0 ? -1 : currentRow() + 1;
}

QString TStringGrid::Cells(int ACol, int ARow) const {
    // Qt returns null for an index outside the table too, so such a read gives an empty text.
    const QTableWidgetItem* cell = ARow == 0 ? horizontalHeaderItem(ACol) : item(ARow - 1, ACol);
    return cell ? cell->text() : QString();
}

void TStringGrid::SetCells(int ACol, int ARow, const QString& value) {
    // A write outside the grid is dropped; it does not make the grid grow.
    if (ACol < 0 || ACol >= columnCount() || ARow < 0 || ARow >= RowCount()) return;
    if (ARow == 0) {
        QTableWidgetItem* header = horizontalHeaderItem(ACol);
        if (!header) {
            header = new QTableWidgetItem();
            header->setTextAlignment(Qt::AlignLeft | Qt::AlignVCenter);
            setHorizontalHeaderItem(ACol, header);
        }
        header->setText(value);
        return;
    }
    EnsureItem(ACol, ARow - 1)->setText(value);
}

QTableWidgetItem* TStringGrid::EnsureItem(int column, int tableRow) {
    QTableWidgetItem* cell = item(tableRow, column);
    if (!cell) {
        cell = new QTableWidgetItem();
        // These flags replace the defaults, so the cell is neither editable nor part of drag and
        // drop. The table owns the item after setItem.
        cell->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
        setItem(tableRow, column, cell);
    }
    return cell;
}

int TStringGrid::DefaultColWidth() const {
    return DefaultColWidth_;
}

void TStringGrid::SetDefaultColWidth(int value) {
    DefaultColWidth_ = value;
    horizontalHeader()->setDefaultSectionSize(value);
    for (int column = 0; column < columnCount(); ++column) setColumnWidth(column, value);
}

int TStringGrid::DefaultRowHeight() const {
    return verticalHeader()->defaultSectionSize();
}

void TStringGrid::SetDefaultRowHeight(int value) {
    // The minimum is only ever lowered here, to let rows be smaller than the style's own minimum.
    verticalHeader()->setMinimumSectionSize(qMin(value, verticalHeader()->minimumSectionSize()));
    verticalHeader()->setDefaultSectionSize(value);
    horizontalHeader()->setFixedHeight(value);
}
