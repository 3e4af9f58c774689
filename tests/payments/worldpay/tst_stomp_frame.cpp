/*
 * Checks the STOMP codec in both directions: Stomp::encode turns a StompFrame into wire bytes, and
 * StompDecoder::feed turns chunks of bytes back into frames and errors. The table-driven tests
 * take their rows from the function of the same name ending in _data, and the remaining tests
 * build their input in place. A decoder keeps unread bytes and the protocol version from one feed
 * to the next, so chunks must go in order to one decoder, and each test run starts with a new one.
 * Encoding is compared byte for byte, decoding field by field or as a whole frame.
 */
#include "payments/worldpay/stomp_frame.h"

#include <QtTest>

using namespace kelvo;

using Headers = QList<QPair<QString, QString>>;
using Chunks = QList<QByteArray>;
using Frames = QList<StompFrame>;

// Lets a StompFrame travel through QVariant, which addColumn and QFETCH use for table cells. The
// macro has to stand outside any namespace, hence the qualified type name.
Q_DECLARE_METATYPE(kelvo::StompFrame)

namespace {
// The terminator must be built with an explicit length: a QByteArray made from the literal "\0"
// measures it as a C string and comes out empty.
QByteArray nul()
{
    return QByteArray(1, '\0');
}
} // namespace

class TestStompFrame : public QObject
{
    Q_OBJECT

private slots:
    // These rows go through encode without a version argument, which escapes as 1.2 does, carriage
    // return included. The wire column holds the whole frame with its NUL.
    void encode_data()
    {
        QTest::addColumn<StompFrame>("frame");
        QTest::addColumn<QByteArray>("wire");

        // The empty line after the headers is written even when there is no body, and no
        // content-length appears unless setContentLength was called.
        QTest::newRow("subscribe: headers in order, empty body")
            << StompFrame(QStringLiteral("SUBSCRIBE"), Headers{{"id", "sub-reg"},
                                                              {"destination", "/client/v1/pos/registration"},
                                                              {"ack", "auto"},
                                                              {"receipt", "sub-done"}})
            << QByteArray("SUBSCRIBE\nid:sub-reg\ndestination:/client/v1/pos/registration\nack:auto\n"
                          "receipt:sub-done\n\n")
                   + nul();

        StompFrame braces(QStringLiteral("SEND"), Headers{{"destination", "/v1/pos/registration/refresh"}},
                          QStringLiteral("{}"));
        // Call this once the body is in place, since the length is taken from it. The new header
        // lands after those already there.
        braces.setContentLength();
        QTest::newRow("content-length of {}")
            << braces << QByteArray("SEND\ndestination:/v1/pos/registration/refresh\ncontent-length:2\n\n{}") + nul();

        // The pound sign is one QChar but two bytes in UTF-8, C2 A3, so the length must be 2. A
        // count of characters would give 1 and cut the body short at the reader.
        StompFrame pound(QStringLiteral("SEND"), Headers{}, QStringLiteral("£"));
        pound.setContentLength();
        QTest::newRow("content-length counts UTF-8 bytes")
            << pound << QByteArray("SEND\ncontent-length:2\n\n\xc2\xa3") + nul();

        // Traced through: the colon becomes \c, the line feed \n, the backslash a double backslash
        // and the carriage return \r. Doubling the backslash keeps text that merely looks like an
        // escape apart from a real one.
        QTest::newRow("escapes in header values")
            << StompFrame(QStringLiteral("SEND"), Headers{{"x-wp-publisher-id", "a:b\nc\\d\re"}})
            << QByteArray("SEND\nx-wp-publisher-id:a\\cb\\nc\\\\d\\re\n\n") + nul();

        // A raw line feed would end the header line and turn the rest into a destination header of
        // its own. Escaped, the text stays one value on one line.
        QTest::newRow("a value cannot smuggle a header line")
            << StompFrame(QStringLiteral("SEND"), Headers{{"x-wp-publisher-id", "POS\ndestination:/v1/payment/abort"}})
            << QByteArray("SEND\nx-wp-publisher-id:POS\\ndestination\\c/v1/payment/abort\n\n") + nul();

        // The reader splits a line at its first raw colon, so one inside the name has to be
        // escaped or "name" would become part of the value.
        QTest::newRow("escapes in header names")
            << StompFrame(QStringLiteral("SEND"), Headers{{"odd:name", "v"}})
            << QByteArray("SEND\nodd\\cname:v\n\n") + nul();

        // CONNECT goes out before a version is agreed, so the other side cannot be expected to
        // undo escapes. The colon in a:b\c does no harm, because only the first colon of the line
        // separates.
        QTest::newRow("CONNECT is written without escapes")
            << StompFrame(QStringLiteral("CONNECT"), Headers{{"accept-version", "1.0,1.1"},
                                                            {"host", "gateway.example"},
                                                            {"heart-beat", "10000,10000"},
                                                            {"x-wp-authorization", "a:b\\c"}})
            << QByteArray("CONNECT\naccept-version:1.0,1.1\nhost:gateway.example\nheart-beat:10000,10000\n"
                          "x-wp-authorization:a:b\\c\n\n")
                   + nul();

        // With no escape available, CR and LF are removed and the rest is kept: "abc\r\nevil:1"
        // becomes "abcevil:1", still a single header.
        QTest::newRow("CONNECT drops line breaks it cannot escape")
            << StompFrame(QStringLiteral("CONNECT"), Headers{{"x-wp-authorization", "abc\r\nevil:1"}})
            << QByteArray("CONNECT\nx-wp-authorization:abcevil:1\n\n") + nul();

        QTest::newRow("disconnect") << StompFrame(QStringLiteral("DISCONNECT")) << QByteArray("DISCONNECT\n\n") + nul();
    }

