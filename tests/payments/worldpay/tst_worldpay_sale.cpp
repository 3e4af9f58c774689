// The Worldpay card sale against the fake gateway over a real secure WebSocket, with durations
// shortened 20 times: the exact sale request, subscriptions confirmed twice, results, receipts and
// notifications, and every way of giving up (the time limit, the customer's cancel, a lost
// connection before and after the sale request, gateway errors), each aborted by the sale's own
// merchant reference.

#include "core/network_errors.h"
#include "core/time_scale.h"
#include "payments/worldpay/worldpay_sale.h"
#include "payments/worldpay/worldpay_service.h"
#include "support/log_capture.h"

#include "worldpay_test_support.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QtTest>

#include <memory>

using namespace kelvo;
using namespace kelvo::test;
using End = WorldpaySale::End;

namespace {

constexpr double kScale = 0.05; // 180 s → 9 s, the abort window 30 s → 1.5 s
// Real milliseconds, not shortened by kScale. It has to outlast the longest path a test takes, the
// scaled time limit followed by the scaled abort window: 9 s + 1.5 s = 10.5 s.
constexpr int kWaitMs = 15000;
const QString kPaypoint = QStringLiteral("PP-SALE");
const QString kPosId = QStringLiteral("POS-9");

} // namespace

// Each test scripts what the fake gateway answers to a destination, starts a sale, runs the event
// loop until the sale has ended, and then compares the frames the gateway recorded with what the
// sale's callbacks and signals left in the lists below. Every test gets a new gateway and empty
// lists from init(), so connection 1 is the first connection of the test itself.
class TestWorldpaySale : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<FakeWorldpayGateway> m_gateway;
    // Made anew for each test and kept until cleanup(), which searches the captured log for it.
    QString m_credential;
    // Filled by the capture callback, one entry for each sale handed over as paid.
    QList<CardCapture> m_captures;
    // Filled by the second callback, for sales whose outcome could not be established. A test
    // expecting a plain failure or a decline checks that nothing lands here.
    QList<CardCapture> m_unknown;
    // Collects the statuses of every sale a test starts, without telling them apart: with two
    // sales running, "waiting" is counted twice.
    QStringList m_statuses;
    // Pairs of receipt type and decoded text, in the order the signals came.
    QList<QPair<QString, QString>> m_receipts;

    // Starts a sale with this fixture's credential, paypoint and POS id, and wires its callbacks
    // and signals to the lists. The sale is not the caller's to delete: it goes away by itself,
    // which is why waitForEnd() guards the pointer and cleanup() waits for the live count to fall
    // to 0.
    WorldpaySale *startSale(qint64 amountMinor = 1250)
    {
        WorldpaySaleRequest request;
        request.amountMinor = amountMinor;
        request.currencyCode = QStringLiteral("GBP");
        request.credential = m_credential;
        request.paypointRef = kPaypoint;
        request.posId = kPosId;
        // The connection still goes to the fake gateway, through the URL override set in init().
        request.isProduction = true;
        WorldpaySale *sale = WorldpayService::initiatePayment(
            request,
            [this](CardCapture capture) -> QCoro::Task<> {
                // The coroutine finishes without suspending, so nothing here delays the sale once
                // it has handed the capture over.
                m_captures << capture;
                co_return;
            },
            [this](CardCapture attempt) { m_unknown << attempt; });
        connect(sale, &WorldpaySale::statusUpdate, this, [this](const QString &t) { m_statuses << t; });
        connect(sale, &WorldpaySale::receiptReceived, this,
                [this](const QString &type, const QString &text) { m_receipts.append({type, text}); });
        return sale;
    }

    // Runs until the sale has ended; its end, outcome and error, read before it goes.
    struct Ended {
        // None doubles as "not ended yet": the wait below runs for as long as it stands.
        End end = End::None;
        QString outcome;
        QString error;
        CallFailure failure;
        bool accessDenied = false;
        QString merchantRef;
    };
    // Returns a copy of the sale's final state, because the sale may be deleted soon after it
    // ends. The end does not mean that everything has been delivered: a capture or a late receipt
    // can follow it, so tests wait for those separately.
    Ended waitForEnd(WorldpaySale *sale)
    {
        // Turns null when the sale is destroyed, so the loop also stops for a sale that goes
        // without reporting an end, instead of using up the whole wait.
        QPointer<WorldpaySale> guard(sale);
        Ended out;
        auto read = [&] {
            out.end = sale->end();
            out.outcome = sale->outcome();
            out.error = sale->errorText();
            out.failure = sale->failure();
            out.accessDenied = sale->accessDenied();
            out.merchantRef = sale->merchantRef();
        };
        // An end signalled before the connection below is made would be missed, so a sale that has
        // already ended is read directly.
        if (sale->hasEnded()) {
            read();
            return out;
        }
        connect(sale, &WorldpaySale::ended, this, read);
        // Running out of time only warns here. The returned end is then still None, which fails
        // the caller's comparison with the end it expects.
        if (!QTest::qWaitFor([&] { return out.end != End::None || !guard; }, kWaitMs))
            qWarning("the sale did not end in time");
        return out;
    }

    QJsonObject sentJson(const FakeWorldpayGateway::Frame &frame) const
    {
        return QJsonDocument::fromJson(frame.body.toUtf8()).object();
    }

