// The printer's text encoder and the layout rules shared by the receipt and the kitchen ticket.

#include "printing/escpos.h"

#include <QTest>

using namespace kelvo;
using namespace kelvo::escpos;

// Compares the escpos functions with exact strings and bytes, with no printer involved. A slot
// with a _data partner runs once for each row of that table; the others hold their cases in the
// body.
class TestEscPos : public QObject
{
    Q_OBJECT

private slots:
    void encoderTable_data();
    void encoderTable();
    void encoderKeepsOneBytePerCodeUnit();
    void decodeReversesTheTable();
    void wrapLine_data();
    void wrapLine();
    void rows();
    void infoRow_data();
    void infoRow();
    void twoColumnWrap_data();
    void twoColumnWrap();
    void pricedItemRow();
    void commands();
};

void TestEscPos::encoderTable_data()
{
    // QFETCH finds a column by this name and type, so a change here needs the same change in
    // encoderTable().
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("bytes");

    // Code table 16 is Windows-1252: the letters must sit where that table has them.
    QTest::newRow("é") << QStringLiteral("é") << QByteArray("\xE9");
    QTest::newRow("à") << QStringLiteral("à") << QByteArray("\xE0");
    QTest::newRow("ü") << QStringLiteral("ü") << QByteArray("\xFC");
    QTest::newRow("ó") << QStringLiteral("ó") << QByteArray("\xF3");
    QTest::newRow("á") << QStringLiteral("á") << QByteArray("\xE1");
    QTest::newRow("°") << QStringLiteral("°") << QByteArray("\xB0");
    // From 0xA0 up the byte equals the Unicode value, as for é at U+00E9. The euro sign is U+20AC
    // and sits at 0x80, in the range where Windows-1252 departs from Latin-1.
    QTest::newRow("€") << QStringLiteral("€") << QByteArray("\x80");
    QTest::newRow("£") << QStringLiteral("£") << QByteArray("\xA3");
    QTest::newRow("×") << QStringLiteral("×") << QByteArray("\xD7");
    QTest::newRow("ñ and ß") << QStringLiteral("ñß") << QByteArray("\xF1\xDF");
    QTest::newRow("curly quotes, dash, ellipsis, trade mark")
        << QStringLiteral("‘’“”–—…™") << QByteArray("\x91\x92\x93\x94\x96\x97\x85\x99");
    QTest::newRow("Œ œ Š š Ž ž Ÿ ƒ") << QStringLiteral("ŒœŠšŽžŸƒ") << QByteArray("\x8C\x9C\x8A\x9A\x8E\x9E\x9F\x83");
    // The literal is split after \xA3 because a hex escape takes in every hex digit that follows,
    // so "\xA35" would be read as one escape.
    QTest::newRow("café 3 × 2 £5")
        << QStringLiteral("Café 3 × 2 £5") << QByteArray("Caf\xE9 3 \xD7 2 \xA3" "5");
    QTest::newRow("printable ASCII unchanged") << QStringLiteral(" ~AZaz09!") << QByteArray(" ~AZaz09!");
    QTest::newRow("tab and line feed pass") << QStringLiteral("a\tb\n") << QByteArray("a\tb\n");
    QTest::newRow("DEL") << QString(QChar(127)) << QByteArray("?");
    // Windows-1252 has no character at 0x81 and 0x9D, so these print as "?" instead of passing
    // through as the same byte.
    QTest::newRow("C1 controls") << QString(QChar(0x81)) + QChar(0x9D) << QByteArray("??");
    QTest::newRow("not in the code page: ₹ ¥ is in, ₩ is not")
        << QStringLiteral("₹¥₩") << QByteArray("?\xA5?");
    // Four characters give four "?", so a name that cannot be printed still keeps its length.
    QTest::newRow("Cyrillic and CJK") << QStringLiteral("Жи寿司") << QByteArray("????");
    // Names come from the backend: they must not be able to send printer commands.
    QTest::newRow("ESC, GS, FS, CR and NUL print as ?")
        << QString(QChar(27)) + QStringLiteral("@") + QChar(29) + QStringLiteral("V") + QChar(28) + QChar(13) + QChar(0)
        << QByteArray("?@?V???");
}

