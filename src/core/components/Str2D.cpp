/*
 * Carries out edits, sorts and searches on a text table held in two flat vectors, RowMajor and
 * ColumnMajor, which must contain the same cells after each edit. A structural change builds the
 * new content in one vector, and ResizeColumns or ResizeRows then derives the other from it. An
 * edit checks its positions first, then calls DoChanging, alters the storage and calls DoChange.
 * Scratch is shared by the line getters and the loading and inserting methods, so a list handed
 * out by GetColumn or GetRow lasts only until the next such call.
 */
#include "components/Str2D.h"

#include <utility>

#include "components/Errors.h"

namespace {

std::string WithNumber(const char* text, int number) {
    return text + std::to_string(number);
}

}  // namespace

// A table starts as one empty cell and never shrinks below one row and one column, so both vectors
// hold at least one element.
TStr2D::TStr2D() : RowMajor(1), ColumnMajor(1), Scratch(1) {}

TStr2D::~TStr2D() {
    // No event may reach an owner while the table is half gone.
    OnChange = nullptr;
    OnChanging = nullptr;
}

// ---------------------------------------------------------------------------------------------
// Checks. Each runs before anything changes; a failure is reported only with RunTimeError on.

bool TStr2D::Fail(const std::string& Message) {
    // ReportError is virtual: the version here throws, while an override that returns lets the
    // caller go on to its false result.
    if (RunTimeError) ReportError(Message, 0);
    return false;
}

void TStr2D::ReportError(const std::string& Message, int Data) {
    // None of the messages has a placeholder, so the number has nothing to fill.
    static_cast<void>(Data);
    throw EListError(Message);
}

bool TStr2D::CheckColumn(int X) {
    return (X >= 0 && X < XCount_) || Fail(WithNumber(" X out of XCount ", X));
}

bool TStr2D::CheckRow(int Y) {
    return (Y >= 0 && Y < YCount_) || Fail(WithNumber(" Y out of YCount ", Y));
}

bool TStr2D::CheckCell(int X, int Y) {
    return CheckColumn(X) && CheckRow(Y);
}

bool TStr2D::CheckInsertColumn(int X) {
    // A MaxX_ of 0 means no limit; it cannot match here because XCount_ is at least 1. X may equal
    // XCount_, which appends.
    if (XCount_ == MaxX_) return Fail(" XCount=MaxX unable to Insert");
    return (X >= 0 && X <= XCount_) || Fail(WithNumber(" X out of XCount!! ", X));
}

bool TStr2D::CheckInsertRow(int Y) {
    if (YCount_ == MaxY_) return Fail(" YCount=MaxY unable to Insert");
    return (Y >= 0 && Y <= YCount_) || Fail(WithNumber(" Y out of YCount!! ", Y));
}

bool TStr2D::CheckMaxX(int N) {
    return MaxX_ == 0 || N <= MaxX_ || Fail(WithNumber(" X out of MaxX ", N));
}

bool TStr2D::CheckMaxY(int N) {
    return MaxY_ == 0 || N <= MaxY_ || Fail(WithNumber(" Y out of MaxY ", N));
}

// ---------------------------------------------------------------------------------------------
// Events and storage

void TStr2D::DoChanging() {
    if (!NotifyEnabled || !OnChanging) return;
    TNotifyEvent handler = OnChanging;  // the handler may replace itself
    handler(this);
}

void TStr2D::DoChange() {
    if (!NotifyEnabled || !OnChange) return;
    TNotifyEvent handler = OnChange;
    handler(this);
}

std::size_t TStr2D::RowMajorIndex(int X, int Y) const {
    // The casts come first so that the product is formed in std::size_t rather than int. In a
    // table of 3 columns, cell (2, 1) lies at 2 + 1 * 3 = 5.
    return static_cast<std::size_t>(X) + static_cast<std::size_t>(Y) * XCount_;
}

