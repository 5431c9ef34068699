/*
 * Drives a TCEdit with key events, clipboard pastes, input-method commits and direct setter calls,
 * and compares the text it ends up with. Table-driven suites cover typing, pasting and characters
 * from outside the code type; single tests cover the key handler, the setters and the context
 * menu. A test body sets the code type first, then the limit, then the starting text, because
 * changing either of the first two rewrites text already in the field. Each test builds its own
 * control, but the clipboard belongs to the whole application, so paste tests fill it themselves
 * just before use.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QTest>

#include <memory>
#include <ostream>
#include <vector>

#include "components/CEdit.h"

namespace {

struct Typing {
    TCodeType codeType;
    // 0 means no limit.
    int maxLength;
    const char* assigned;  // given through the Text setter before typing
    bool selectAll;
    const char* keys;
    const char* expected;
};

// GoogleTest finds this overload by argument-dependent lookup and prints the keys when a row
// fails, instead of dumping the bytes of the struct.
void PrintTo(const Typing& row, std::ostream* out) {
    *out << '"' << row.keys << '"';
}

class CEditTyping : public testing::TestWithParam<Typing> {};

TEST_P(CEditTyping, AdmitsOnlyTheCodeTypeAndKeepsToTheLength) {
    const Typing& row = GetParam();
    TCEdit edit;
    edit.show();
    edit.SetCodeType(row.codeType);
    edit.SetMaxLength(row.maxLength);
    // Has to follow SetMaxLength, which cuts existing text while SetText does not. In the row with
    // "12345" and limit 3, the opposite order would leave "123", a full field, and the 6 would be
    // refused.
    edit.SetText(row.assigned);
    // A selection makes the next key replace the text; otherwise the caret goes to the end so that
    // keys append.
    if (row.selectAll)
        edit.selectAll();
    else
        edit.end(false);
    QTest::keyClicks(&edit, row.keys);
    EXPECT_EQ(edit.Text(), QString(row.expected));
}

// Refused keys are dropped one by one without ending the input: "1x2" gives "12" for ctDEC. The
// comma separates two types, since ctDEC drops it and ctPhone keeps it. In the last row "1" leaves
// room for two more digits, so 2 and 3 go in and 4 and 5 do not.
INSTANTIATE_TEST_SUITE_P(
    Keys, CEditTyping,
    testing::Values(
        Typing{ctDEC, 0, "", false, "1x2", "12"}, Typing{ctDEC, 0, "", false, "1,2", "12"},
        Typing{ctPhone, 0, "", false, "1,2-", "1,2"}, Typing{ctHEX, 0, "", false, "b7FgG", "b7F"},
        Typing{ctOCT, 0, "", false, "07789", "077"}, Typing{ctQUA, 0, "", false, "012345", "0123"},
        Typing{ctBIN, 0, "", false, "01210", "0110"},
        Typing{ctASC, 0, "", false, "a,Z! ~", "a,Z! ~"},
        // A full field takes no more typing ...
        Typing{ctDEC, 3, "123", false, "4", "123"},
        // ... but a selection in it is replaced by the key.
        Typing{ctDEC, 3, "123", true, "4", "4"},
        // Only an exact match blocks: a longer assigned text still takes keys.
        Typing{ctDEC, 3, "12345", false, "6", "123456"},
        Typing{ctDEC, 3, "1", false, "2345", "123"}));

TEST(CEditTest, BackspaceWorksInAFullFieldAndWithASelection) {
    TCEdit edit;
    edit.show();
    edit.SetCodeType(ctDEC);
    edit.SetText("123");
    edit.SetMaxLength(3);
    edit.end(false);
    // A length check that blocked every key in a full field would also block deleting, and the
    // user could never make room again.
    QTest::keyClick(&edit, Qt::Key_Backspace);
    EXPECT_EQ(edit.Text(), "12");

    edit.SetText("123");
    // Selects the one character at index 2, the "3", so the 4 takes its place and the length stays
    // at 3.
    edit.setSelection(2, 1);
    QTest::keyClick(&edit, '4');
    EXPECT_EQ(edit.Text(), "124");
}

TEST(CEditTest, TheFormSeesEveryCharacterKeyWithZeroForADiscardedOne) {
    TCEdit edit;
    edit.show();
    edit.SetCodeType(ctDEC);
    edit.SetMaxLength(2);
    std::vector<QChar> seen;
    // The handler takes the key by reference but only records it here, so the control's own
    // filtering decides what goes in.
    edit.OnKeyPress = [&seen](QChar& key) { seen.push_back(key); };
    bool returnPressed = false;
    QObject::connect(&edit, &QLineEdit::returnPressed, [&returnPressed] { returnPressed = true; });

    QTest::keyClicks(&edit, "1a2");
    QTest::keyClick(&edit, '3');  // the field is full now
    // Return reaches the handler as character 13 and, although the field is full, still goes on to
    // QLineEdit, which emits returnPressed.
    QTest::keyClick(&edit, Qt::Key_Return);
    QTest::keyClick(&edit, Qt::Key_Left);  // not a character: the form does not see it

    EXPECT_EQ(edit.Text(), "12");
    // In order: 1 admitted, a discarded by the code type, 2 admitted and filling the field, 3
    // discarded for lack of room, then Return. A discarded key shows up as a null QChar.
    EXPECT_EQ(seen, (std::vector<QChar>{QChar(u'1'), QChar(), QChar(u'2'), QChar(), QChar(13)}));
    EXPECT_TRUE(returnPressed);
}

TEST(CEditTest, AKeyThatTheFormReplacesOrDiscardsIsWhatTheControlGets) {
    TCEdit edit;
    edit.show();
    edit.SetCodeType(ctHEX);
    // Writing through the reference changes what is entered: a becomes A, 0 becomes a null
    // character and is dropped, b becomes B.
    edit.OnKeyPress = [](QChar& key) {
        if (key == u'0')
            key = QChar();
        else
            key = key.toUpper();
    };
    QTest::keyClicks(&edit, "a0b");
    EXPECT_EQ(edit.Text(), "AB");
}

TEST(CEditTest, TheSettersFilterAndCut) {
    TCEdit edit;
    EXPECT_EQ(edit.CodeType(), ctASC);
    EXPECT_EQ(edit.MaxLength(), 0);
    EXPECT_EQ(edit.Alignment(), taLeftJustify);

    edit.SetText("12ab");
    EXPECT_EQ(edit.Text(), "12ab");
    // A new code type filters the text already present, so "12ab" loses its letters at once; ctBIN
    // below then drops the 2.
    edit.SetCodeType(ctDEC);
    EXPECT_EQ(edit.Text(), "12");
    edit.SetCodeType(ctBIN);
    EXPECT_EQ(edit.Text(), "1");

    edit.SetCodeType(ctDEC);
    edit.SetText("1x2345");
    EXPECT_EQ(edit.Text(), "12345");
    edit.SetMaxLength(3);
    EXPECT_EQ(edit.Text(), "123");
    // A negative limit is ignored and the previous one stays in force.
    edit.SetMaxLength(-1);
    EXPECT_EQ(edit.MaxLength(), 3);
    // The Text setter does not cut to the limit.
    edit.SetText("98765");
    EXPECT_EQ(edit.Text(), "98765");

    // Setting 0 cuts the present text to nothing, yet from then on 0 means unlimited, so the seven
    // digits typed next all fit.
    edit.SetMaxLength(0);
    EXPECT_EQ(edit.Text(), "");
    edit.show();
    QTest::keyClicks(&edit, "1234567");
    EXPECT_EQ(edit.Text(), "1234567");
}

TEST(CEditTest, AnAssignedBackspaceStaysInEveryCodeType) {
    // The digits 1 and 0 are admitted by every type in the loop, ctBIN included, so a difference
    // can only come from the backspace.
    const QString withBackspace = QString("1") + QChar(8) + "0";
    for (TCodeType type : {ctPhone, ctASC, ctHEX, ctDEC, ctOCT, ctQUA, ctBIN}) {
        TCEdit edit;
        edit.SetCodeType(type);
        edit.SetText(withBackspace);
        EXPECT_EQ(edit.Text(), withBackspace) << "code type " << type;
    }
}

TEST(CEditTest, AlignmentReachesTheControl) {
    TCEdit edit;
    // Tested with a mask because QLineEdit's alignment can also carry a vertical flag, which would
    // defeat a comparison for equality.
    EXPECT_TRUE(edit.alignment() & Qt::AlignLeft);
    edit.SetAlignment(taRightJustify);
    EXPECT_TRUE(edit.alignment() & Qt::AlignRight);
    edit.SetAlignment(taCenter);
    EXPECT_TRUE(edit.alignment() & Qt::AlignHCenter);
    EXPECT_EQ(edit.Alignment(), taCenter);
}

// Pasted text never brings a line break, and keeps to the code type and to the room left.
struct Paste {
    TCodeType codeType;
    int maxLength;
    const char* before;
    bool selectAll;
    const char* clipboard;
    const char* expected;
};

void PrintTo(const Paste& row, std::ostream* out) {
    *out << '"' << row.before << '"';
}

class CEditPaste : public testing::TestWithParam<Paste> {};

TEST_P(CEditPaste, ByShortcutIsFiltered) {
    const Paste& row = GetParam();
    TCEdit edit;
    edit.show();
    edit.SetCodeType(row.codeType);
    edit.SetMaxLength(row.maxLength);
    // No caret move follows: the unselected rows count on the caret standing after the assigned
    // text, as in "a" becoming "abcd".
    edit.SetText(row.before);
    if (row.selectAll) edit.selectAll();
    QGuiApplication::clipboard()->setText(row.clipboard);
    QTest::keyClick(&edit, Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(edit.Text(), QString(row.expected));
}

// The literal with \x01 is split because a hex escape would otherwise swallow the d after it.
// Filtering comes before cutting: with "999" selected and a limit of 3, "12\r34" becomes "1234"
// and then "123". Without the selection "999" leaves no room and the paste changes nothing.
INSTANTIATE_TEST_SUITE_P(Clipboard, CEditPaste,
                         testing::Values(Paste{ctASC, 0, "", false, "$01M\r\n$02M\r", "$01M$02M"},
                                         Paste{ctASC, 0, "a", false,
                                               "b\tc\x01"
                                               "d",
                                               "abcd"},
                                         Paste{ctDEC, 0, "1", false, "2,3x\r\n4", "1234"},
                                         Paste{ctHEX, 0, "", false, "0x1F", "01F"},
                                         Paste{ctDEC, 3, "1", false, "23456", "123"},
                                         Paste{ctDEC, 3, "999", true, "12\r34", "123"},
                                         Paste{ctDEC, 3, "999", false, "1", "999"},
                                         // Nothing admitted: the selection stays as it was.
                                         Paste{ctDEC, 0, "55", true, "\r\n", "55"}));

TEST(CEditTest, ThePasteEntryOfTheContextMenuIsFiltered) {
    TCEdit edit;
    edit.show();
    edit.SetCodeType(ctDEC);
    QGuiApplication::clipboard()->setText("4\r\n2");
    QContextMenuEvent request(QContextMenuEvent::Mouse, QPoint(2, 2),
                              edit.mapToGlobal(QPoint(2, 2)));
    // The menu must open without blocking, since the code below looks for it as the active popup
    // after this call returns.
    QApplication::sendEvent(&edit, &request);
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    ASSERT_NE(menu, nullptr);
    QAction* paste = nullptr;
    for (QAction* action : menu->actions()) {
        // Compares only the beginning, because Qt may append the shortcut to the entry's text.
        if (action->text().startsWith("&Paste")) paste = action;
    }
    ASSERT_NE(paste, nullptr);
    paste->trigger();
    menu->close();
    EXPECT_EQ(edit.Text(), "42");
}

TEST(CEditTest, InputMethodTextIsFiltered) {
    TCEdit edit;
    edit.show();
    edit.SetCodeType(ctDEC);
    edit.SetMaxLength(3);
    QInputMethodEvent composed;
    // Dropping the carriage return and the x leaves "1234", which the limit of 3 cuts to "123".
    composed.setCommitString("1\r2x34");
    QApplication::sendEvent(&edit, &composed);
    EXPECT_EQ(edit.Text(), "123");
}

// Whatever route a character takes, it gets in only when the field admits it and it is one byte
// on the line that shows as itself. Afterwards the field still takes exactly its length of
// digits: nothing invisible went in to use up the room or change the number.
enum class Route { Key, ShiftSpaceKey, Paste, InputMethod };

struct Foreign {
    // Also becomes the test's name, so it must be unique and hold only letters, digits and
    // underscores.
    const char* what;
    Route route;
    TCodeType codeType;
    QString input;
    QString expected;  // after the input, and for ctDEC after typing "345" too
};

void PrintTo(const Foreign& row, std::ostream* out) { *out << row.what; }

class CEditForeign : public testing::TestWithParam<Foreign> {};

TEST_P(CEditForeign, OnlyEnterableCharactersGetIn) {
    const Foreign& row = GetParam();
    TCEdit edit;
    edit.show();
    edit.SetCodeType(row.codeType);
    // For ctDEC, "12" under a limit of 3 leaves room for exactly one character, so a single stray
    // one would be noticed. The limit of 32 is wide enough not to interfere in the ctASC rows.
    edit.SetMaxLength(row.codeType == ctDEC ? 3 : 32);
    edit.SetText(row.codeType == ctDEC ? "12" : "");
    edit.end(false);
    switch (row.route) {
        case Route::Key:
        case Route::ShiftSpaceKey: {
            const bool shift = row.route == Route::ShiftSpaceKey;
            // Built by hand because one key event must carry arbitrary text, such as two
            // characters at once, which keyClicks would send as separate keys.
            QKeyEvent press(QEvent::KeyPress, shift ? Qt::Key_Space : Qt::Key_unknown,
                            shift ? Qt::ShiftModifier : Qt::NoModifier, row.input);
            QApplication::sendEvent(&edit, &press);
            break;
        }
        case Route::Paste:
            QGuiApplication::clipboard()->setText(row.input);
            QTest::keyClick(&edit, Qt::Key_V, Qt::ControlModifier);
            break;
        case Route::InputMethod: {
            QInputMethodEvent composed;
            composed.setCommitString(row.input);
            QApplication::sendEvent(&edit, &composed);
            break;
        }
    }
    // Shows whether the last place is still free. After a refused character the 3 fills it, giving
    // "123"; after the joiner followed by 9, the 9 has taken it, giving "129", and all three keys
    // are refused.
    if (row.codeType == ctDEC) QTest::keyClicks(&edit, "345");
    EXPECT_EQ(edit.Text(), row.expected);
}

const QString kZeroWidthNonJoiner(QChar(0x200C));
const QString kSoftHyphen(QChar(0xAD));
const QString kEuro(QChar(0x20AC));
// Lies above U+FFFF, so the QString holds it as two surrogate code units, and a filter working by
// QChar meets two halves, neither of which may get in.
const QString kEmoji = QString::fromUcs4(U"\U0001F600");

// 0xE9 and 0xAD both fit in one byte, but the soft hyphen is refused because it is normally
// invisible. In mixed input the admitted characters survive around the refused ones, as in "Tank
// 2".
INSTANTIATE_TEST_SUITE_P(
    Routes, CEditForeign,
    testing::Values(
        Foreign{"ZwnjFromShiftSpace", Route::ShiftSpaceKey, ctDEC, kZeroWidthNonJoiner, "123"},
        Foreign{"ZwnjKey", Route::Key, ctDEC, kZeroWidthNonJoiner, "123"},
        Foreign{"EmojiKey", Route::Key, ctDEC, kEmoji, "123"},
        Foreign{"DigitAfterZwnjKey", Route::Key, ctDEC, kZeroWidthNonJoiner + "9", "129"},
        Foreign{"ZwnjPasted", Route::Paste, ctDEC, "3" + kZeroWidthNonJoiner, "123"},
        Foreign{"ZwnjComposed", Route::InputMethod, ctDEC, kZeroWidthNonJoiner + "3", "123"},
        Foreign{"EmojiComposed", Route::InputMethod, ctDEC, kEmoji, "123"},
        Foreign{"IdKeepsLatin1", Route::Key, ctASC, QString(QChar(0xE9)), QString(QChar(0xE9))},
        Foreign{"IdRefusesEuroKey", Route::Key, ctASC, kEuro, ""},
        Foreign{"IdRefusesEmojiKey", Route::Key, ctASC, kEmoji, ""},
        Foreign{"IdRefusesSoftHyphenKey", Route::Key, ctASC, kSoftHyphen, ""},
        Foreign{"IdPasteKeepsWhatFits", Route::Paste, ctASC, "Tank" + kEuro + kEmoji + kSoftHyphen + " 2",
                "Tank 2"},
        Foreign{"IdComposedKeepsWhatFits", Route::InputMethod, ctASC, kZeroWidthNonJoiner + "A" + kEuro,
                "A"}),
    [](const testing::TestParamInfo<Foreign>& param) { return std::string(param.param.what); });

}  // namespace
