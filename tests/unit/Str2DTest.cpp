/*
 * Checks a resizable table of strings that keeps a row-major and a column-major copy of its cells,
 * through edits, limits, errors, sorting, searching and copying. Most edits and refusals are rows
 * of two parameter tables: each row runs one operation on a freshly filled 3 x 3 table, then its
 * cells are rendered as text and compared together with a log of the change events. The rendering
 * reads both copies, so an edit that updates just one of them fails. The separate tests that
 * follow cover behaviour needing several calls in order, such as the reused scratch list, and
 * descendants that override virtual methods.
 */
#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "components/Errors.h"
#include "components/Str2D.h"

namespace {

// A 3 x 3 table whose cells name themselves: column letter and row digit.
struct Labelled {
    TStr2D table;
    std::string events;  // '<' for OnChanging, '>' for OnChange

    // The handlers are attached after the cells are filled, so the log starts empty and holds only
    // what a test does. They capture this and compare the sender with the member's address, so a
    // Labelled must not be copied or moved.
    Labelled() {
        // A new table is 1 x 1, so both counts have to grow before the cells can be set.
        table.SetXCount(3);
        table.SetYCount(3);
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < 3; ++x)
                table.SetCell(x, y, std::string(1, char('A' + x)) + char('0' + y));
        table.OnChanging = [this](void* sender) {
            EXPECT_EQ(sender, &table);
            events += '<';
        };
        table.OnChange = [this](void* sender) {
            EXPECT_EQ(sender, &table);
            events += '>';
        };
    }
};

// The table row by row ("A0,B0|A1,B1"), read through GetCell. The same text is also built from
// GetRow, which reads the column-major copy, so a change that leaves the two copies apart fails.
std::string Cells(TStr2D& table) {
    // Separators stand between cells, not after them, so the text also shows the shape:
    // "A0,B0,C0,," is five columns with the last two empty, and ",," is a row of three empty
    // cells.
    std::string byCell;
    std::string byRow;
    for (int y = 0; y < table.YCount(); ++y) {
        // GetRow points this at a list that the table owns and reuses, so the row is fetched anew
        // on each pass and read before the next call overwrites it.
        TStringList* row = nullptr;
        EXPECT_TRUE(table.GetRow(y, row));
        for (int x = 0; x < table.XCount(); ++x) {
            byCell += table.GetCell(x, y) + (x + 1 < table.XCount() ? "," : "");
            byRow += (*row)[static_cast<std::size_t>(x)] + (x + 1 < table.XCount() ? "," : "");
        }
        if (y + 1 < table.YCount()) {
            byCell += '|';
            byRow += '|';
        }
    }
    // An EXPECT, because the ASSERT macros return without a value and cannot be used in a function
    // that returns a string.
    EXPECT_EQ(byCell, byRow) << "row-major and column-major copies disagree";
    return byCell;
}

const char* const kStart = "A0,B0,C0|A1,B1,C1|A2,B2,C2";

// One row of the edit table. In events, "<>" is one change, "" none, and "<<>>" a change nested
// inside another.
struct Change {
    const char* name;
    std::function<void(TStr2D&)> operation;
    const char* cells;
    const char* events;
};

void PrintTo(const Change& change, std::ostream* out) {
    *out << change.name;
}

class Str2DChange : public testing::TestWithParam<Change> {};

// Each row gets its own fixture, so rows do not depend on one another or on their order.
TEST_P(Str2DChange, ChangesBothCopiesAndFiresItsEvents) {
    const Change& change = GetParam();
    Labelled fixture;
    change.operation(fixture.table);
    EXPECT_EQ(Cells(fixture.table), change.cells);
    EXPECT_EQ(fixture.events, change.events);
}