std::size_t TStr2D::ColumnMajorIndex(int X, int Y) const {
    return static_cast<std::size_t>(Y) + static_cast<std::size_t>(X) * YCount_;
}

// Whole columns come and go at the end of ColumnMajor; RowMajor is then rebuilt in one pass.
void TStr2D::ResizeColumns(int N) {
    XCount_ = N;
    // ColumnMajor is the source here: new columns appear as empty texts at its end and surplus
    // ones fall off. Callers that insert or delete elsewhere have already given it its final
    // length, so for them this resize changes nothing.
    ColumnMajor.resize(static_cast<std::size_t>(XCount_) * YCount_);
    RowMajor.clear();
    RowMajor.reserve(ColumnMajor.size());
    for (int y = 0; y < YCount_; ++y)
        for (int x = 0; x < XCount_; ++x) RowMajor.push_back(ColumnMajor[ColumnMajorIndex(x, y)]);
}

void TStr2D::ResizeRows(int N) {
    YCount_ = N;
    RowMajor.resize(static_cast<std::size_t>(XCount_) * YCount_);
    ColumnMajor.clear();
    ColumnMajor.reserve(RowMajor.size());
    for (int x = 0; x < XCount_; ++x)
        for (int y = 0; y < YCount_; ++y) ColumnMajor.push_back(RowMajor[RowMajorIndex(x, y)]);
}

void TStr2D::FillScratch(int N, const TStringList& Source) {
    // Built aside first: Source may be Scratch itself, as handed out by GetColumn or GetRow.
    TStringList filled;
    filled.reserve(static_cast<std::size_t>(N));
    // Missing entries become empty texts and entries past N are ignored: N = 3 with two texts
    // gives those two and one empty.
    for (std::size_t i = 0; i < static_cast<std::size_t>(N); ++i)
        filled.push_back(i < Source.size() ? Source[i] : std::string());
    Scratch = std::move(filled);
}

void TStr2D::CollectLine(const TStringList& Cells, int Length, int Stride, int Index) {
    Scratch.clear();
    // Picks one line out of Cells at a fixed distance. With RowMajor, 3 columns and Index 1, the
    // elements 1, 4 and 7 form column 1.
    for (int k = 0; k < Length; ++k)
        Scratch.push_back(Cells[static_cast<std::size_t>(k) * Stride + Index]);
}

// ---------------------------------------------------------------------------------------------
// Counts and limits

void TStr2D::SetXCount(int value) {
    if (value == XCount_) return;
    // A request for 0 or less means 1, so a table already at 1 has nothing to change and raises no
    // event.
    if (value <= 0 && XCount_ == 1) return;
    // Above the limit, CheckMaxX throws while RunTimeError is on. With it off the count is cut
    // down to MaxX_, and a table already that wide returns without events.
    if (!CheckMaxX(value) && XCount_ == MaxX_) return;
    DoChanging();
    int count = value;
    if (value <= 0)
        count = 1;
    else if (MaxX_ != 0 && value > MaxX_)
        count = MaxX_;
    ResizeColumns(count);
    DoChange();
}

void TStr2D::SetYCount(int value) {
    if (value == YCount_) return;
    if (value <= 0 && YCount_ == 1) return;
    if (!CheckMaxY(value) && YCount_ == MaxY_) return;
    DoChanging();
    int count = value;
    if (value <= 0)
        count = 1;
    else if (MaxY_ != 0 && value > MaxY_)
        count = MaxY_;
    ResizeRows(count);
    DoChange();
}

void TStr2D::SetMaxX(int value) {
    if (value < 0) return;
    // Stored before SetXCount runs, so that the new count is checked against the new limit.
    MaxX_ = value;
    if (value == 0 || value >= XCount_) return;
    // SetXCount raises its own pair of events inside this one.
    DoChanging();
    SetXCount(value);
    DoChange();
}

void TStr2D::SetMaxY(int value) {
    if (value < 0) return;
    MaxY_ = value;
    if (value == 0 || value >= YCount_) return;
    DoChanging();
    SetYCount(value);
    DoChange();
}