    void encode()
    {
        QFETCH(StompFrame, frame);
        QFETCH(QByteArray, wire);
        QCOMPARE(Stomp::encode(frame), wire);
    }

    // Headers are escaped as the gateway reads them: 1.0 has no escapes (a backslash or colon goes
    // as it is, a line break cannot go), 1.1 has no \r.
    void encodeByVersion_data()
    {
        // The version is passed as an int and cast back in encodeByVersion. The line column holds
        // the header line alone; the test adds the command before it and the empty line and NUL
        // after it.
        QTest::addColumn<int>("version");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QByteArray>("line");

        QTest::newRow("1.0: colon and backslash as they are")
            << int(Stomp::Version::V1_0) << QStringLiteral("POS:7\\till") << QByteArray("x-wp-publisher-id:POS:7\\till");
        QTest::newRow("1.0: line breaks left out")
            << int(Stomp::Version::V1_0) << QStringLiteral("POS\r\ndestination:/x") << QByteArray("x-wp-publisher-id:POSdestination:/x");
        // The carriage return is left out while the line feed is still escaped, so "d\re" ends up
        // as "de".
        QTest::newRow("1.1: escapes without \\r")
            << int(Stomp::Version::V1_1) << QStringLiteral("a:b\nc\\d\re") << QByteArray("x-wp-publisher-id:a\\cb\\nc\\\\de");
        QTest::newRow("1.2: every escape")
            << int(Stomp::Version::V1_2) << QStringLiteral("a:b\nc\\d\re") << QByteArray("x-wp-publisher-id:a\\cb\\nc\\\\d\\re");
    }

    void encodeByVersion()
    {
        QFETCH(int, version);
        QFETCH(QString, value);
        QFETCH(QByteArray, line);
        const StompFrame frame(QStringLiteral("SEND"), Headers{{QStringLiteral("x-wp-publisher-id"), value}});
        QCOMPARE(Stomp::encode(frame, Stomp::Version(version)), QByteArray("SEND\n") + line + "\n\n" + nul());
        // What the gateway of that version reads back is the value, less what it cannot carry.
        StompDecoder decoder;
        // No CONNECTED frame is fed here, so the version must be set by hand. A new decoder
        // unescapes nothing, and the 1.1 and 1.2 rows would come back with their escapes still in
        // them.
        decoder.setVersion(Stomp::Version(version));
        const auto result = decoder.feed(Stomp::encode(frame, Stomp::Version(version)));
        QCOMPARE(result.frames.size(), 1);
        // The expected value loses what the version cannot carry: 1.1 loses the carriage return,
        // 1.0 the line feed too. "POS\r\ndestination:/x" under 1.0 therefore reads back as
        // "POSdestination:/x".
        QString expected = value;
        if (Stomp::Version(version) != Stomp::Version::V1_2)
            expected.remove(QLatin1Char('\r'));
        if (Stomp::Version(version) == Stomp::Version::V1_0)
            expected.remove(QLatin1Char('\n'));
        QCOMPARE(result.frames.first().header(QStringLiteral("x-wp-publisher-id")), expected);
    }