void TestEscPos::encoderTable()
{
    QFETCH(QString, text);
    QFETCH(QByteArray, bytes);
    QCOMPARE(encode(text), bytes);
}

void TestEscPos::encoderKeepsOneBytePerCodeUnit()
{
    // A character outside the Basic Multilingual Plane is two code units: two "?" keep the
    // column arithmetic (length in code units = bytes) right.
    const QString pizza = QStringLiteral("Pizza 🍕!");
    QCOMPARE(encode(pizza), QByteArray("Pizza ?" "?!"));
    QCOMPARE(encode(pizza).size(), pizza.size());
}

void TestEscPos::decodeReversesTheTable()
{
    // The counter is an int because a uchar would wrap from 0xFF to 0 and the loop would not end.
    for (int byte = 0x20; byte <= 0xFF; ++byte) {
        // DEL is skipped because the encoder turns it into "?", so it cannot come back as itself.
        // In 0x80 to 0x9F a byte is skipped only if it decodes to the replacement character.
        if (byte == 0x7F || (byte >= 0x80 && byte <= 0x9F && decodeByte(byte) == QChar(QChar::ReplacementCharacter)))
            continue;
        // Both sides are cast to uchar because a plain char may be signed, and 0xE9 would then be
        // -23.
        QCOMPARE(uchar(encodeUnit(decodeByte(uchar(byte)).unicode())), uchar(byte));
    }
    // The five bytes Windows-1252 leaves unused.
    for (const int unused : {0x81, 0x8D, 0x8F, 0x90, 0x9D})
        QCOMPARE(decodeByte(uchar(unused)), QChar(QChar::ReplacementCharacter));
}

void TestEscPos::wrapLine_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("width");
    QTest::addColumn<QStringList>("lines");

    QTest::newRow("fits") << "Burger" << 10 << QStringList{"Burger"};
    // 5 + 1 + 5 = 11: a line may fill the width completely.
    QTest::newRow("exactly the width") << "Large Feast" << 11 << QStringList{"Large Feast"};
    QTest::newRow("words") << "Large Pepperoni Feast" << 10 << QStringList{"Large", "Pepperoni", "Feast"};
    QTest::newRow("two words share a line") << "Hot and Spicy Wings" << 9 << QStringList{"Hot and", "Spicy", "Wings"};
    // A word of 20 characters at width 8 is cut into 8, 8 and 4.
    QTest::newRow("long word in chunks") << "Supercalifragilistic" << 8 << QStringList{"Supercal", "ifragili", "stic"};
    // The long word starts on a new line instead of filling the one with "XL". Its last piece
    // stays open for more words: "stic" and " Box" make exactly 8.
    QTest::newRow("long word after a short one")
        << "XL Supercalifragilistic Box" << 8 << QStringList{"XL", "Supercal", "ifragili", "stic Box"};
    // Splitting at each blank gives "ab", an empty word and "cd"; joined again they keep both
    // blanks and fill the 6 columns.
    QTest::newRow("double blank keeps an empty word") << "ab  cd efgh" << 6 << QStringList{"ab  cd", "efgh"};
    // Twelve blanks give one line of 5; the rest add no further line.
    QTest::newRow("only blanks") << QString(12, ' ') << 5 << QStringList{"     "};
    QTest::newRow("width below 1 counts as 1") << "ab" << 0 << QStringList{"a", "b"};
}

void TestEscPos::wrapLine()
{
    QFETCH(QString, text);
    QFETCH(int, width);
    QFETCH(QStringList, lines);
    QCOMPARE(escpos::wrapLine(text, width), lines);
}