// Setting an equal cell text still fires a pair, while setting an equal count fires nothing.
// Lowering a limit below the count gives "<<>>", two pairs one inside the other; a limit above the
// count fires nothing. Inserting at index 3 of three appends.
INSTANTIATE_TEST_SUITE_P(
    Operations, Str2DChange,
    testing::Values(
        Change{"GrowColumns", [](TStr2D& table) { table.SetXCount(5); },
               "A0,B0,C0,,|A1,B1,C1,,|A2,B2,C2,,", "<>"},
        Change{"ShrinkColumns", [](TStr2D& table) { table.SetXCount(2); }, "A0,B0|A1,B1|A2,B2",
               "<>"},
        Change{"ZeroColumnsLeavesOne", [](TStr2D& table) { table.SetXCount(0); }, "A0|A1|A2", "<>"},
        Change{"SameColumnCount", [](TStr2D& table) { table.SetXCount(3); }, kStart, ""},
        Change{"GrowRows", [](TStr2D& table) { table.SetYCount(4); },
               "A0,B0,C0|A1,B1,C1|A2,B2,C2|,,", "<>"},
        Change{"ShrinkRows", [](TStr2D& table) { table.SetYCount(1); }, "A0,B0,C0", "<>"},
        Change{"LimitCutsColumns", [](TStr2D& table) { table.SetMaxX(2); }, "A0,B0|A1,B1|A2,B2",
               "<<>>"},
        Change{"LimitCutsRows", [](TStr2D& table) { table.SetMaxY(1); }, "A0,B0,C0", "<<>>"},
        Change{"LimitAboveCount", [](TStr2D& table) { table.SetMaxX(4); }, kStart, ""},
        Change{"SetCellSameText", [](TStr2D& table) { table.SetCell(1, 1, "B1"); }, kStart, "<>"},
        Change{"SetCell", [](TStr2D& table) { table.SetCell(2, 0, "z"); },
               "A0,B0,z|A1,B1,C1|A2,B2,C2", "<>"},
        Change{"InsertColumnFirst", [](TStr2D& table) { table.InsertColumn(0); },
               ",A0,B0,C0|,A1,B1,C1|,A2,B2,C2", "<>"},
        Change{"InsertColumnMiddle", [](TStr2D& table) { table.InsertColumn(1); },
               "A0,,B0,C0|A1,,B1,C1|A2,,B2,C2", "<>"},
        Change{"InsertColumnAppends", [](TStr2D& table) { table.InsertColumn(3); },
               "A0,B0,C0,|A1,B1,C1,|A2,B2,C2,", "<>"},
        Change{"InsertColumnFromShortList",
               [](TStr2D& table) {
                   // Two values for three rows: the new column's last cell stays empty.
                   table.InsertColumnFrom(1, {"x", "y"});
               },
               "A0,x,B0,C0|A1,y,B1,C1|A2,,B2,C2", "<>"},
        Change{"InsertColumnFromLongListAppends",
               [](TStr2D& table) {
                   // Four values for three rows: "w" is dropped and the table does not grow to
                   // hold it.
                   table.InsertColumnFrom(3, {"x", "y", "z", "w"});
               },
               "A0,B0,C0,x|A1,B1,C1,y|A2,B2,C2,z", "<>"},
        Change{"InsertRowFirst", [](TStr2D& table) { table.InsertRow(0); },
               ",,|A0,B0,C0|A1,B1,C1|A2,B2,C2", "<>"},
        Change{"InsertRowAppends", [](TStr2D& table) { table.InsertRow(3); },
               "A0,B0,C0|A1,B1,C1|A2,B2,C2|,,", "<>"},
        Change{"InsertRowFrom", [](TStr2D& table) { table.InsertRowFrom(1, {"p"}); },
               "A0,B0,C0|p,,|A1,B1,C1|A2,B2,C2", "<>"},
        Change{"InsertRowFromAppends",
               [](TStr2D& table) {
                   table.InsertRowFrom(3, {"p", "q", "r", "s"});
               },
               "A0,B0,C0|A1,B1,C1|A2,B2,C2|p,q,r", "<>"},
        Change{"DeleteFirstColumn", [](TStr2D& table) { table.DeleteColumn(0); },
               "B0,C0|B1,C1|B2,C2", "<>"},
        Change{"DeleteLastColumn", [](TStr2D& table) { table.DeleteColumn(2); },
               "A0,B0|A1,B1|A2,B2", "<>"},
        Change{"DeleteMiddleRow", [](TStr2D& table) { table.DeleteRow(1); }, "A0,B0,C0|A2,B2,C2",
               "<>"},
        Change{"DeleteTheOnlyColumn",
               [](TStr2D& table) {
                   // This call fires the one expected pair. Deleting the column that is left
                   // changes nothing and raises nothing, so its cells are still there.
                   table.SetXCount(1);
                   table.DeleteColumn(0);
               },
               "A0|A1|A2", "<>"},
        Change{"DeleteTheOnlyRow",
               [](TStr2D& table) {
                   // The same rule for rows: the last one stays, with its contents and without a
                   // second pair of events.
                   table.SetYCount(1);
                   table.DeleteRow(0);
               },
               "A0,B0,C0", "<>"},
        Change{"ExchangeColumns", [](TStr2D& table) { table.ExchangeColumns(0, 2); },
               "C0,B0,A0|C1,B1,A1|C2,B2,A2", "<>"},
        Change{"ExchangeRows", [](TStr2D& table) { table.ExchangeRows(2, 0); },
               "A2,B2,C2|A1,B1,C1|A0,B0,C0", "<>"},
        Change{"ExchangeCells", [](TStr2D& table) { table.ExchangeCells(0, 0, 2, 1); },
               "C1,B0,C0|A1,B1,A0|A2,B2,C2", "<>"},
        Change{"LoadColumnFromShortList", [](TStr2D& table) { table.LoadColumn(1, {"x"}); },
               "A0,x,C0|A1,,C1|A2,,C2", "<>"},
        Change{"LoadRowFromLongList",
               [](TStr2D& table) {
                   table.LoadRow(2, {"x", "y", "z", "w"});
               },
               "A0,B0,C0|A1,B1,C1|x,y,z", "<>"}));

