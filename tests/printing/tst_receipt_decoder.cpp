// The receipt decoder: commands named, text in the selected code table, odd input shown rather
// than hidden.

#include "receipt_decoder.h"

#include <QTest>

using namespace kelvo::receiptdecoder;

// Table-driven check of decode(): each row in decodes_data() holds raw printer bytes and two
// expected texts, and decodes() runs the bytes through both styles. The annotated style names each
// command in brackets, while the paper style keeps only what would show on the sheet.
class TestReceiptDecoder : public QObject
{
    Q_OBJECT

private slots:
    void decodes_data();
    void decodes();
};

void TestReceiptDecoder::decodes_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("annotated");
    QTest::addColumn<QString>("paper");

    QTest::newRow("document frame")
        << QByteArray("\x1B@\x1C.\x1Bt\x10\x1B" "a\x01" "Caf\xE9 \x80" "5\n\x1DVA\x10")
        << "[ESC @ initialise][FS . cancel Kanji][ESC t 16 code table 16 (Windows-1252)][ESC a 1 centre]Café €5\n"
           "[GS V 65 16 feed 16 and cut]\n"
        << "Café €5\n--- cut ---\n";
    // The length 21 is needed because the data holds zero bytes; without it the array would end
    // after six bytes, at the first one. The literals are split so that a hex escape does not
    // swallow a following letter or digit such as B, E or 3.
    QTest::newRow("styles") << QByteArray("\x1B!\x38" "A\x1B!\x00\x1D!\x22" "B\x1B" "E\x01\x1B" "3<\x1BM\x00\n", 21)
                            << "[ESC ! 56 emphasised, double height, double width]A[ESC ! 0 normal][GS ! 34 3x wide, 3x high]B"
                               "[ESC E 1 emphasis on][ESC 3 60 line spacing 60][ESC M 0 font A]\n"
                            << "AB\n";
    QTest::newRow("high bytes before a table is chosen") << QByteArray("\xE9\n") << "<0xE9>\n" << "<0xE9>\n";
    QTest::newRow("unused Windows-1252 byte") << QByteArray("\x1Bt\x10\x81\n") << "[ESC t 16 code table 16 (Windows-1252)]<0x81>\n" << "<0x81>\n";
    // Paper drops the 0x07 and the lone ESC but keeps the z after it, since an unknown command has
    // no known length to skip.
    QTest::newRow("stray control byte and unknown command")
        << QByteArray("a\x07" "b\x1Bz\n") << "a[0x07]b[ESC]z\n" << "abz\n";
    QTest::newRow("command cut off at the end") << QByteArray("x\x1B!") << "x[incomplete command 0x1B 0x21]\n" << "x\n";
}

void TestReceiptDecoder::decodes()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, annotated);
    QFETCH(QString, paper);
    QCOMPARE(decode(bytes), annotated);
    QCOMPARE(decode(bytes, Style::Paper), paper);
}

QTEST_GUILESS_MAIN(TestReceiptDecoder)
#include "tst_receipt_decoder.moc"