    // The chunks of a row go to one decoder in order; expected lists the frames from all of them
    // together, and errors is the total over all feeds.
    void decode_data()
    {
        QTest::addColumn<Chunks>("chunks");
        QTest::addColumn<Frames>("expected");
        QTest::addColumn<int>("errors");

        const StompFrame receipt(QStringLiteral("RECEIPT"), Headers{{"receipt-id", "sub-done"}});

        // Without a content-length the body loses whitespace at both ends: two leading spaces and
        // the final line feed go.
        QTest::newRow("message with trimmed body")
            << Chunks{QByteArray("MESSAGE\ndestination:/client/v1/pos/registration\n\n  {\"a\":1}\n") + nul()}
            << Frames{StompFrame(QStringLiteral("MESSAGE"), Headers{{"destination", "/client/v1/pos/registration"}},
                                 QStringLiteral("{\"a\":1}"))}
            << 0;

        QTest::newRow("CR LF line ends read like LF")
            << Chunks{QByteArray("RECEIPT\r\nreceipt-id:sub-done\r\n\r\n") + nul()} << Frames{receipt} << 0;

        // Heart-beat bytes must also be consumed, since decode checks at the end that nothing is
        // left pending.
        QTest::newRow("a heart-beat is no frame") << Chunks{"\n"} << Frames{} << 0;
        QTest::newRow("CR LF heart-beats") << Chunks{"\r\n\r\n"} << Frames{} << 0;

        // The line feed after each NUL must not be taken for the start of a frame with an empty
        // command.
        QTest::newRow("two frames in one message, heart-beats around them")
            << Chunks{QByteArray("\nCONNECTED\nversion:1.1\n\n") + nul() + "\n"
                      + QByteArray("RECEIPT\nreceipt-id:sub-done\n\n") + nul() + "\n"}
            << Frames{StompFrame(QStringLiteral("CONNECTED"), Headers{{"version", "1.1"}}), receipt} << 0;

        // The cuts fall inside a header name and inside a value, so an unfinished line has to be
        // kept until more bytes come.
        QTest::newRow("frame split across messages")
            << Chunks{"RECEIPT\nrece", "ipt-id:sub-", QByteArray("done\n\n") + nul()} << Frames{receipt} << 0;

        // The first chunk brings 2 of the 5 body bytes and the second the other 3, beginning with
        // a NUL that belongs to the body. Only the NUL after the fifth byte ends the frame. The
        // explicit lengths 3 and 5 keep the literals from being cut at their inner NUL.
        QTest::newRow("content-length body split, with NUL inside")
            << Chunks{"MESSAGE\ncontent-length:5\n\nab", QByteArray("\0cd", 3) + nul()}
            << Frames{StompFrame(QStringLiteral("MESSAGE"), Headers{{"content-length", "5"}},
                                 QString::fromUtf8("ab\0cd", 5))}
            << 0;

        // A declared length makes the body exact: the 4 bytes include both spaces, and no trimming
        // takes place.
        QTest::newRow("content-length keeps surrounding whitespace")
            << Chunks{QByteArray("MESSAGE\ncontent-length:4\n\n {} ") + nul()}
            << Frames{StompFrame(QStringLiteral("MESSAGE"), Headers{{"content-length", "4"}}, QStringLiteral(" {} "))}
            << 0;

        QTest::newRow("content-length counts bytes")
            << Chunks{QByteArray("MESSAGE\ncontent-length:2\n\n\xc2\xa3") + nul()}
            << Frames{StompFrame(QStringLiteral("MESSAGE"), Headers{{"content-length", "2"}}, QStringLiteral("£"))}
            << 0;

        // Headers are unescaped by the version that CONNECTED named.
        const auto connected = [](const char *version) {
            // A null version stands for a CONNECTED frame without a version header. connectedFrame
            // treats null the same way, so input and expectation stay in step.
            return version ? QByteArray("CONNECTED\nversion:") + version + "\n\n" + nul() : QByteArray("CONNECTED\n\n") + nul();
        };
        const auto connectedFrame = [](const char *version) {
            return version ? StompFrame(QStringLiteral("CONNECTED"), Headers{{"version", QString::fromLatin1(version)}})
                           : StompFrame(QStringLiteral("CONNECTED"));
        };
        // Both frames arrive in one chunk, so the version has to take effect as soon as CONNECTED
        // is parsed, not after the feed returns.
        QTest::newRow("1.2: escapes are read back")
            << Chunks{connected("1.2") + QByteArray("ERROR\nmessage:Access\\cDenied\\nline\\\\two\\r\n\n") + nul()}
            << Frames{connectedFrame("1.2"),
                      StompFrame(QStringLiteral("ERROR"), Headers{{"message", "Access:Denied\nline\\two\r"}})}
            << 0;
        // Here the version must last from one feed to the next.
        QTest::newRow("1.2: escaped CR inside a value")
            << Chunks{connected("1.2"), QByteArray("ERROR\nmessage:a\\rb\n\n") + nul()}
            << Frames{connectedFrame("1.2"), StompFrame(QStringLiteral("ERROR"), Headers{{"message", "a\rb"}})} << 0;
        // Names are unescaped as well as values, after the split at the raw colon: x\cy becomes
        // x:y.
        QTest::newRow("1.1: colon, line feed and backslash escapes")
            << Chunks{connected("1.1") + QByteArray("MESSAGE\nx\\cy:a\\cb\\nc\\\\d\n\n") + nul()}
            << Frames{connectedFrame("1.1"), StompFrame(QStringLiteral("MESSAGE"), Headers{{"x:y", "a:b\nc\\d"}})} << 0;
        // One undefined escape leaves the whole value raw, so the \c after it, valid in 1.1, is
        // not converted either.
        QTest::newRow("1.1: \\r is not an escape, the value stays raw")
            << Chunks{connected("1.1") + QByteArray("ERROR\nmessage:a\\rb\\cc\n\n") + nul()}
            << Frames{connectedFrame("1.1"), StompFrame(QStringLiteral("ERROR"), Headers{{"message", "a\\rb\\cc"}})}
            << 0;
        QTest::newRow("1.0 named: backslashes are plain text")
            << Chunks{connected("1.0") + QByteArray("MESSAGE\ndestination:/client\\v1\\cx\n\n{\"a\":1}") + nul()}
            << Frames{connectedFrame("1.0"), StompFrame(QStringLiteral("MESSAGE"),
                                                        Headers{{"destination", "/client\\v1\\cx"}},
                                                        QStringLiteral("{\"a\":1}"))}
            << 0;
        QTest::newRow("no version header means 1.0")
            << Chunks{connected(nullptr) + QByteArray("MESSAGE\nx:a\\nb\n\n") + nul()}
            << Frames{connectedFrame(nullptr), StompFrame(QStringLiteral("MESSAGE"), Headers{{"x", "a\\nb"}})} << 0;
        QTest::newRow("before CONNECTED nothing is unescaped")
            << Chunks{QByteArray("ERROR\nmessage:a\\cb\n\n") + nul()}
            << Frames{StompFrame(QStringLiteral("ERROR"), Headers{{"message", "a\\cb"}})} << 0;

        QTest::newRow("a value keeps the colons after the first")
            << Chunks{QByteArray("ERROR\nmessage:Access:Denied\n\n") + nul()}
            << Frames{StompFrame(QStringLiteral("ERROR"), Headers{{"message", "Access:Denied"}})} << 0;

        QTest::newRow("CONNECTED is read without unescaping")
            << Chunks{QByteArray("CONNECTED\nserver:a\\cb\n\n") + nul()}
            << Frames{StompFrame(QStringLiteral("CONNECTED"), Headers{{"server", "a\\cb"}})} << 0;

        // A line without a colon and one with an empty name are passed over without an error. The
        // second subscription overwrites the value where the first one stood, so it still comes
        // before x.
        QTest::newRow("odd header lines skipped, repeated header keeps last value in first place")
            << Chunks{QByteArray("MESSAGE\nno colon here\n:leading\nsubscription:one\nx:1\nsubscription:two\n\nb")
                      + nul()}
            << Frames{StompFrame(QStringLiteral("MESSAGE"), Headers{{"subscription", "two"}, {"x", "1"}},
                                 QStringLiteral("b"))}
            << 0;

        // The NUL ends the frame even while headers are being read, and the last header line still
        // counts.
        QTest::newRow("no empty line: empty body") << Chunks{QByteArray("RECEIPT\nreceipt-id:sub-done") + nul()}
                                                   << Frames{receipt} << 0;

        QTest::newRow("multi-line body keeps inner line feeds")
            << Chunks{QByteArray("MESSAGE\n\n\n{\n  \"a\": 1\n}\n\n") + nul()}
            << Frames{StompFrame(QStringLiteral("MESSAGE"), Headers{}, QStringLiteral("{\n  \"a\": 1\n}"))} << 0;

        // The fallback works per header: x keeps its raw text while y in the same frame becomes
        // c:d, and no error is reported.
        QTest::newRow("undefined escape keeps the raw value and the frame")
            << Chunks{connected("1.2") + QByteArray("MESSAGE\nx:a\\tb\ny:c\\cd\n\nbody") + nul()
                      + QByteArray("RECEIPT\nreceipt-id:sub-done\n\n") + nul()}
            << Frames{connectedFrame("1.2"),
                      StompFrame(QStringLiteral("MESSAGE"), Headers{{"x", "a\\tb"}, {"y", "c:d"}}, QStringLiteral("body")),
                      receipt}
            << 0;

        // The frame is dropped with one error, and reading resumes after its NUL, so the RECEIPT
        // behind it still arrives.
        QTest::newRow("content-length not a number")
            << Chunks{QByteArray("MESSAGE\ncontent-length:abc\n\nbody") + nul() + QByteArray("RECEIPT\nreceipt-id:sub-done\n\n")
                      + nul()}
            << Frames{receipt} << 1;

        // Two bytes take the body to "bo", where a "d" stands instead of the NUL. The remaining
        // "dy" is skipped and must not be read as a command.
        QTest::newRow("no NUL where content-length ends")
            << Chunks{QByteArray("MESSAGE\ncontent-length:2\n\nbody") + nul() + QByteArray("RECEIPT\nreceipt-id:sub-done\n\n")
                      + nul()}
            << Frames{receipt} << 1;

        // The byte FF never occurs in UTF-8. The body fails to decode and costs its own frame, not
        // the next one.
        QTest::newRow("body that is not UTF-8")
            << Chunks{QByteArray("MESSAGE\n\n\xff\xfe") + nul() + QByteArray("RECEIPT\nreceipt-id:sub-done\n\n") + nul()}
            << Frames{receipt} << 1;
    }