void TestEscPos::rows()
{
    // Amount rows end in column 42.
    QCOMPARE(amountRow("Subtotal", "£12.50"), "Subtotal" + QString(28, ' ') + "£12.50\n");
    QCOMPARE(amountRow("TOTAL", "£12.50"), "TOTAL" + QString(31, ' ') + "£12.50\n");
    // 42 columns and the line feed.
    QCOMPARE(amountRow("Discount", "-£2.00").size(), 43);
    // 8 + 34 already fill the 42 columns, so the blank between them makes the row 43 wide; the
    // amount is not cut.
    QCOMPARE(amountRow("Subtotal", QString(34, '9')), "Subtotal " + QString(34, '9') + "\n");

    // Label rows start their value in column 16; a long label is not cut.
    QCOMPARE(labelRow("Customer:", "Guest"), "Customer:      Guest\n");
    QCOMPARE(labelRow("A label of 16 ch", "x"), "A label of 16 ch x\n");

    QCOMPARE(rightAligned("Subtotal: £9.00", 42), QString(27, ' ') + "Subtotal: £9.00\n");
    // The text has 23 characters for a width of 21, so it prints whole with no padding.
    QCOMPARE(rightAligned("Total: £123456789012345", 21), "Total: £123456789012345\n");

    QCOMPARE(dateTimeText(QDateTime(QDate(2025, 3, 5), QTime(9, 7, 2))), "05/03/2025 09:07:02");
    QCOMPARE(amountText(-2, "£"), "-£2.00");
    // As a double, 2.675 lies slightly below its decimal value, so rounding the stored value
    // directly would give 2.67; the expected text rounds the half up.
    QCOMPARE(amountText(2.675, "€"), "€2.68");
}

void TestEscPos::infoRow_data()
{
    QTest::addColumn<QString>("label");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QByteArray>("bytes");

    // 12 for the label, 11 blanks and 19 for the value make 42.
    QTest::newRow("date") << "Date & Time:" << "05/03/2025 09:07:02"
                          << QByteArray("Date & Time:" + QByteArray(11, ' ') + "05/03/2025 09:07:02\n");
    QTest::newRow("35 characters fit with one blank")
        << "Kiosk:" << QString(35, 'k') << QByteArray("Kiosk: " + QByteArray(35, 'k') + "\n");
    // 6 + 36 = 42 would leave no blank after the label, so the value goes below it, indented by
    // two.
    QTest::newRow("36 characters move to their own line")
        << "Kiosk:" << QString(36, 'k') << QByteArray("Kiosk:\n  " + QByteArray(36, 'k') + "\n");
}

void TestEscPos::infoRow()
{
    QFETCH(QString, label);
    QFETCH(QString, value);
    QFETCH(QByteArray, bytes);
    QCOMPARE(escpos::infoRow(label, value), bytes);
}

void TestEscPos::twoColumnWrap_data()
{
    QTest::addColumn<QString>("left");
    QTest::addColumn<QString>("right");
    QTest::addColumn<int>("colWidth");
    QTest::addColumn<QByteArray>("bytes");

    // The left text gets 21 - 6 - 1 = 14 columns. The price stands on the last line only: 12
    // characters, 3 blanks and 6 for the price make 21.
    QTest::newRow("kitchen item row wraps to 14")
        << "2x Large Pepperoni Feast - Meal" << "£25.98" << 21
        << QByteArray("2x Large\nPepperoni\nFeast - Meal   \xA3" "25.98\n");
    QTest::newRow("fits on one line") << "1x Cola" << "£1.50" << 21 << QByteArray("1x Cola" + QByteArray(9, ' ') + "\xA3" "1.50\n");
    // Unlike wrapLine(), this does not cut a long word. The word's 20 characters exceed the 15
    // available, so its row grows to 26 columns.
    QTest::newRow("a word longer than the column stays whole")
        << "1x Supercalifragilistic" << "£2.00" << 21 << QByteArray("1x\nSupercalifragilistic \xA3" "2.00\n");
    // 21 - 20 - 1 leaves 0 columns for the left text, which gets its own line; the right text is
    // then aligned to column 21.
    QTest::newRow("right text leaves no room")
        << "1x Cola" << QString(20, '9') << 21 << QByteArray("1x Cola\n " + QByteArray(20, '9') + "\n");
    QTest::newRow("right text wider than the row")
        << "1x Cola" << QString(22, '9') << 21 << QByteArray("1x Cola\n" + QByteArray(22, '9') + "\n");
}