// ---------------------------------------------------------------------------------------------
// Cells

std::string TStr2D::GetCell(int X, int Y) {
    // With RunTimeError off, a bad position reads as an empty text.
    if (!CheckCell(X, Y)) return {};
    return RowMajor[RowMajorIndex(X, Y)];
}

void TStr2D::SetCell(int X, int Y, const std::string& Value) {
    if (!CheckCell(X, Y)) return;
    LastValue = Value;  // a copy: Value may be one of our own cells
    DoChanging();
    RowMajor[RowMajorIndex(X, Y)] = LastValue;
    ColumnMajor[ColumnMajorIndex(X, Y)] = LastValue;
    DoChange();
}

void TStr2D::Assign(const TStr2D& Source) {
    if (&Source == this) return;
    // Limits go before counts, so that the source's counts pass this table's checks. The cells are
    // copied last, when both tables have the same shape.
    SetMaxX(Source.MaxX_);
    SetMaxY(Source.MaxY_);
    SetXCount(Source.XCount_);
    SetYCount(Source.YCount_);
    RunTimeError = Source.RunTimeError;
    RowMajor = Source.RowMajor;
    ColumnMajor = Source.ColumnMajor;
}

// ---------------------------------------------------------------------------------------------
// Exchanges

void TStr2D::ExchangeCells(int X1, int Y1, int X2, int Y2) {
    if (!CheckColumn(X1) || !CheckRow(Y1) || !CheckColumn(X2) || !CheckRow(Y2)) return;
    DoChanging();
    std::swap(RowMajor[RowMajorIndex(X1, Y1)], RowMajor[RowMajorIndex(X2, Y2)]);
    std::swap(ColumnMajor[ColumnMajorIndex(X1, Y1)], ColumnMajor[ColumnMajorIndex(X2, Y2)]);
    DoChange();
}

void TStr2D::ExchangeColumns(int X1, int X2) {
    if (!CheckColumn(X1) || !CheckColumn(X2)) return;
    DoChanging();
    for (int y = 0; y < YCount_; ++y) {
        std::swap(RowMajor[RowMajorIndex(X1, y)], RowMajor[RowMajorIndex(X2, y)]);
        std::swap(ColumnMajor[ColumnMajorIndex(X1, y)], ColumnMajor[ColumnMajorIndex(X2, y)]);
    }
    DoChange();
}

void TStr2D::ExchangeRows(int Y1, int Y2) {
    if (!CheckRow(Y1) || !CheckRow(Y2)) return;
    DoChanging();
    for (int x = 0; x < XCount_; ++x) {
        std::swap(RowMajor[RowMajorIndex(x, Y1)], RowMajor[RowMajorIndex(x, Y2)]);
        std::swap(ColumnMajor[ColumnMajorIndex(x, Y1)], ColumnMajor[ColumnMajorIndex(x, Y2)]);
    }
    DoChange();
}

// ---------------------------------------------------------------------------------------------
// Whole lines out and in

bool TStr2D::GetColumn(int X, TStringList*& List) {
    if (!CheckColumn(X)) {
        // Reached with RunTimeError off: the list the caller still holds is emptied, so that no
        // old cells pass for this column.
        if (List != nullptr) List->clear();
        return false;
    }
    // A column is read from RowMajor by stepping XCount_ elements at a time. List then points into
    // the table itself, and the caller does not own it.
    CollectLine(RowMajor, YCount_, XCount_, X);
    List = &Scratch;
    return true;
}

bool TStr2D::GetRow(int Y, TStringList*& List) {
    if (!CheckRow(Y)) {
        if (List != nullptr) List->clear();
        return false;
    }
    CollectLine(ColumnMajor, XCount_, YCount_, Y);
    List = &Scratch;
    return true;
}