    void decode()
    {
        QFETCH(Chunks, chunks);
        QFETCH(Frames, expected);
        QFETCH(int, errors);

        StompDecoder decoder;
        Frames frames;
        int errorCount = 0;
        for (const QByteArray &chunk : chunks) {
            const auto result = decoder.feed(chunk);
            frames += result.frames;
            errorCount += int(result.errors.size());
        }
        // A failed QCOMPARE leaves the test, so the loop below can index expected without running
        // past its end.
        QCOMPARE(frames.size(), expected.size());
        for (qsizetype i = 0; i < frames.size(); ++i) {
            QCOMPARE(frames.at(i).command, expected.at(i).command);
            QCOMPARE(frames.at(i).headers, expected.at(i).headers);
            QCOMPARE(frames.at(i).body, expected.at(i).body);
        }
        QCOMPARE(errorCount, errors);
        // This holds for the error rows too: a rejected frame must leave no bytes behind.
        QVERIFY(!decoder.hasPendingBytes());
    }

    void partialFrameWaitsForTheRest()
    {
        StompDecoder decoder;
        // Ten bytes are declared and four have come, so there is neither a frame nor an error yet,
        // just buffered bytes.
        QVERIFY(decoder.feed("MESSAGE\ncontent-length:10\n\n0123").frames.isEmpty());
        QVERIFY(decoder.hasPendingBytes());
        const auto result = decoder.feed(QByteArray("456789") + nul() + "RECEIPT\n");
        QCOMPARE(result.frames.size(), 1);
        QCOMPARE(result.frames.first().body, QStringLiteral("0123456789"));
        QVERIFY(decoder.hasPendingBytes()); // the second frame has only begun
    }