// Every failed check: the exact message with RunTimeError on; silence with it off. Either way
// the table and its events stay untouched.
struct Refusal {
    // One row of the refusal table. The message is compared whole, including its leading space;
    // the number at its end is the refused index, not the count, so index 5 in a table of three
    // columns gives " X out of XCount 5".
    const char* name;
    std::function<void(TStr2D&)> operation;
    const char* message;
};

void PrintTo(const Refusal& refusal, std::ostream* out) {
    *out << refusal.name;
}

class Str2DRefusal : public testing::TestWithParam<Refusal> {};

// Runs the operation twice on separate fixtures, because the first run leaves by exception and the
// second has to show that the same check also stops the work when nothing is raised.
TEST_P(Str2DRefusal, RaisesTheMessageOrStaysSilent) {
    const Refusal& refusal = GetParam();
    {
        Labelled fixture;
        try {
            refusal.operation(fixture.table);
            // Reached only when the operation returned normally, which would otherwise let the
            // first half pass without any error.
            ADD_FAILURE() << "no list error";
        } catch (const EListError& error) {
            EXPECT_STREQ(error.what(), refusal.message);
        }
        EXPECT_EQ(Cells(fixture.table), kStart);
        EXPECT_EQ(fixture.events, "");
    }
    {
        Labelled fixture;
        fixture.table.RunTimeError = false;
        EXPECT_NO_THROW(refusal.operation(fixture.table));
        EXPECT_EQ(Cells(fixture.table), kStart);
        EXPECT_EQ(fixture.events, "");
    }
}