// Rebuilds ColumnMajor with an empty column (or Scratch) at X and the later ones moved right.
void TStr2D::InsertColumnAt(int X, bool FromScratch) {
    // Reads the old layout from RowMajor while the new one grows aside. With 3 columns and X = 1,
    // new columns 0 to 3 take old 0, the inserted one, old 1 and old 2.
    TStringList rebuilt;
    rebuilt.reserve(static_cast<std::size_t>(XCount_ + 1) * YCount_);
    for (int column = 0; column <= XCount_; ++column) {
        for (int y = 0; y < YCount_; ++y) {
            if (column == X)
                rebuilt.push_back(FromScratch ? Scratch[static_cast<std::size_t>(y)]
                                              : std::string());
            else
                rebuilt.push_back(RowMajor[RowMajorIndex(column < X ? column : column - 1, y)]);
        }
    }
    // XCount_ and RowMajor keep the old shape until ResizeColumns brings them up to date.
    ColumnMajor = std::move(rebuilt);
    ResizeColumns(XCount_ + 1);
}

void TStr2D::InsertRowAt(int Y, bool FromScratch) {
    TStringList rebuilt;
    rebuilt.reserve(static_cast<std::size_t>(XCount_) * (YCount_ + 1));
    for (int row = 0; row <= YCount_; ++row) {
        for (int x = 0; x < XCount_; ++x) {
            if (row == Y)
                rebuilt.push_back(FromScratch ? Scratch[static_cast<std::size_t>(x)]
                                              : std::string());
            else
                rebuilt.push_back(ColumnMajor[ColumnMajorIndex(x, row < Y ? row : row - 1)]);
        }
    }
    RowMajor = std::move(rebuilt);
    ResizeRows(YCount_ + 1);
}

void TStr2D::InsertColumn(int X) {
    if (!CheckInsertColumn(X)) return;
    DoChanging();
    if (X == XCount_)
        ResizeColumns(XCount_ + 1);
    else
        InsertColumnAt(X, false);
    DoChange();
}

void TStr2D::InsertColumnFrom(int X, const TStringList& Source) {
    if (!CheckInsertColumn(X)) return;
    FillScratch(YCount_, Source);
    DoChanging();
    if (X == XCount_) {
        // The new cells must be in place before ResizeColumns, which would otherwise pad the end
        // with empty texts.
        ColumnMajor.insert(ColumnMajor.end(), Scratch.begin(), Scratch.end());
        ResizeColumns(XCount_ + 1);
    } else {
        InsertColumnAt(X, true);
    }
    DoChange();
}

void TStr2D::InsertRow(int Y) {
    if (!CheckInsertRow(Y)) return;
    DoChanging();
    if (Y == YCount_)
        ResizeRows(YCount_ + 1);
    else
        InsertRowAt(Y, false);
    DoChange();
}

void TStr2D::InsertRowFrom(int Y, const TStringList& Source) {
    if (!CheckInsertRow(Y)) return;
    FillScratch(XCount_, Source);
    DoChanging();
    if (Y == YCount_) {
        // A row added at the end of RowMajor is already in its final place.
        RowMajor.insert(RowMajor.end(), Scratch.begin(), Scratch.end());
        ResizeRows(YCount_ + 1);
    } else {
        InsertRowAt(Y, true);
    }
    DoChange();
}

void TStr2D::LoadColumn(int X, const TStringList& Source) {
    if (!CheckColumn(X)) return;
    FillScratch(YCount_, Source);
    // One pair of events for the whole column, not one per cell.
    DoChanging();
    NotifyEnabled = false;
    for (int y = 0; y < YCount_; ++y) SetCell(X, y, Scratch[static_cast<std::size_t>(y)]);
    // Switched back on before DoChange, which would otherwise stay silent.
    NotifyEnabled = true;
    DoChange();
}

void TStr2D::LoadRow(int Y, const TStringList& Source) {
    if (!CheckRow(Y)) return;
    FillScratch(XCount_, Source);
    DoChanging();
    NotifyEnabled = false;
    for (int x = 0; x < XCount_; ++x) SetCell(x, Y, Scratch[static_cast<std::size_t>(x)]);
    NotifyEnabled = true;
    DoChange();
}