    void roundTripOfAwkwardHeaderValues()
    {
        StompFrame frame(QStringLiteral("SEND"),
                         Headers{{"destination", "/v1/pos/registration"}, {"x-wp-publisher-id", "a:b\\c\nd:\\n"}},
                         QStringLiteral("{\"k\":\"£\\u0000\"}"));
        // Set before encoding, the content-length header is part of the frame on both sides of the
        // final comparison.
        frame.setContentLength();
        StompDecoder decoder;
        decoder.setVersion(Stomp::Version::V1_2); // the writer escapes as 1.2 does
        const auto result = decoder.feed(Stomp::encode(frame));
        QCOMPARE(result.frames.size(), 1);
        QCOMPARE(result.frames.first(), frame);
    }

    void frameThatNeverEndsIsDropped()
    {
        StompDecoder decoder;
        QByteArray chunk("MESSAGE\n\n");
        // With the 9 bytes of "MESSAGE\n\n" in front, the chunk exceeds kMaxFrameBytes by 9 and
        // contains no NUL. The limit is what stops the decoder from buffering without end.
        chunk += QByteArray(StompDecoder::kMaxFrameBytes, 'x');
        const auto result = decoder.feed(chunk);
        QVERIFY(result.frames.isEmpty());
        QCOMPARE(result.errors.size(), 1);
        QVERIFY(!decoder.hasPendingBytes());
        // The decoder goes on with the next frame.
        QCOMPARE(decoder.feed(QByteArray("RECEIPT\n\n") + nul()).frames.size(), 1);
    }
};

// The guiless main creates a QCoreApplication, so the test runs without a display.
QTEST_GUILESS_MAIN(TestStompFrame)
#include "tst_stomp_frame.moc"