// The rows also fix the order of the checks. GetCell(5, 7) reports X first, and ExchangeCells(0,
// 4, 9, 0) reports the first cell's Y before the second cell's X. The "!!" messages belong to
// inserts, where an index equal to the count is still allowed.
INSTANTIATE_TEST_SUITE_P(
    Checks, Str2DRefusal,
    testing::Values(
        Refusal{"GetCellColumn", [](TStr2D& table) { table.GetCell(3, 0); }, " X out of XCount 3"},
        Refusal{"GetCellRow", [](TStr2D& table) { table.GetCell(0, 3); }, " Y out of YCount 3"},
        Refusal{"GetCellColumnBeforeRow", [](TStr2D& table) { table.GetCell(5, 7); },
                " X out of XCount 5"},
        Refusal{"GetCellNegative", [](TStr2D& table) { table.GetCell(-1, 0); },
                " X out of XCount -1"},
        Refusal{"SetCell", [](TStr2D& table) { table.SetCell(0, 12, "v"); }, " Y out of YCount 12"},
        Refusal{"ExchangeCellsOrder", [](TStr2D& table) { table.ExchangeCells(0, 4, 9, 0); },
                " Y out of YCount 4"},
        Refusal{"ExchangeCellsLast", [](TStr2D& table) { table.ExchangeCells(0, 0, 2, 3); },
                " Y out of YCount 3"},
        Refusal{"ExchangeColumns", [](TStr2D& table) { table.ExchangeColumns(0, 3); },
                " X out of XCount 3"},
        Refusal{"ExchangeRows", [](TStr2D& table) { table.ExchangeRows(3, 0); },
                " Y out of YCount 3"},
        Refusal{"InsertColumnBeyondEnd", [](TStr2D& table) { table.InsertColumn(4); },
                " X out of XCount!! 4"},
        Refusal{"InsertColumnFromBeyondEnd",
                [](TStr2D& table) { table.InsertColumnFrom(10, {"x"}); }, " X out of XCount!! 10"},
        Refusal{"InsertRowBeyondEnd", [](TStr2D& table) { table.InsertRow(5); },
                " Y out of YCount!! 5"},
        Refusal{"InsertColumnAtLimit",
                [](TStr2D& table) {
                    // A limit equal to the count cuts nothing and fires no event, so the expected
                    // log stays empty. Index 0 would be valid; the full table is what refuses the
                    // insert.
                    table.SetMaxX(3);
                    table.InsertColumn(0);
                },
                " XCount=MaxX unable to Insert"},
        Refusal{"InsertRowFromAtLimit",
                [](TStr2D& table) {
                    // Index 9 is out of range too, yet the limit message is expected, so the limit
                    // is checked first.
                    table.SetMaxY(3);
                    table.InsertRowFrom(9, {});
                },
                " YCount=MaxY unable to Insert"},
        Refusal{"LoadColumn", [](TStr2D& table) { table.LoadColumn(3, {"x"}); },
                " X out of XCount 3"},
        Refusal{"LoadRow", [](TStr2D& table) { table.LoadRow(3, {"x"}); }, " Y out of YCount 3"},
        Refusal{"DeleteColumn", [](TStr2D& table) { table.DeleteColumn(3); }, " X out of XCount 3"},
        Refusal{"DeleteRow", [](TStr2D& table) { table.DeleteRow(3); }, " Y out of YCount 3"},
        Refusal{"SortRowsByColumn", [](TStr2D& table) { table.SortRowsByColumn(3); },
                " X out of XCount 3"},
        Refusal{"SortColumnsByRow", [](TStr2D& table) { table.SortColumnsByRow(3); },
                " Y out of YCount 3"},
        Refusal{"GetColumn",
                [](TStr2D& table) {
                    // Stays null through the refusal, so with RunTimeError off the call also has
                    // to cope with having no list to empty.
                    TStringList* list = nullptr;
                    table.GetColumn(3, list);
                },
                " X out of XCount 3"},
        Refusal{"GetRow",
                [](TStr2D& table) {
                    TStringList* list = nullptr;
                    table.GetRow(3, list);
                },
                " Y out of YCount 3"}));

TEST(Str2DTest, ANewTableHasOneEmptyCell) {
    TStr2D table;
    EXPECT_EQ(table.XCount(), 1);
    EXPECT_EQ(table.YCount(), 1);
    // A limit of 0 means unlimited: the fixture grows to three columns while MaxX is still 0.
    EXPECT_EQ(table.MaxX(), 0);
    EXPECT_EQ(table.MaxY(), 0);
    EXPECT_TRUE(table.RunTimeError);
    EXPECT_EQ(table.GetCell(0, 0), "");

    int events = 0;
    table.OnChanging = [&events](void*) { ++events; };
    // A count of 0 is raised to 1. That equals the current count, so no event fires, unlike the
    // step from three columns to one in the table above.
    table.SetXCount(0);
    table.SetYCount(0);
    EXPECT_EQ(events, 0);
    EXPECT_EQ(table.XCount(), 1);
}