private slots:
    // The capture is installed once for the whole run; init() empties it before each test.
    void initTestCase()
    {
        LogCapture::install();
    }

    // The order matters: the service is reset before its certificates and URL are set, so the
    // reset cannot undo them, and the gateway listens before its base URL is read. All of this has
    // to be in place before a test starts a sale.
    void init()
    {
        TimeScale::setFactorForTests(kScale);
        WorldpayService::resetForTests();
        // The connection uses real TLS, so the service has to accept the test certificates from
        // the directory the gateway is created with.
        WorldpayService::setExtraCaCertificatesForTests(FakeWorldpayGateway::testCaCertificates(kWpTlsDir));
        m_gateway = std::make_unique<FakeWorldpayGateway>(kWpTlsDir);
        QVERIFY(m_gateway->listen());
        WorldpayService::setGatewayUrlOverrideForTests(m_gateway->baseUrl());
        m_credential = wpCredential(3600, QStringLiteral("sale"));
        m_captures.clear();
        m_unknown.clear();
        m_statuses.clear();
        m_receipts.clear();
        // Cleared last, so that the search in cleanup() covers the lines of this test alone.
        LogCapture::clear();
    }

    // Runs after each test, also after a failed one, and adds a check of its own: the credential
    // must not have been logged.
    void cleanup()
    {
        // Sales still running hold callbacks into this fixture and talk to the gateway, so they
        // have to be gone before the gateway is destroyed.
        QTRY_COMPARE_WITH_TIMEOUT(WorldpaySale::liveCount(), 0, kWaitMs);
        m_gateway.reset();
        WorldpayService::resetForTests();
        // Besides the whole credential, its second dot-separated part is searched for: of "a.b.c"
        // that is "b". A log line that shows only that part is caught too.
        const QString leaked = LogCapture::lineContainingAny({m_credential, m_credential.section(QLatin1Char('.'), 1, 1)});
        QVERIFY2(leaked.isEmpty(), qPrintable(QStringLiteral("credential in the log: ") + leaked));
    }

    // The request as the gateway expects it, and a captured sale handed over with its receipt.
    void approvedSale()
    {
        // The customer receipt comes after the result that settles the sale, so this script also
        // shows that the capture waits for it rather than going out without it.
        m_gateway->setReplies(kSaleDestination, {wpNotification(QStringLiteral("PRESENT CARD")),
                                                 wpReceipt(QStringLiteral("merchant"), QStringLiteral("MERCHANT COPY")),
                                                 wpResult(QStringLiteral("succeeded")),
                                                 wpReceipt(QStringLiteral("customer"), QStringLiteral("CARD £12.50\nAPPROVED"), 30),
                                                 wpComplete(10)});
        WorldpaySale *sale = startSale(1250);
        const Ended ended = waitForEnd(sale);
        QCOMPARE(ended.end, End::Result);
        QCOMPARE(ended.outcome, QStringLiteral("succeeded"));

        // The paypoint is the last segment of the path, while the credential travels in the header
        // of the WebSocket upgrade and not in the URL.
        QCOMPARE(m_gateway->requestPath(1), QStringLiteral("/ipc-app/payment/PP-SALE"));
        QCOMPARE(m_gateway->upgradeHeaders(1).value("authorization"), ("Bearer " + m_credential).toUtf8());
        const auto subscribes = m_gateway->framesWithCommand(QStringLiteral("SUBSCRIBE"));
        QStringList ids;
        for (const auto &f : subscribes)
            ids << f.header(QStringLiteral("id")) + QLatin1Char('=') + f.header(QStringLiteral("destination"));
        // The order is compared as well as the names. Two tests further down rely on it when they
        // inject a message on one subscription while later ones are still to come.
        QCOMPARE(ids, (QStringList{"sub-notification=/client/v1/payment/notification",
                                   "sub-receipt=/client/v1/payment/receipt", "sub-result=/client/v1/payment/result",
                                   "sub-complete=/client/v1/payment/complete", "sub-error=/client/v1/error"}));
        // A STOMP receipt also vouches for the frames sent before it, so asking for one on the
        // last SUBSCRIBE confirms all five.
        QCOMPARE(subscribes.last().header(QStringLiteral("receipt")), QStringLiteral("sub-done"));
        QVERIFY(!subscribes.first().headers.contains({QStringLiteral("receipt"), QStringLiteral("sub-done")}));

        const auto sales = m_gateway->sendsTo(kSaleDestination);
        QCOMPARE(sales.size(), 1);
        // Compared as text and not as parsed JSON, so the order of the keys counts too. A
        // QJsonObject would sort them and put "instruction" first. The amount is in minor units:
        // 1250 stands for £12.50.
        const QString expected = QStringLiteral(
            "{\"paymentType\":\"sale\",\"merchantTransactionReference\":\"%1\",\"instruction\":{\"value\":"
            "{\"amount\":1250},\"paymentInstrument\":{\"type\":\"card/present\"}}}").arg(ended.merchantRef);
        QCOMPARE(sales.first().body, expected);
        // The header counts UTF-8 bytes, not QString characters; the two differ as soon as a body
        // holds anything beyond ASCII.
        QCOMPARE(sales.first().header(QStringLiteral("content-length")), QString::number(expected.toUtf8().size()));
        QCOMPARE(sales.first().header(QStringLiteral("x-wp-publisher-id")), kPosId);
        // At least ten digits or capital letters and nothing else, so the reference needs no
        // escaping in the JSON bodies built around it.
        QVERIFY(QRegularExpression(QStringLiteral("^[0-9A-Z]{10,}$")).match(ended.merchantRef).hasMatch());

        // "waiting" is the sale's own status; the text of the notification follows it unchanged.
        QCOMPARE(m_statuses, (QStringList{"waiting", "PRESENT CARD"}));
        // The customer receipt that follows the result closely goes with the capture.
        QTRY_COMPARE_WITH_TIMEOUT(m_captures.size(), 1, kWaitMs);
        QCOMPARE(m_captures.first().provider, QStringLiteral("Worldpay"));
        QCOMPARE(m_captures.first().reference, QStringLiteral("GW-REF-1"));
        QCOMPARE(m_captures.first().amountMinor, qint64(1250));
        QCOMPARE(m_captures.first().currencyCode, QStringLiteral("GBP"));
        QCOMPARE(m_captures.first().customerReceipt, QStringLiteral("CARD £12.50\nAPPROVED"));
        // The customer receipt is signalled like the merchant's even though it also goes with the
        // capture, hence two.
        QCOMPARE(m_receipts.size(), 2);
        QCOMPARE(m_receipts.first().first, QStringLiteral("merchant"));
        // "complete" closes the connection; nothing was aborted.
        QTRY_VERIFY_WITH_TIMEOUT(!m_gateway->isOpen(1), kWaitMs);
        QCOMPARE(m_gateway->sendsTo(kAbortDestination).size(), 0);
        QVERIFY(m_unknown.isEmpty());
    }

    // Subscriptions confirmed twice: one sale request, "waiting" twice. Two results: the first wins.
    void repeatedReceiptAndResult()
    {
        m_gateway->setReceiptRepeat(2);
        m_gateway->setReplies(kSaleDestination, {wpResult(QStringLiteral("declined"), 0, QStringLiteral("GW-A")),
                                                 wpResult(QStringLiteral("succeeded"), 10, QStringLiteral("GW-B")),
                                                 wpComplete(20)});
        WorldpaySale *sale = startSale();
        const Ended ended = waitForEnd(sale);
        QCOMPARE(ended.end, End::Result);
        QCOMPARE(ended.outcome, QStringLiteral("declined"));
        // The second result arrives after the first has ended the sale. Only when the sale is gone
        // has it had its chance to cause a capture, so checking the captures earlier would prove
        // nothing.
        QTRY_COMPARE_WITH_TIMEOUT(WorldpaySale::liveCount(), 0, kWaitMs);
        QCOMPARE(m_gateway->sendsTo(kSaleDestination).size(), 1);
        QCOMPARE(m_statuses.count(QStringLiteral("waiting")), 2);
        QVERIFY(m_captures.isEmpty()); // the later "succeeded" is only logged
    }

    // Outcomes by exact case: only "succeeded" is a capture. A word that is neither the capture,
    // a refusal nor a cancel (another case of one included, or none) proves nothing about the
    // money: the outcome is unknown, reported under the gateway's reference, never a decline.
    void outcomesByExactCase_data()
    {
        // The columns fix the counts checked by the test: captured means one capture, End::Unknown
        // means one report of an unknown outcome, and the remaining rows expect neither.
        QTest::addColumn<QString>("outcome");
        QTest::addColumn<bool>("captured");
        QTest::addColumn<End>("end");
        QTest::newRow("succeeded") << "succeeded" << true << End::Result;
        QTest::newRow("declined") << "declined" << false << End::Result;
        QTest::newRow("refused") << "refused" << false << End::Result;
        QTest::newRow("cancelled") << "cancelled" << false << End::Result;
        // A refusal or a cancel says no money moved in any case: never a staff matter.
        QTest::newRow("DECLINED") << "DECLINED" << false << End::Result;
        QTest::newRow("Refused") << "Refused" << false << End::Result;
        QTest::newRow("rejected") << "rejected" << false << End::Result;
        QTest::newRow("CANCELLED") << "CANCELLED" << false << End::Result;
        // A bare failure names no refusal: the card may have been charged before it.
        QTest::newRow("failed") << "failed" << false << End::Unknown;
        QTest::newRow("SUCCEEDED") << "SUCCEEDED" << false << End::Unknown;
        QTest::newRow("Succeeded") << "Succeeded" << false << End::Unknown;
        QTest::newRow("empty") << "" << false << End::Unknown;
        QTest::newRow("unknown word") << "pending_settlement" << false << End::Unknown;
    }

    void outcomesByExactCase()
    {
        QFETCH(QString, outcome);
        QFETCH(bool, captured);
        QFETCH(End, end);
        // The reference is set so that the Unknown rows can tell where the reported one comes
        // from: here a result did arrive, so it is the gateway's GW-7 and not the sale's merchant
        // reference.
        m_gateway->setReplies(kSaleDestination, {wpResult(outcome, 0, QStringLiteral("GW-7")), wpComplete(5)});
        const Ended ended = waitForEnd(startSale());
        QCOMPARE(ended.end, end);
        // Hand-overs happen before the sale goes, so the two counts below are final from here on.
        QTRY_COMPARE_WITH_TIMEOUT(WorldpaySale::liveCount(), 0, kWaitMs);
        QCOMPARE(m_captures.size(), captured ? 1 : 0);
        QCOMPARE(m_unknown.size(), end == End::Unknown ? 1 : 0);
        if (end == End::Unknown) {
            QCOMPARE(m_unknown.first().reference, QStringLiteral("GW-7"));
            QCOMPARE(m_unknown.first().amountMinor, qint64(1250));
        } else {
            QCOMPARE(ended.outcome, outcome);
        }
    }

    // Receipts and notifications that reach nobody, and what still does.
    void receiptsAndNotifications()
    {
        // Sends a body as it stands to the receipt destination, which allows malformed ones that
        // wpReceipt() is not meant for.
        const auto receiptTo = [](const QString &body, int delay = 0) {
            return WpReply::messageTo(QStringLiteral("/client/v1/payment/receipt"), body, delay);
        };
        // The faults sit at different depths: empty content, content that is not base64, base64
        // whose bytes 0xFF 0xFE are not valid UTF-8, and JSON that is an array instead of an
        // object. The good merchant receipt after them shows that a bad message does not stop the
        // next one from being read.
        m_gateway->setReplies(
            kSaleDestination,
            {wpNotification(QString()),
             WpReply::messageTo(QStringLiteral("/client/v1/payment/notification"), QStringLiteral("not json")),
             WpReply::messageTo(QStringLiteral("/client/v1/payment/notification"), QStringLiteral("{}")),
             receiptTo(wpJson({{"type", "customer"}, {"content", ""}})),
             receiptTo(wpJson({{"type", "customer"}, {"content", "%%%not base64%%%"}})),
             receiptTo(wpJson({{"type", "customer"}, {"content", QString::fromLatin1(QByteArray("\xff\xfe", 2).toBase64())}})),
             receiptTo(QStringLiteral("[1,2]")),
             wpReceipt(QStringLiteral("merchant"), QStringLiteral("M")),
             wpResult(QStringLiteral("declined")),
             // After the result a receipt still arrives.
             wpReceipt(QStringLiteral("customer"), QStringLiteral("LATE"), 20),
             wpComplete(40)});
        // The end itself is not of interest: "declined" ends the sale while the LATE receipt is
        // still on its way, so the next line waits for that receipt.
        waitForEnd(startSale());
        QTRY_COMPARE_WITH_TIMEOUT(m_receipts.size(), 2, kWaitMs);
        QCOMPARE(m_receipts.at(0), (QPair<QString, QString>{"merchant", "M"}));
        QCOMPARE(m_receipts.at(1), (QPair<QString, QString>{"customer", "LATE"}));
        // None of the three notifications, with empty text, without JSON or with an empty object,
        // may become a status.
        QCOMPARE(m_statuses, QStringList{QStringLiteral("waiting")});
        // Four unusable receipts were sent but three errors are expected: one of them is dropped
        // without this log line.
        QCOMPARE(LogCapture::linesStartingWith(QStringLiteral("[Worldpay] initiatePayment ← receipt decode error")).size(), 3);
    }

    // How a sale ends when something goes wrong: what the gateway is sent, and the sale's end.
    void givingUp_data()
    {
        QTest::addColumn<QString>("scenario");
        QTest::addColumn<int>("end");
        // Compared with the outcome when the end is Result, otherwise with the error text. Left
        // empty in a row of the second kind, it means that the error text is not checked.
        QTest::addColumn<QString>("outcomeOrError");
        // Aborts are expected in exactly the rows where the sale request had gone out; before that
        // the gateway has nothing to call back.
        QTest::addColumn<int>("aborts");
        QTest::addColumn<int>("captures");
        QTest::addColumn<int>("unknown");
        QTest::newRow("drop before the sale request") << "dropBefore" << int(End::Failed) << "" << 0 << 0 << 0;
        // After a drop the sale connects again to send its abort, and the answer to the abort
        // decides: "succeeded" means that the card was charged, so the sale is captured although
        // it was being given up.
        QTest::newRow("drop after it, abort answered succeeded") << "dropAfterSucceeded" << int(End::Result) << "succeeded" << 1 << 1 << 0;
        QTest::newRow("drop after it, abort answered cancelled") << "dropAfterCancelled" << int(End::Result) << "cancelled" << 1 << 0 << 0;
        QTest::newRow("drop after it, abort unanswered") << "dropAfterSilence" << int(End::Unknown) << "" << 1 << 0 << 1;
        // Both scaled durations pass here, the time limit of 9 s and then the abort window of 1.5
        // s, before the outcome is reported as unknown.
        QTest::newRow("time limit, abort unanswered") << "timeout" << int(End::Unknown) << "" << 1 << 0 << 1;
        QTest::newRow("time limit, abort answered aborted") << "timeoutAborted" << int(End::Result) << "aborted" << 1 << 0 << 0;
        QTest::newRow("customer cancel, answered cancelled") << "cancel" << int(End::Result) << "cancelled" << 1 << 0 << 0;
        QTest::newRow("customer cancel, the card was quicker") << "cancelRacingCapture" << int(End::Result) << "succeeded" << 1 << 1 << 0;
        QTest::newRow("ERROR frame before the sale request") << "errorFrame" << int(End::Failed) << "Access Denied" << 0 << 0 << 0;
        // After the sale request an error is no answer: unless the abort is answered, the terminal
        // may have taken the card.
        QTest::newRow("error destination after it, abort unanswered") << "errorDestination" << int(End::Unknown) << "" << 1 << 0 << 1;
        QTest::newRow("error destination after it, abort answered") << "errorDestinationAborted" << int(End::Result) << "aborted" << 1 << 0 << 0;
        QTest::newRow("result that is not JSON, abort unanswered") << "badResult" << int(End::Unknown) << "" << 1 << 0 << 1;
    }

    void givingUp()
    {
        QFETCH(QString, scenario);
        QFETCH(int, end);
        QFETCH(QString, outcomeOrError);
        QFETCH(int, aborts);
        QFETCH(int, captures);
        QFETCH(int, unknown);

        // Two scenarios have no line of their own below: "timeout" keeps the gateway silent
        // throughout, and "dropAfterSilence" gets the drop but no answer to its abort.
        bool cancelAtWaiting = false;
        if (scenario == QLatin1String("dropBefore")) {
            m_gateway->dropOnNext(QStringLiteral("SUBSCRIBE"));
        } else if (scenario.startsWith(QLatin1String("dropAfter"))) {
            m_gateway->setReplies(kSaleDestination, {WpReply::drop()});
            if (scenario == QLatin1String("dropAfterSucceeded"))
                m_gateway->setReplies(kAbortDestination, {wpResult(QStringLiteral("succeeded"))});
            else if (scenario == QLatin1String("dropAfterCancelled"))
                m_gateway->setReplies(kAbortDestination, {wpResult(QStringLiteral("cancelled"))});
        } else if (scenario == QLatin1String("timeoutAborted")) {
            m_gateway->setReplies(kAbortDestination, {wpResult(QStringLiteral("aborted"))});
        } else if (scenario == QLatin1String("cancel")) {
            cancelAtWaiting = true;
            m_gateway->setReplies(kAbortDestination, {wpResult(QStringLiteral("cancelled"))});
        } else if (scenario == QLatin1String("cancelRacingCapture")) {
            cancelAtWaiting = true;
            m_gateway->setReplies(kAbortDestination, {wpResult(QStringLiteral("succeeded"))});
        } else if (scenario == QLatin1String("errorFrame")) {
            // With CONNECT left unanswered the sale stays in the handshake and cannot subscribe or
            // send its request, so the ERROR frame sent further down is certain to come before
            // both.
            m_gateway->setIgnoreConnect(true);
        } else if (scenario.startsWith(QLatin1String("errorDestination"))) {
            // The prefix matches both error scenarios; only the longer name adds an answer to the
            // abort.
            if (scenario == QLatin1String("errorDestinationAborted"))
                m_gateway->setReplies(kAbortDestination, {wpResult(QStringLiteral("aborted"))});
            m_gateway->setReplies(kSaleDestination, {WpReply::messageTo(QStringLiteral("/client/v1/error"),
                                                                        QStringLiteral("terminal busy"))});
        } else if (scenario == QLatin1String("badResult")) {
            m_gateway->setReplies(kSaleDestination, {WpReply::messageTo(QStringLiteral("/client/v1/payment/result"),
                                                                        QStringLiteral("not json"))});
        }

        WorldpaySale *sale = startSale();
        if (scenario == QLatin1String("errorFrame")) {
            QTRY_VERIFY_WITH_TIMEOUT(m_gateway->framesWithCommand(QStringLiteral("CONNECT")).size() == 1, kWaitMs);
            // Sent once the CONNECT has been seen, as connection 1 has to exist first. A STOMP
            // frame ends with a NUL byte, which is appended separately because a string literal
            // converted to QByteArray stops at its first NUL.
            m_gateway->sendRaw(1, QByteArray("ERROR\nmessage:Access Denied\n\n") + QByteArray(1, '\0'));
        }
        // Cancelling as soon as startSale() returned would test a sale that has sent nothing.
        // Waiting for the status gives the cancel a sale in progress, for which one abort frame is
        // expected.
        if (cancelAtWaiting) {
            QTRY_VERIFY_WITH_TIMEOUT(m_statuses.contains(QStringLiteral("waiting")), kWaitMs);
            sale->abort();
        }
        const Ended ended = waitForEnd(sale);
        QCOMPARE(int(ended.end), end);
        if (ended.end == End::Result)
            QCOMPARE(ended.outcome, outcomeOrError);
        else if (!outcomeOrError.isEmpty())
            QCOMPARE(ended.error, outcomeOrError);
        if (scenario == QLatin1String("dropBefore")) {
            // A lost connection is not a denial: the failure keeps its kind and accessDenied stays
            // false, unlike in the errorFrame scenario.
            QCOMPARE(ended.failure.kind, FailureKind::ConnectionLost);
            QVERIFY(!ended.accessDenied);
            QCOMPARE(m_gateway->sendsTo(kSaleDestination).size(), 0);
        }
        if (scenario == QLatin1String("errorFrame")) {
            // The gateway's own message: recognised as a denial where it is read.
            QCOMPARE(ended.failure.kind, FailureKind::Server);
            QVERIFY(ended.accessDenied);
        }
        // Abort frames, captures and unknown reports are counted only when the sale is gone, so a
        // second abort or a late hand-over would still be noticed.
        QTRY_COMPARE_WITH_TIMEOUT(WorldpaySale::liveCount(), 0, kWaitMs);
        const auto abortFrames = m_gateway->sendsTo(kAbortDestination);
        QCOMPARE(abortFrames.size(), aborts);
        for (const auto &frame : abortFrames) {
            QCOMPARE(frame.body, QStringLiteral("{\"merchantTransactionReference\":\"%1\"}").arg(ended.merchantRef));
            QCOMPARE(frame.header(QStringLiteral("x-wp-publisher-id")), kPosId);
        }
        QCOMPARE(m_captures.size(), captures);
        QCOMPARE(m_unknown.size(), unknown);
        if (unknown) {
            // No usable result arrived, so there is no gateway reference to report; the sale's own
            // merchant reference takes its place, the same one its abort carried.
            QCOMPARE(m_unknown.first().reference, ended.merchantRef);
            QCOMPARE(m_unknown.first().amountMinor, qint64(1250));
        }
        // The sale request goes out at most once, also across the reconnection.
        QVERIFY(m_gateway->sendsTo(kSaleDestination).size() <= 1);
    }

    // A result that is not this sale's (another merchant reference, another amount) neither ends
    // nor captures it.
    void foreignResultIsIgnored_data()
    {
        // Each row gives one identifying field, and that field is wrong, so a single mismatch has
        // to be enough: a reference the sale did not generate, or 999 against the 1250 it asked
        // for.
        QTest::addColumn<QString>("payment");
        QTest::newRow("another merchant reference")
            << wpJson({{"outcome", "succeeded"}, {"merchantTransactionReference", "OTHERSALE1"}});
        QTest::newRow("another amount") << wpJson({{"outcome", "succeeded"}, {"amount", 999}});
    }

    void foreignResultIsIgnored()
    {
        QFETCH(QString, payment);
        const QString foreign = QStringLiteral("{\"payments\":[%1]}").arg(payment);
        // The foreign result says "succeeded" and the sale's own, sent later, says "cancelled".
        // Had the first been taken, the sale would have ended with the wrong outcome and a
        // capture.
        m_gateway->setReplies(kSaleDestination,
                              {WpReply::messageTo(QStringLiteral("/client/v1/payment/result"), foreign),
                               wpResult(QStringLiteral("cancelled"), 100)});
        WorldpaySale *sale = startSale(1250);
        const Ended ended = waitForEnd(sale);
        QCOMPARE(ended.end, End::Result);
        QCOMPARE(ended.outcome, QStringLiteral("cancelled"));
        QVERIFY(m_captures.isEmpty());
        QVERIFY(!LogCapture::lineContainingAny({QStringLiteral("Result ignored")}).isEmpty());
    }

    // A result delivered before the sale request went out (one the gateway still held for the
    // paypoint, on the fresh subscription) cannot be this sale's: it neither ends nor captures it.
    void resultBeforeTheSaleRequestIsIgnored()
    {
        // The genuine answer differs from the injected one, so the final outcome tells which of
        // the two was taken.
        m_gateway->setReplies(kSaleDestination, {wpResult(QStringLiteral("declined"), 50)});
        // Injects the result at the moment the result subscription arrives. Two more SUBSCRIBE
        // frames follow it, and only the last asks for the confirmation, so the sale request
        // cannot have gone out yet.
        connect(m_gateway.get(), &FakeWorldpayGateway::frameReceived, this, [this](int connection, const QString &command) {
            // The signal carries only the command, so the subscription id is read from the newest
            // recorded frame.
            if (command != QLatin1String("SUBSCRIBE")
                || m_gateway->frames().constLast().header(QStringLiteral("id")) != QLatin1String("sub-result"))
                return;
            const QString body = wpResultBody(QStringLiteral("succeeded"), QStringLiteral("GW-STALE"));
            m_gateway->sendRaw(connection, "MESSAGE\nsubscription:sub-result\ndestination:/client/v1/payment/result\n"
                                           "message-id:stale-1\ncontent-type:application/json\n\n"
                                               + body.toUtf8() + QByteArray(1, '\0'));
        });
        WorldpaySale *sale = startSale(1250);
        const Ended ended = waitForEnd(sale);
        // Taken off before the first check, since a failing check leaves the test at once.
        disconnect(m_gateway.get(), &FakeWorldpayGateway::frameReceived, this, nullptr);
        // The early result must not hold back the sale request either: it still goes out, once.
        QCOMPARE(m_gateway->sendsTo(kSaleDestination).size(), 1);
        QCOMPARE(ended.end, End::Result);
        QCOMPARE(ended.outcome, QStringLiteral("declined"));
        // Gone: a capture it handed over would have been handed before.
        QTRY_COMPARE_WITH_TIMEOUT(WorldpaySale::liveCount(), 0, kWaitMs);
        QVERIFY(m_captures.isEmpty());
    }

    // Nor does a customer receipt from before the sale request go on this sale's printed receipt.
    void receiptBeforeTheSaleRequestIsIgnored()
    {
        // No receipt is scripted for this sale, so any customer text on the capture could only
        // come from the injected one.
        m_gateway->setReplies(kSaleDestination, {wpResult(QStringLiteral("succeeded"), 50, QStringLiteral("GW-OWN"))});
        connect(m_gateway.get(), &FakeWorldpayGateway::frameReceived, this, [this](int connection, const QString &command) {
            if (command != QLatin1String("SUBSCRIBE")
                || m_gateway->frames().constLast().header(QStringLiteral("id")) != QLatin1String("sub-receipt"))
                return;
            // Well-formed content, valid base64 included, so the receipt is dropped for its timing
            // and not because it cannot be decoded.
            const QString body = wpJson({{"type", "customer"}, {"content", QString::fromLatin1(QByteArray("STALE RECEIPT").toBase64())}});
            m_gateway->sendRaw(connection, "MESSAGE\nsubscription:sub-receipt\ndestination:/client/v1/payment/receipt\n"
                                           "message-id:stale-2\ncontent-type:application/json\n\n"
                                               + body.toUtf8() + QByteArray(1, '\0'));
        });
        WorldpaySale *sale = startSale(1250);
        waitForEnd(sale);
        disconnect(m_gateway.get(), &FakeWorldpayGateway::frameReceived, this, nullptr);
        // The capture may come after the end, since the sale allows for a customer receipt
        // following the result.
        QTRY_COMPARE_WITH_TIMEOUT(m_captures.size(), 1, kWaitMs);
        QCOMPARE(m_captures.first().reference, QStringLiteral("GW-OWN"));
        QVERIFY(m_captures.first().customerReceipt.isEmpty());
        // The early receipt is not signalled either, so it reaches neither the capture nor a
        // listener.
        QVERIFY(m_receipts.isEmpty());
    }

    // A result that names this sale (its reference and amount) is taken.
    void ownResultIsTaken()
    {
        // The gateway's result names the sale it closes, as the request named it.
        m_gateway->setReplyChooser([](const FakeWorldpayGateway::Frame &send) -> std::optional<QList<WpReply>> {
            // The reply has to be built from the request, because the sale makes up its merchant
            // reference itself and no fixed script could name it. Sends to other destinations,
            // such as an abort, are left alone.
            if (send.header(QStringLiteral("destination")) != kSaleDestination)
                return std::nullopt;
            // The amount is read from instruction.value.amount, where the request puts it, and
            // returned directly on the payment, where the sale looks for it.
            const QJsonObject request = QJsonDocument::fromJson(send.body.toUtf8()).object();
            const QJsonObject payment{{"outcome", "succeeded"},
                                      {"merchantTransactionReference", request.value("merchantTransactionReference")},
                                      {"amount", request.value("instruction").toObject().value("value").toObject().value("amount")}};
            return QList<WpReply>{WpReply::messageTo(QStringLiteral("/client/v1/payment/result"),
                                                     wpJson({{"payments", QJsonArray{payment}}}))};
        });
        WorldpaySale *sale = startSale(1250);
        const Ended ended = waitForEnd(sale);
        QCOMPARE(ended.outcome, QStringLiteral("succeeded"));
        // Neither a receipt nor "complete" is scripted, so this also shows that the capture is
        // handed over without them.
        QTRY_COMPARE(m_captures.size(), 1);
    }

    // An abort belongs to its sale: giving up one sale never reaches another running beside it.
    void abortReachesOnlyItsSale()
    {
        m_gateway->setReplies(kAbortDestination, {wpResult(QStringLiteral("cancelled"))});
        WorldpaySale *first = startSale(100);
        WorldpaySale *second = startSale(200);
        // Both sales have to be under way before one is given up; each contributes one "waiting"
        // to the shared list.
        QTRY_COMPARE_WITH_TIMEOUT(m_statuses.count(QStringLiteral("waiting")), 2, kWaitMs);
        const QString secondRef = second->merchantRef();
        first->abort();
        const Ended ended = waitForEnd(first);
        QCOMPARE(ended.outcome, QStringLiteral("cancelled"));
        const auto aborts = m_gateway->sendsTo(kAbortDestination);
        QCOMPARE(aborts.size(), 1);
        // The second sale's reference must not appear in the abort, and the sale must still be
        // running after the first has ended.
        QVERIFY(!aborts.first().body.contains(secondRef));
        QVERIFY(!second->hasEnded());
        // Ended on purpose, so that cleanup() does not have to wait for this sale to reach its
        // time limit.
        second->abort();
        waitForEnd(second);
    }

    // A sale whose gateway cannot be reached fails at once as a network error; nothing is aborted.
    void unreachableGateway()
    {
        // The refusal comes during the HTTP upgrade, before any STOMP frame can be exchanged,
        // which is why no frame at all is recorded.
        m_gateway->setRejectUpgrade(true);
        const Ended ended = waitForEnd(startSale());
        QCOMPARE(ended.end, End::Failed);
        QVERIFY2(ended.error.contains(QLatin1String("403")), qPrintable(ended.error));
        // A 403 on the upgrade counts as both: a network error, and a denial that accessDenied
        // reports.
        QVERIFY(ended.failure.isNetworkError());
        QCOMPARE(ended.failure.httpStatus, 403);
        QVERIFY(ended.accessDenied);
        QVERIFY(m_gateway->frames().isEmpty());
    }
};

// Runs under a QCoreApplication: the tests need an event loop for sockets and timers, but no GUI.
QTEST_GUILESS_MAIN(TestWorldpaySale)
#include "tst_worldpay_sale.moc"