void TStr2D::DeleteColumn(int X) {
    // The last column stays: the call returns quietly, with neither an error nor an event.
    if (!CheckColumn(X) || XCount_ == 1) return;
    DoChanging();
    TStringList kept;
    kept.reserve(static_cast<std::size_t>(XCount_ - 1) * YCount_);
    // Visits RowMajor column by column, which leaves the remaining cells in ColumnMajor's order.
    for (int column = 0; column < XCount_; ++column) {
        if (column == X) continue;
        for (int y = 0; y < YCount_; ++y) kept.push_back(RowMajor[RowMajorIndex(column, y)]);
    }
    ColumnMajor = std::move(kept);
    ResizeColumns(XCount_ - 1);
    DoChange();
}

void TStr2D::DeleteRow(int Y) {
    if (!CheckRow(Y) || YCount_ == 1) return;
    DoChanging();
    TStringList kept;
    kept.reserve(static_cast<std::size_t>(XCount_) * (YCount_ - 1));
    for (int row = 0; row < YCount_; ++row) {
        if (row == Y) continue;
        for (int x = 0; x < XCount_; ++x) kept.push_back(ColumnMajor[ColumnMajorIndex(x, row)]);
    }
    RowMajor = std::move(kept);
    ResizeRows(YCount_ - 1);
    DoChange();
}

// ---------------------------------------------------------------------------------------------
// Sorts. They go through the virtual exchanges so that a descendant's exchange also applies;
// std::string compares its bytes as unsigned values, a proper prefix first.

void TStr2D::SortColumnsByRow(int Y) {
    if (!CheckRow(Y)) return;
    // An exchange sort: after round i the column that belongs at i stands there. The row texts 3,
    // 1, 2 become 1, 3, 2 and then 1, 2, 3, each exchange raising its own events. Columns with
    // equal texts may change their order.
    for (int i = 0; i + 1 < XCount_; ++i)
        for (int j = i + 1; j < XCount_; ++j)
            if (GetCell(i, Y) > GetCell(j, Y)) ExchangeColumns(i, j);
}

void TStr2D::SortRowsByColumn(int X) {
    if (!CheckColumn(X)) return;
    // The order is that of text, not of numbers: "10" comes before "9".
    for (int i = 0; i + 1 < YCount_; ++i)
        for (int j = i + 1; j < YCount_; ++j)
            if (GetCell(X, i) > GetCell(X, j)) ExchangeRows(i, j);
}

// ---------------------------------------------------------------------------------------------
// Searches. ColumnMajor is already in the order of the search: all of column 0 first.

bool TStr2D::FindText(const std::string& Text, int& X, int& Y) {
    // Compares whole texts exactly, and the first hit wins: a match at (0, 5) is returned before
    // one at (1, 0). X and Y keep their values when nothing matches.
    for (int x = 0; x < XCount_; ++x) {
        for (int y = 0; y < YCount_; ++y) {
            if (ColumnMajor[ColumnMajorIndex(x, y)] == Text) {
                X = x;
                Y = y;
                return true;
            }
        }
    }
    return false;
}

bool TStr2D::FindInRow(const std::string& Text, int Y, int& X) {
    // A row outside the table counts as not found and reports no error, even with RunTimeError on.
    if (Y < 0 || Y >= YCount_) return false;
    for (int x = 0; x < XCount_; ++x) {
        if (RowMajor[RowMajorIndex(x, Y)] == Text) {
            X = x;
            return true;
        }
    }
    return false;
}

bool TStr2D::FindInColumn(const std::string& Text, int X, int& Y) {
    if (X < 0 || X >= XCount_) return false;
    // The topmost match is returned; Y is untouched when there is none.
    for (int y = 0; y < YCount_; ++y) {
        if (ColumnMajor[ColumnMajorIndex(X, y)] == Text) {
            Y = y;
            return true;
        }
    }
    return false;
}