TEST(Str2DTest, ACountAboveTheLimitRaisesOrIsCutToTheLimit) {
    Labelled fixture;
    fixture.table.SetMaxX(5);
    try {
        fixture.table.SetXCount(8);
        ADD_FAILURE() << "no list error";
    } catch (const EListError& error) {
        // The number is the requested count, 8, not the limit of 5.
        EXPECT_STREQ(error.what(), " X out of MaxX 8");
    }
    EXPECT_EQ(fixture.table.XCount(), 3);

    // With errors off the same request is cut to the limit: 8 becomes 5, and this real change
    // fires one pair.
    fixture.table.RunTimeError = false;
    fixture.table.SetXCount(8);
    EXPECT_EQ(fixture.table.XCount(), 5);
    EXPECT_EQ(fixture.events, "<>");
    fixture.table.SetXCount(8);  // already at the limit
    EXPECT_EQ(fixture.events, "<>");

    fixture.table.SetMaxY(4);
    fixture.table.SetYCount(6);
    EXPECT_EQ(fixture.table.YCount(), 4);
    fixture.table.RunTimeError = true;
    // Cut to the limit, 6 would be the current count of 4 and change nothing, yet it raises: the
    // limit is checked before the comparison with the current count.
    EXPECT_THROW(fixture.table.SetYCount(6), EListError);
    EXPECT_EQ(Cells(fixture.table), "A0,B0,C0,,|A1,B1,C1,,|A2,B2,C2,,|,,,,");
}

TEST(Str2DTest, ADeviceSizedTableGrowsAndShrinksWithoutLosingCells) {
    TStr2D table;
    table.SetXCount(10);
    table.SetYCount(600);
    // This cell lies in the last row and the next one in the last column, the edges where growing
    // could lose or misplace a cell.
    table.SetCell(3, 599, "True");
    table.SetCell(9, 0, "corner");
    table.SetYCount(700);
    table.SetXCount(12);
    EXPECT_EQ(table.GetCell(3, 599), "True");
    EXPECT_EQ(table.GetCell(9, 0), "corner");
    int x = -1;
    int y = -1;
    ASSERT_TRUE(table.FindText("True", x, y));
    EXPECT_EQ(std::make_pair(x, y), std::make_pair(3, 599));
    // Drops columns 3 and up, and with them the "corner" cell in column 9.
    table.SetXCount(3);
    EXPECT_FALSE(table.FindText("corner", x, y));
}

TEST(Str2DTest, SortsOrderByUnsignedBytesWithPrefixesFirst) {
    TStr2D table;
    table.SetXCount(2);
    // The byte \xE9 is negative where char is signed and would then sort first; compared as
    // unsigned it comes after the ASCII letters. The escape ends before 't', which is not a hex
    // digit.
    const std::vector<std::string> keys = {"b", "B", "\xE9t\xE9", "ab", "a", "", "A", "b"};
    table.SetYCount(static_cast<int>(keys.size()));
    for (int y = 0; y < table.YCount(); ++y) {
        // Column 0 keeps the original row number, so a row can be recognised after the sort: "A"
        // was row 6 and ends in row 1. The order of the two equal "b" keys is left unchecked.
        table.SetCell(0, y, std::to_string(y));
        table.SetCell(1, y, keys[static_cast<std::size_t>(y)]);
    }
    table.SortRowsByColumn(1);
    TStringList* column = nullptr;
    ASSERT_TRUE(table.GetColumn(1, column));
    EXPECT_EQ(*column, (TStringList{"", "A", "B", "a", "ab", "b", "b", "\xE9t\xE9"}));
    // Whole rows moved with their keys.
    EXPECT_EQ(table.GetCell(0, 1), "6");
    EXPECT_EQ(table.GetCell(0, 7), "2");

    table.SetXCount(4);
    table.SetYCount(1);
    table.LoadRow(0, {"z", "Z", "za", "a"});
    table.SortColumnsByRow(0);
    EXPECT_EQ(Cells(table), "Z,a,z,za");
}

