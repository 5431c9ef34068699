#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

using TStringList = std::vector<std::string>;
using TNotifyEvent = std::function<void(void* Sender)>;

// A rectangular table of byte-string texts addressed by column X and row Y, both from 0.
// Kept twice, row by row and column by column, so that whole rows and whole columns can be
// handed out and resized in one pass. Every position a caller passes is checked; with
// RunTimeError on, a failed check raises EListError with a fixed message.
class TStr2D {
public:
    TStr2D();
    virtual ~TStr2D();
    TStr2D(const TStr2D&) = delete;
    TStr2D& operator=(const TStr2D&) = delete;

    // Published properties
    int MaxX() const { return MaxX_; }
    void SetMaxX(int value);
    int MaxY() const { return MaxY_; }
    void SetMaxY(int value);
    int XCount() const { return XCount_; }
    void SetXCount(int value);
    int YCount() const { return YCount_; }
    void SetYCount(int value);
    bool RunTimeError = true;
    TNotifyEvent OnChange;
    TNotifyEvent OnChanging;

    std::string GetCell(int X, int Y);
    void SetCell(int X, int Y, const std::string& Value);

    // Copies counts, limits, RunTimeError and every cell of another table; events stay.
    virtual void Assign(const TStr2D& Source);

    virtual void ReportError(const std::string& Message, int Data);
    virtual void ExchangeCells(int X1, int Y1, int X2, int Y2);
    virtual void ExchangeColumns(int X1, int X2);
    virtual void ExchangeRows(int Y1, int Y2);
    virtual bool GetColumn(int X, TStringList*& List);
    virtual bool GetRow(int Y, TStringList*& List);
    virtual void InsertColumn(int X);
    virtual void InsertColumnFrom(int X, const TStringList& Source);
    virtual void InsertRow(int Y);
    virtual void InsertRowFrom(int Y, const TStringList& Source);
    virtual void LoadColumn(int X, const TStringList& Source);
    virtual void LoadRow(int Y, const TStringList& Source);
    virtual void DeleteColumn(int X);
    virtual void DeleteRow(int Y);
    virtual void SortColumnsByRow(int Y);
    virtual void SortRowsByColumn(int X);
    virtual bool FindText(const std::string& Text, int& X, int& Y);
    virtual bool FindInRow(const std::string& Text, int Y, int& X);
    virtual bool FindInColumn(const std::string& Text, int X, int& Y);

private:
    bool Fail(const std::string& Message);
    bool CheckColumn(int X);
    bool CheckRow(int Y);
    bool CheckCell(int X, int Y);
    bool CheckInsertColumn(int X);
    bool CheckInsertRow(int Y);
    bool CheckMaxX(int N);
    bool CheckMaxY(int N);
    void DoChanging();
    void DoChange();
    void ResizeColumns(int N);
    void ResizeRows(int N);
    void InsertColumnAt(int X, bool FromScratch);
    void InsertRowAt(int Y, bool FromScratch);
    void FillScratch(int N, const TStringList& Source);
    void CollectLine(const TStringList& Cells, int Length, int Stride, int Index);
    std::size_t RowMajorIndex(int X, int Y) const;
    std::size_t ColumnMajorIndex(int X, int Y) const;

    std::string LastValue;
    TStringList RowMajor;     // cell (X, Y) at X + Y * XCount
    TStringList ColumnMajor;  // cell (X, Y) at Y + X * YCount
    TStringList Scratch;      // one row or column on its way into or out of the table
    int MaxX_ = 0;
    int MaxY_ = 0;
    int XCount_ = 1;
    int YCount_ = 1;
    bool NotifyEnabled = true;
};