void TestEscPos::twoColumnWrap()
{
    QFETCH(QString, left);
    QFETCH(QString, right);
    QFETCH(int, colWidth);
    QFETCH(QByteArray, bytes);
    QCOMPARE(escpos::twoColumnWrap(left, right, colWidth), bytes);
}

void TestEscPos::pricedItemRow()
{
    // ESC ! takes a bit mask: 0x18 is emphasised (8) plus double height (16), 0x08 is emphasised
    // alone. Double height does not widen the characters, so the column count holds. modeNormal
    // needs its length given because it ends in a NUL byte.
    const QByteArray modeName("\x1B!\x18"), modePrice("\x1B!\x08"), modeNormal("\x1B!\x00", 3);

    // "Burger x1 " is 10 columns; with 27 blanks and the 5 of the price that makes 42. The mode
    // bytes take no column.
    QCOMPARE(escpos::pricedItemRow("Burger", "x1", "£4.50"),
             modeName + "Burger x1 " + QByteArray(27, ' ') + modePrice + "\xA3" "4.50\n" + modeNormal);

    // A long name wraps to 40 - len("x2") - len("£12.50") = 32 columns; the last line carries
    // the quantity and the price in column 42.
    const QByteArray wrapped = escpos::pricedItemRow("Extra Large Double Pepperoni Feast With Stuffed Crust", "x2", "£12.50");
    // The name's mode is set once and lasts over the line feed. The last line is 28 + 8 + 6 = 42
    // columns.
    QCOMPARE(wrapped, modeName + "Extra Large Double Pepperoni\nFeast With Stuffed Crust x2 " + QByteArray(8, ' ')
                          + modePrice + "\xA3" "12.50\n" + modeNormal);
}

void TestEscPos::commands()
{
    Document doc;
    // Each call returns the document, so the bytes gather in call order. open() alone writes the
    // first ten expected bytes, which end in centred alignment.
    doc.open().printMode(kModeEmphasisedDoubleSize).characterSize(kSizeTriple).emphasis(true).emphasis(false);
    // Of the three line feeds expected after the dashes, one ends the separator and two come from
    // feed(2).
    doc.lineSpacing(60).fontA().align(Align::Left).separator(3).feed(2).cut();

    QByteArray expected;
    // The bytes are listed as numbers because several are 0, which would end a plain string
    // literal. 56 is 8 + 16 + 32: emphasised, double height and double width. 34 is 0x22, three
    // times the width and height.
    for (const int b : std::initializer_list<int>{27, 64, 28, 46, 27, 116, 16, 27, 97, 1, // ESC @, FS ., ESC t 16, ESC a 1
                        27, 33, 56, 29, 33, 34, 27, 69, 1, 27, 69, 0, // ESC ! 56, GS ! 34, ESC E 1, ESC E 0
                        27, 51, 60, 27, 77, 0, 27, 97, 0,          // ESC 3 60, ESC M 0, ESC a 0
                        '-', '-', '-', 10, 10, 10, 29, 86, 65, 16}) // "---" LF, LF LF, GS V 65 16
        expected.append(char(b));
    QCOMPARE(doc.data(), expected);
}

// Runs the tests with a QCoreApplication, so no display is needed.
QTEST_GUILESS_MAIN(TestEscPos)
#include "tst_escpos.moc"