// A descendant that replaces the exchanges also changes how the sorts move lines.
class CountingTable : public TStr2D {
public:
    int rowExchanges = 0;
    int columnExchanges = 0;
    // Counts, then calls the base version by its qualified name, since an unqualified call would
    // recurse without end.
    void ExchangeRows(int Y1, int Y2) override {
        ++rowExchanges;
        TStr2D::ExchangeRows(Y1, Y2);
    }
    void ExchangeColumns(int X1, int X2) override {
        ++columnExchanges;
        TStr2D::ExchangeColumns(X1, X2);
    }
};

TEST(Str2DTest, SortsGoThroughTheVirtualExchangesAndFireOnlyTheirEvents) {
    CountingTable table;
    table.SetYCount(3);
    // Loaded before the handlers are attached, so the log holds the sort's events alone. In c, b,
    // a all three pairs are out of order: c-b, c-a and b-a.
    table.LoadColumn(0, {"c", "b", "a"});
    std::string events;
    table.OnChanging = [&events](void*) { events += '<'; };
    table.OnChange = [&events](void*) { events += '>'; };
    table.SortRowsByColumn(0);
    EXPECT_EQ(Cells(table), "a|b|c");
    EXPECT_EQ(table.rowExchanges, 3);  // an exchange for every pair found out of order
    // Three pairs side by side with no outer pair around them: the events come from the exchanges,
    // and the sort adds none of its own.
    EXPECT_EQ(events, "<><><>");

    table.SetXCount(3);
    table.SetYCount(1);
    table.LoadRow(0, {"2", "1", "0"});
    table.SortColumnsByRow(0);
    EXPECT_EQ(table.columnExchanges, 3);
    EXPECT_EQ(Cells(table), "0,1,2");
}

TEST(Str2DTest, FindsScanColumnByColumnAndLeaveThePositionWhenNothingMatches) {
    Labelled fixture;
    TStr2D& table = fixture.table;
    // Places "k" at column 1, row 0 and at column 0, row 2. A scan by rows would meet the first
    // one; the expected (0, 2) shows that column 0 is searched to its end before column 1.
    table.SetCell(1, 0, "k");
    table.SetCell(0, 2, "k");
    int x = -1;
    int y = -1;
    ASSERT_TRUE(table.FindText("k", x, y));
    EXPECT_EQ(std::make_pair(x, y), std::make_pair(0, 2));
    // Values that no match in a 3 x 3 table could produce, so any write to them would show.
    x = 7;
    y = 8;
    EXPECT_FALSE(table.FindText("K", x, y));  // case matters
    EXPECT_EQ(std::make_pair(x, y), std::make_pair(7, 8));

    ASSERT_TRUE(table.FindInRow("C1", 1, x));
    EXPECT_EQ(x, 2);
    ASSERT_TRUE(table.FindInColumn("k", 1, y));
    EXPECT_EQ(y, 0);
    x = 5;
    EXPECT_FALSE(table.FindInRow("C1", 0, x));
    EXPECT_EQ(x, 5);
    // An out-of-range line is a plain "no", even with RunTimeError on.
    EXPECT_FALSE(table.FindInRow("A0", 3, x));
    EXPECT_FALSE(table.FindInColumn("A0", 3, y));
    EXPECT_EQ(fixture.events, "<><>");  // the two SetCells, nothing for the finds
}

TEST(Str2DTest, AHandedOutLineIsTheTablesScratchList) {
    Labelled fixture;
    TStr2D& table = fixture.table;
    // GetColumn redirects the caller's pointer instead of filling the list it pointed at, so
    // "mine" survives a successful call.
    TStringList own = {"mine"};
    TStringList* list = &own;
    ASSERT_TRUE(table.GetColumn(1, list));
    EXPECT_NE(list, &own);
    EXPECT_EQ(own, TStringList{"mine"});
    EXPECT_EQ(*list, (TStringList{"B0", "B1", "B2"}));
    // The second call returns the same address, so the column that list showed is replaced by the
    // row. A caller that needs both has to copy the first.
    TStringList* other = nullptr;
    ASSERT_TRUE(table.GetRow(2, other));
    EXPECT_EQ(other, list);
    EXPECT_EQ(*list, (TStringList{"A2", "B2", "C2"}));

    // Refused with RunTimeError off: the caller's list is emptied.
    table.RunTimeError = false;
    // On refusal the pointer is not redirected, and the list it points at is cleared, so the
    // caller sees no stale entries.
    TStringList* refused = &own;
    EXPECT_FALSE(table.GetRow(3, refused));
    EXPECT_EQ(refused, &own);
    EXPECT_TRUE(own.empty());
    EXPECT_EQ(fixture.events, "");
}

// The argument is the table's own scratch list, so an operation must not overwrite it before
// reading it. The columns go from A B C to A B C A, then B A B C A; finally row 1 is loaded over
// row 0, which makes the first two rows equal.
TEST(Str2DTest, AHandedOutLineCanBeFedBackIn) {
    Labelled fixture;
    TStr2D& table = fixture.table;
    TStringList* line = nullptr;
    ASSERT_TRUE(table.GetColumn(0, line));
    table.InsertColumnFrom(3, *line);
    ASSERT_TRUE(table.GetColumn(1, line));
    table.InsertColumnFrom(0, *line);
    ASSERT_TRUE(table.GetRow(1, line));
    table.LoadRow(0, *line);
    EXPECT_EQ(Cells(table), "B1,A1,B1,C1,A1|B1,A1,B1,C1,A1|B2,A2,B2,C2,A2");
}

TEST(Str2DTest, AssignCopiesShapeLimitsAndCellsButNotHandlers) {
    Labelled source;
    source.table.SetMaxX(4);
    source.table.RunTimeError = false;
    TStr2D copy;
    // Nine columns and a row limit that the source does not have, so Assign has to shrink the
    // table and reset MaxY to 0 as well as copy cells.
    copy.SetXCount(9);
    copy.SetMaxY(5);
    bool copyHandlerRan = false;
    copy.OnChange = [&copyHandlerRan](void*) { copyHandlerRan = true; };
    copy.Assign(source.table);

    EXPECT_EQ(copy.MaxX(), 4);
    EXPECT_EQ(copy.MaxY(), 0);
    EXPECT_FALSE(copy.RunTimeError);
    EXPECT_EQ(Cells(copy), kStart);
    EXPECT_TRUE(copyHandlerRan);  // its own handler saw the count changes

    copy.SetCell(0, 0, "changed");
    // The copy has its own cells: changing one leaves the source alone. The source's empty log
    // also shows that its handlers were not taken over.
    EXPECT_EQ(source.table.GetCell(0, 0), "A0");
    EXPECT_EQ(source.events, "");
}

// A descendant may report without raising; the operation still stops before any change.
class QuietTable : public TStr2D {
public:
    std::vector<std::string> reports;
    // Returns normally, so the failed check cannot rely on an exception to leave the operation;
    // the operation has to stop by itself.
    void ReportError(const std::string& Message, int Data) override {
        EXPECT_EQ(Data, 0);
        reports.push_back(Message);
    }
};

TEST(Str2DTest, AReportThatDoesNotRaiseStillStopsTheOperation) {
    QuietTable table;
    table.SetCell(0, 0, "kept");
    // Column 1 does not exist in a 1 x 1 table. InsertRow(2) fails as well, because an insert
    // accepts indexes up to the count, here 1.
    table.SetCell(1, 0, "x");
    table.InsertRow(2);
    table.DeleteColumn(1);
    EXPECT_EQ(Cells(table), "kept");
    EXPECT_EQ(table.reports, (std::vector<std::string>{" X out of XCount 1", " Y out of YCount!! 2",
                                                       " X out of XCount 1"}));
}

}  // namespace
