// The Worldpay payment dialog under the real app shell, against the fake gateway over a real secure
// WebSocket and the fake backend, durations shortened 20 times: notifications choosing the view,
// outcomes by exact case, the capture and its background renewal, access denials (renewed once,
// refused again, expired), the network table before and after the sale request, the customer's
// cancel and the removal.

#include "core/kiosk_storage.h"
#include "core/time_scale.h"
#include "payments/worldpay/worldpay_payment_dialog_state.h"
#include "payments/worldpay/worldpay_service.h"
#include "support/log_capture.h"
#include "support/screen_fixture.h"

#include "worldpay_test_support.h"

#include <QJsonDocument>
#include <QtTest>

#include <memory>

using namespace kelvo;
using namespace kelvo::test;
using Step = PaymentDialogState::Step;

namespace {

// Handed to TimeScale in init(), so a scaled 30 s limit runs out in 1.5 s. Delays given to the
// fake gateway's replies are plain numbers that this file does not scale.
constexpr double kScale = 0.05;
// An upper bound for a single wait and not scaled. The QTRY macros return as soon as their
// condition holds, so only a failing case spends the full 15 s.
constexpr int kWaitMs = 15000;
const QString kPaypoint = QStringLiteral("PP-DIALOG");
const QString kPosId = QStringLiteral("POS-3");

} // namespace

// Each case scripts the fake gateway's replies first, then calls open(), which presents a real
// dialog state and records what leaves it: captures, unknown outcomes, close results and the run
// of views. The cases compare those records with the frames the gateway received. init() rebuilds
// the gateway and empties the records, while cleanup() waits for sales and connections to end and
// then searches the log for secrets. Replies and stored credentials have to be in place before
// open().
class TestWorldpayPaymentDialog : public QObject
{
    Q_OBJECT

private:
    ScreenFixture m_fx;
    // Made anew for each case, so connection numbers start at 1 again and the cases can name a
    // connection by its place in the sequence.
    std::unique_ptr<FakeWorldpayGateway> m_gateway;
    // The credential open() hands to the dialog. A case that needs another one replaces it, in
    // storage as well, before calling open().
    QString m_credential;
    // Texts that no log line of the case may contain. Every credential a case makes has to be
    // added here, or cleanup() cannot notice it in the log.
    QStringList m_secrets;
    QList<CardCapture> m_captures;
    // Attempts the dialog reported through its second callback because their outcome stayed
    // unknown. They are kept apart from m_captures, so a case can prove that such a sale was not
    // booked as paid.
    QList<CardCapture> m_unknown;
    // Holds only closes that carried a result. Closing the route from outside by its id, as
    // removalAbortsTheSale() does, is not the dialog's own answer to the cart.
    QList<QVariantMap> m_results;
    QStringList m_views;
    int m_routeId = 0;

    // Presents a dialog for the total and wires its callbacks to the records above. The default of
    // 12.5 pounds is what the cases later find as 1250 in amountMinor.
    WorldpayPaymentDialogState *open(double total = 12.5)
    {
        WorldpayPaymentDialogState::Inputs inputs;
        inputs.paypointRef = kPaypoint;
        inputs.posId = kPosId;
        inputs.posReference = QStringLiteral("Front");
        inputs.posCredential = m_credential;
        inputs.isProduction = false;
        auto *state = new WorldpayPaymentDialogState(
            inputs, CardAmount::forTotal(total, QStringLiteral("£")),
            [this](CardCapture capture) -> QCoro::Task<> {
                // The lambda awaits nothing, so the capture is recorded and the task finished by
                // the time the call returns: a cart that accepts at once.
                m_captures << capture;
                co_return;
            },
            [this](CardCapture attempt) { m_unknown << attempt; });
        // Assigned rather than appended, which drops the previous case's views. The list also has
        // to hold an entry before the connection below is made, because the handler calls last()
        // on it.
        m_views = {state->viewKind()};
        connect(state, &PaymentDialogState::changed, this, [this, state] {
            // changed() also fires when something other than the view changes. Comparing with the
            // last entry keeps one entry per view entered, so two notifications in a row in the
            // same view count once.
            if (m_views.last() != state->viewKind())
                m_views << state->viewKind();
        });
        m_routeId = state->present(m_fx.nav);
        m_fx.nav->whenClosed(m_routeId, [this](const QVariant &result) {
            if (result.isValid())
                m_results << result.toMap();
        });
        return state;
    }

    // Sets Worldpay up in storage as a registered kiosk has it, active flag and key together. The
    // accessDenied() cases later check whether both are still there.
    void storeCredential(const QString &key)
    {
        KioskStorage::saveWorldpayActive();
        KioskStorage::saveWorldpayLicenseKey(key);
        // Section 1 between dots is the payload of a header.payload.signature credential. Logging
        // the payload alone would also give the credential's content away, so it is listed on its
        // own.
        m_secrets << key << key.section(QLatin1Char('.'), 1, 1);
    }

    // Makes a credential and lists it as secret but does not store it. That lets a case use the
    // result as the gateway's renewed key and then prove that the dialog did the storing.
    QString newKey(const QString &id)
    {
        const QString key = wpCredential(7200, id);
        m_secrets << key << key.section(QLatin1Char('.'), 1, 1);
        return key;
    }

private slots:
    // Runs once, before the first init(). The log capture has to be installed by then, since
    // init() already clears it.
    void initTestCase()
    {
        ScreenFixture::initTestCase();
        LogCapture::install();
    }

    // The order matters: the screen fixture comes first because its backend is used below, the
    // service is reset before it gets the test certificates and address, and the gateway listens
    // before its address is passed on.
    void init()
    {
        m_fx.init();
        TimeScale::setFactorForTests(kScale);
        WorldpayService::resetForTests();
        WorldpayService::setExtraCaCertificatesForTests(FakeWorldpayGateway::testCaCertificates(kWpTlsDir));
        m_gateway = std::make_unique<FakeWorldpayGateway>(kWpTlsDir);
        QVERIFY(m_gateway->listen());
        WorldpayService::setGatewayUrlOverrideForTests(m_gateway->baseUrl());
        m_fx.backend->on("POST", "kiosk/update-payment-status", FakeAnswer::ok());
        // Has to come before newKey(), which appends to the list. Assigned afterwards, it would
        // throw the current credential out of the leak check.
        m_secrets = {kToken};
        m_credential = QString();
        m_credential = newKey(QStringLiteral("current"));
        storeCredential(m_credential);
        m_captures.clear();
        m_unknown.clear();
        m_results.clear();
        // Cleared last, so the leak check in cleanup() judges only what the case itself logged.
        LogCapture::clear();
    }

    // Takes things down from the outside in: sales end, connections close, and only then do the
    // screen, the gateway and the service settings go. Dropping the gateway earlier would cut off
    // work that is still running.
    void cleanup()
    {
        // A sale can outlive its dialog. One left running could add its capture to the next case's
        // records, as the callbacks write to members of this shared object.
        QTRY_COMPARE_WITH_TIMEOUT(WorldpaySale::liveCount(), 0, kWaitMs);
        // Renewals that were still closing.
        for (int c = 1; c <= m_gateway->connectionCount(); ++c)
            QTRY_VERIFY_WITH_TIMEOUT(!m_gateway->isOpen(c), kWaitMs);
        m_fx.cleanup();
        m_gateway.reset();
        WorldpayService::resetForTests();
        // Read after the teardown, so lines written while sales and connections were closing are
        // searched too.
        const QString leaked = LogCapture::lineContainingAny(m_secrets);
        QVERIFY2(leaked.isEmpty(), qPrintable(QStringLiteral("a secret in the log: ") + leaked));
    }

    // The terminal's texts choose the views; the capture reaches the cart with the customer's
    // receipt; the background renewal stores the new credential and reports it as the terminal id.
    void approvedSale()
    {
        const QString renewed = newKey(QStringLiteral("renewed"));
        m_gateway->setReplies(kRefreshDestination, {WpReply::message(wpJson({{"pointOfSaleLicenseKey", renewed}}))});
        // One sale request draws all six replies in order. The first text leads to the presenting
        // view, the second to the notification view, and the third stays there. The receipt
        // precedes the result because the capture has to carry it.
        m_gateway->setReplies(kSaleDestination,
                              {wpNotification(QStringLiteral("Insert, TAP or swipe card"), 20),
                               wpNotification(QStringLiteral("Enter PIN"), 60),
                               wpNotification(QStringLiteral("Please wait"), 60),
                               wpReceipt(QStringLiteral("customer"), QStringLiteral("CUSTOMER COPY"), 20),
                               wpResult(QStringLiteral("succeeded"), 20), wpComplete(200)});
        WorldpayPaymentDialogState *state = open();
        QTRY_COMPARE_WITH_TIMEOUT(state->viewKind(), QStringLiteral("success"), kWaitMs);
        // Three notifications give only two entries: "Please wait" changes the text but stays in
        // the notification view that "Enter PIN" opened.
        QCOMPARE(m_views, (QStringList{"connecting", "waiting", "presenting", "notification", "processing", "success"}));
        QCOMPARE(state->stepText(), QStringLiteral("Payment Approved!"));
        // The last notification stays readable after the view has moved on to success, and its
        // icon follows from the word "wait".
        QCOMPARE(state->notificationText(), QStringLiteral("Please wait"));
        QCOMPARE(state->notificationIcon(), QStringLiteral("card"));
        // Waited for separately, so the case does not depend on the capture being delivered before
        // the success view shows.
        QTRY_COMPARE_WITH_TIMEOUT(m_captures.size(), 1, kWaitMs);
        QCOMPARE(m_captures.first().provider, QStringLiteral("Worldpay"));
        QCOMPARE(m_captures.first().reference, QStringLiteral("GW-REF-1"));
        QCOMPARE(m_captures.first().amountMinor, qint64(1250));
        QCOMPARE(m_captures.first().customerReceipt, QStringLiteral("CUSTOMER COPY"));

        // The renewal runs in the background after the capture, so neither the success view nor
        // the capture means that the new key is already stored.
        QTRY_COMPARE_WITH_TIMEOUT(KioskStorage::loadWorldpayLicenseKey(), std::optional<QString>(renewed), kWaitMs);
        QVERIFY(m_fx.backend->waitForRequests("kiosk/update-payment-status", 1, kWaitMs));
        // Compares the whole object, so a missing field and an additional one both fail.
        QCOMPARE(QJsonDocument::fromJson(m_fx.backend->request("kiosk/update-payment-status").body).object(),
                 (QJsonObject{{"gateway", "worldpay"}, {"status", "connected"}, {"terminal_id", renewed}}));
        // Leaving after the capture aborts nothing.
        m_fx.nav->close(m_routeId);
        // The count of aborts below means something only once the sale is gone. Checked straight
        // after the close, an abort still on its way would be missed.
        QTRY_COMPARE_WITH_TIMEOUT(WorldpaySale::liveCount(), 0, kWaitMs);
        QCOMPARE(m_gateway->sendsTo(kAbortDestination).size(), 0);
    }

    // The words are matched inside the text and without regard to case: "enter your pin" gives pin
    // and "Please WAIT" gives card. A text with none of them falls back to payment.
    void notificationIcons_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("icon");
        QTest::newRow("PIN") << "Enter PIN" << "pin";
        QTest::newRow("pin lower") << "enter your pin" << "pin";
        QTest::newRow("chip") << "Chip card read" << "card";
        QTest::newRow("wait") << "Please WAIT" << "card";
        QTest::newRow("other") << "Authorising" << "payment";
    }

    void notificationIcons()
    {
        QFETCH(QString, text);
        QFETCH(QString, icon);
        // The sale gets a notification and no result, so the view holds still until the case
        // cancels. The abort answer then ends the sale, which cleanup() waits for.
        m_gateway->setReplies(kSaleDestination, {wpNotification(text, 10)});
        m_gateway->setReplies(kAbortDestination, {wpResult(QStringLiteral("cancelled"))});
        WorldpayPaymentDialogState *state = open();
        QTRY_COMPARE_WITH_TIMEOUT(state->viewKind(), QStringLiteral("notification"), kWaitMs);
        QCOMPARE(state->notificationIcon(), icon);
        state->cancelPayment();
        QTRY_COMPARE_WITH_TIMEOUT(m_results.size(), 1, kWaitMs);
    }

    // Outcomes by exact case; the cancelled ones close the dialog without a "Try Again".
    void outcomes_data()
    {
        QTest::addColumn<QString>("outcome");
        QTest::addColumn<QString>("message");
        QTest::addColumn<bool>("closes");
        QTest::newRow("declined") << "declined" << "Payment declined (outcome: declined).\nPlease try again or use a different card." << false;
        QTest::newRow("DECLINED") << "DECLINED" << "Payment declined (outcome: DECLINED).\nPlease try again or use a different card." << false;
        // Only the lower-case word closes the dialog. In capitals it reads as a decline, shows the
        // word as it came and leaves "Try Again" on offer.
        QTest::newRow("CANCELLED") << "CANCELLED" << "Payment declined (outcome: CANCELLED).\nPlease try again or use a different card." << false;
        QTest::newRow("cancelled") << "cancelled" << "Payment cancelled on terminal." << true;
        QTest::newRow("aborted") << "aborted" << "Payment cancelled on terminal." << true;
        QTest::newRow("user_cancelled") << "user_cancelled" << "Payment cancelled on terminal." << true;
    }

    // Runs both endings of a refused sale: a cancelled one closes by itself, a declined one waits
    // for the customer. In neither may a capture reach the cart.
    void outcomes()
    {
        QFETCH(QString, outcome);
        QFETCH(QString, message);
        QFETCH(bool, closes);
        m_gateway->setReplies(kSaleDestination, {wpResult(outcome, 10)});
        WorldpayPaymentDialogState *state = open();
        QTRY_COMPARE_WITH_TIMEOUT(state->viewKind(), QStringLiteral("failed"), kWaitMs);
        QCOMPARE(state->failedText(), message);
        QCOMPARE(state->canTryAgain(), !closes);
        QVERIFY(!state->settingsMode());
        if (closes) {
            state->tryAgain(); // ignored: the dialog is about to close
            QTRY_COMPARE_WITH_TIMEOUT(m_results.size(), 1, kWaitMs);
            // The receipt key is present with a null value, not left out, so the cart finds the
            // same keys whatever the ending.
            QCOMPARE(m_results.first(), (QVariantMap{{"success", false},
                                                     {"error", "Payment cancelled on terminal."},
                                                     {"worldpayCustomerReceipt", QVariant::fromValue(nullptr)}}));
            // The dialog has closed by now, so a single sale request shows that the tryAgain()
            // above started nothing.
            QCOMPARE(m_gateway->sendsTo(kSaleDestination).size(), 1);
        } else {
            // The result is read on the next line without a wait: cancelFailed() has to close the
            // dialog and deliver it within the call.
            state->cancelFailed();
            QCOMPARE(m_results.first().value("error").toString(), message);
            // Asks for the key itself, because value() on a map gives an invalid QVariant for a
            // missing key and so could not tell missing from empty.
            QVERIFY(m_results.first().contains("worldpayCustomerReceipt"));
        }
        QVERIFY(m_captures.isEmpty());
    }

    // An outcome word the kiosk does not know, or none, is no decline: "Try Again" would start a
    // new sale while the first may have taken the money. Staff are told instead.
    void outcomeWordNotKnown_data()
    {
        QTest::addColumn<QString>("outcome");
        QTest::newRow("empty") << "";
        QTest::newRow("unknown word") << "pending_settlement";
        // Unlike "DECLINED", which still counts as a decline, "SUCCEEDED" in capitals is neither
        // success nor decline. Taking it for a decline would offer a second payment.
        QTest::newRow("SUCCEEDED") << "SUCCEEDED";
        // The name of one of the dialog's views, but not an outcome word it knows, so it is
        // treated like any other unknown word.
        QTest::newRow("failed") << "failed";
    }

    void outcomeWordNotKnown()
    {
        QFETCH(QString, outcome);
        m_gateway->setReplies(kSaleDestination, {wpResult(outcome, 10)});
        WorldpayPaymentDialogState *state = open();
        QTRY_COMPARE_WITH_TIMEOUT(state->viewKind(), QStringLiteral("failed"), kWaitMs);
        QCOMPARE(state->failedText(), WorldpayPaymentDialogState::kOutcomeUnknownText);
        QVERIFY(state->outcomeUnknown());
        QVERIFY(!state->canTryAgain());
        state->tryAgain(); // not offered: no second sale
        QCOMPARE(m_gateway->sendsTo(kSaleDestination).size(), 1);
        // The attempt is reported exactly once, already when the failure shows, not only when the
        // customer leaves it.
        QCOMPARE(m_unknown.size(), 1);
        QVERIFY(m_captures.isEmpty());
        state->cancelFailed();
        QTRY_COMPARE_WITH_TIMEOUT(m_results.size(), 1, kWaitMs);
        // The flag lets the cart tell this ending from a plain failure, where the order could
        // simply be paid again.
        QCOMPARE(m_results.first().value("outcomeUnknown").toBool(), true);
    }

    // A denial answered by the gateway in STOMP: renewed once with a valid credential, then the
    // Access Denied failure; an expired credential clears the registration.
    void accessDenied_data()
    {
        QTest::addColumn<QString>("scenario");
        QTest::newRow("renewed and retried") << "renewed";
        QTest::newRow("denied again after renewal") << "deniedAgain";
        QTest::newRow("renewal refused") << "renewalFails";
        QTest::newRow("expired credential") << "expired";
        QTest::newRow("unreadable credential") << "unreadable";
        QTest::newRow("upgrade refused with 403") << "upgrade403";
        QTest::newRow("upgrade refused with 401") << "upgrade401";
    }

    // Without a scenario's changes, the renewal would return a new key and the sale would succeed.
    // Each scenario then breaks one step: the answer to CONNECT, the stored credential or the
    // WebSocket upgrade.
    void accessDenied()
    {
        QFETCH(QString, scenario);
        const QString renewed = newKey(QStringLiteral("renewed"));
        m_gateway->setReplies(kRefreshDestination, {WpReply::message(wpJson({{"pointOfSaleLicenseKey", renewed}}))});
        m_gateway->setReplies(kSaleDestination, {wpResult(QStringLiteral("succeeded"), 10), wpComplete(50)});
        // The answers are used one per connection, an empty string accepting it. Here connection 1
        // is the denied sale, 2 the renewal and 3 the retried sale. "deniedAgain" refuses the
        // third, in another wording, and "renewalFails" refuses the second.
        if (scenario == QLatin1String("renewed"))
            m_gateway->setConnectAnswers({QStringLiteral("Access Denied"), QString(), QString()});
        else if (scenario == QLatin1String("deniedAgain"))
            m_gateway->setConnectAnswers({QStringLiteral("Access Denied"), QString(), QStringLiteral("Unauthorized")});
        else if (scenario == QLatin1String("renewalFails"))
            m_gateway->setConnectAnswers({QStringLiteral("Access Denied"), QStringLiteral("Access Denied")});
        else if (scenario == QLatin1String("expired")) {
            m_gateway->setConnectAnswers({QStringLiteral("Access Denied")});
            // Replaced before open(), which copies m_credential into the dialog's inputs. Storage
            // gets the same one, so that its removal can be checked afterwards.
            m_credential = wpCredential(-60, QStringLiteral("expired"));
            m_secrets << m_credential << m_credential.section(QLatin1Char('.'), 1, 1);
            storeCredential(m_credential);
        } else if (scenario == QLatin1String("unreadable")) {
            m_gateway->setConnectAnswers({QStringLiteral("Access Denied")});
            // Has no dots and so no payload to read an expiry from. The dialog is expected to
            // treat it like an expired credential and not try a renewal.
            m_credential = QStringLiteral("unreadable-stored-credential");
            m_secrets << m_credential;
            storeCredential(m_credential);
        } else if (scenario == QLatin1String("upgrade403")) {
            // Refused while the WebSocket is still being set up, before any STOMP frame. The
            // dialog has to recognise this as a denial just like the ERROR answer to CONNECT.
            m_gateway->setRejectUpgrade(true);
        } else if (scenario == QLatin1String("upgrade401")) {
            m_gateway->setUpgradeStatus(401);
        }

        WorldpayPaymentDialogState *state = open();
        if (scenario == QLatin1String("renewed")) {
            QTRY_COMPARE_WITH_TIMEOUT(m_captures.size(), 1, kWaitMs);
            QVERIFY(m_views.contains(QStringLiteral("refreshing")));
            QCOMPARE(state->refreshedKey(), std::optional<QString>(renewed));
            // Stored at once (the background renewal after the capture gets the same key here).
            QCOMPARE(KioskStorage::loadWorldpayLicenseKey(), std::optional<QString>(renewed));
            // The retried sale presents the renewed credential.
            QTRY_VERIFY_WITH_TIMEOUT(m_gateway->connectionCount() >= 3, kWaitMs);
            QCOMPARE(m_gateway->upgradeHeaders(3).value("authorization"), ("Bearer " + renewed).toUtf8());
            // The denied first attempt never got past CONNECT, so only the retry sent a sale
            // request: the renewal cannot charge the customer twice.
            QCOMPARE(m_gateway->sendsTo(kSaleDestination).size(), 1);
            return;
        }
        QTRY_COMPARE_WITH_TIMEOUT(state->viewKind(), QStringLiteral("failed"), kWaitMs);
        // A new attempt would meet the same denial, so the failure leads to the settings in place
        // of "Try Again".
        QVERIFY(state->settingsMode());
        QVERIFY(!state->canTryAgain());
        if (scenario == QLatin1String("expired") || scenario == QLatin1String("unreadable")) {
            QCOMPARE(state->failedText(), WorldpayPaymentDialogState::kExpiredText);
            // The registration goes only when the credential can no longer be used. In the other
            // scenarios it stays, so a refusal by the gateway does not force staff to register
            // again.
            QVERIFY(!KioskStorage::loadWorldpayActive());
            QCOMPARE(KioskStorage::loadWorldpayLicenseKey(), std::nullopt);
            QCOMPARE(m_gateway->sendsTo(kRefreshDestination).size(), 0);
        } else {
            QCOMPARE(state->failedText(), WorldpayPaymentDialogState::accessDeniedText(kPaypoint));
            QVERIFY(KioskStorage::loadWorldpayActive());
        }
        QCOMPARE(m_gateway->sendsTo(kSaleDestination).size(), 0);
        state->goToSettings();
        // Checked without a wait, as goToSettings() has to close the dialog within the call.
        QCOMPARE(m_results.size(), 1);
        QCOMPARE(m_results.first().value("openControlPanel").toBool(), true);
        QVERIFY(m_results.first().contains("worldpayCustomerReceipt"));
        QVERIFY(m_captures.isEmpty());
    }

    // Failures before the sale request, decided by their kind: the connection's own (a dropped
    // socket, a refused upgrade that is no denial) reads as not reached, the gateway's own message
    // is shown as it came, even in words that sound like the network's.
    void failuresBeforeTheSale_data()
    {
        QTest::addColumn<QString>("failure");
        QTest::addColumn<QString>("shown");
        QTest::newRow("dropped socket") << "drop" << WorldpayPaymentDialogState::kNotReachedText;
        QTest::newRow("upgrade refused with 500") << "upgrade500" << WorldpayPaymentDialogState::kNotReachedText;
        QTest::newRow("gateway error") << "Terminal busy with another sale" << "Terminal busy with another sale";
        QTest::newRow("gateway error in a network's words")
            << "Terminal connection closed, timed out" << "Terminal connection closed, timed out";
    }

    void failuresBeforeTheSale()
    {
        QFETCH(QString, failure);
        QFETCH(QString, shown);
        // SUBSCRIBE comes after an accepted CONNECT and before the sale request, so the drop hits
        // a working connection with no money at stake. In the last branch the row's own text
        // becomes the gateway's answer to CONNECT.
        if (failure == QLatin1String("drop"))
            m_gateway->dropOnNext(QStringLiteral("SUBSCRIBE"));
        else if (failure == QLatin1String("upgrade500"))
            m_gateway->setUpgradeStatus(500);
        else
            m_gateway->setConnectAnswers({failure});
        WorldpayPaymentDialogState *state = open();
        QTRY_COMPARE_WITH_TIMEOUT(state->viewKind(), QStringLiteral("failed"), kWaitMs);
        QCOMPARE(state->failedText(), shown);
        QVERIFY(!state->settingsMode());
        // No sale request has left the kiosk, so a new attempt cannot charge twice. That makes
        // "Try Again" right here and wrong after an unknown outcome.
        QVERIFY(state->canTryAgain());
        QCOMPARE(m_gateway->sendsTo(kSaleDestination).size(), 0);
        QCOMPARE(m_gateway->sendsTo(kRefreshDestination).size(), 0); // no renewal: not a denial
    }

    // Lost connections: before the sale request the customer may try again; after it the sale is
    // aborted by its reference and the gateway's answer decides, no answer being an unknown outcome.
    void network_data()
    {
        QTest::addColumn<QString>("abortAnswer"); // "" before the sale request; "-" no answer
        QTest::newRow("drop before the sale request") << "";
        QTest::newRow("drop after it, succeeded") << "succeeded";
        QTest::newRow("drop after it, cancelled") << "cancelled";
        QTest::newRow("drop after it, declined") << "declined";
        QTest::newRow("drop after it, no answer") << "-";
    }

    void network()
    {
        QFETCH(QString, abortAnswer);
        if (abortAnswer.isEmpty()) {
            // Only the next SUBSCRIBE is dropped. The succeeded reply set below therefore waits
            // for the second attempt, the one tryAgain() starts.
            m_gateway->dropOnNext(QStringLiteral("SUBSCRIBE"));
            m_gateway->setReplies(kSaleDestination, {wpResult(QStringLiteral("succeeded"), 10)});
        } else {
            // The notification shows that the gateway took the sale request before the connection
            // went. From then on the kiosk cannot know by itself whether the card was charged.
            m_gateway->setReplies(kSaleDestination, {wpNotification(QStringLiteral("Present card")), WpReply::drop().after(30)});
            // For "-" no reply is set, so the abort stays unanswered and the dialog has to reach
            // its verdict on its own.
            if (abortAnswer != QLatin1String("-"))
                m_gateway->setReplies(kAbortDestination, {wpResult(abortAnswer)});
        }
        WorldpayPaymentDialogState *state = open();
        if (abortAnswer.isEmpty()) {
            QTRY_COMPARE_WITH_TIMEOUT(state->viewKind(), QStringLiteral("failed"), kWaitMs);
            QCOMPARE(state->failedText(), WorldpayPaymentDialogState::kNotReachedText);
            QVERIFY(state->canTryAgain());
            QCOMPARE(m_gateway->sendsTo(kSaleDestination).size(), 0);
            state->tryAgain();
            QTRY_COMPARE_WITH_TIMEOUT(m_captures.size(), 1, kWaitMs);
            // The lost attempt had sent no sale request, so there was nothing to abort by
            // reference.
            QCOMPARE(m_gateway->sendsTo(kAbortDestination).size(), 0);
            return;
        }
        if (abortAnswer == QLatin1String("succeeded")) {
            QTRY_COMPARE_WITH_TIMEOUT(state->viewKind(), QStringLiteral("success"), kWaitMs);
            // An abort answered with "succeeded" came too late: the money was taken, so it has to
            // be booked as a capture.
            QTRY_COMPARE_WITH_TIMEOUT(m_captures.size(), 1, kWaitMs);
        } else if (abortAnswer == QLatin1String("cancelled")) {
            QTRY_COMPARE_WITH_TIMEOUT(m_results.size(), 1, kWaitMs);
            QCOMPARE(m_results.first().value("error").toString(), WorldpayPaymentDialogState::kCancelledText);
        } else if (abortAnswer == QLatin1String("declined")) {
            QTRY_COMPARE_WITH_TIMEOUT(state->viewKind(), QStringLiteral("failed"), kWaitMs);
            // Here the gateway itself says that no money was taken, so another attempt may be
            // offered even though the connection was lost in the middle of a sale.
            QVERIFY(state->canTryAgain());
        } else {
            QTRY_COMPARE_WITH_TIMEOUT(state->viewKind(), QStringLiteral("failed"), kWaitMs);
            QCOMPARE(state->failedText(), WorldpayPaymentDialogState::kOutcomeUnknownText);
            QVERIFY(!state->canTryAgain()); // never "Try Again" when money may have been taken
            QCOMPARE(m_unknown.size(), 1);
            // The report carries the amount, 12.5 pounds as 1250, so staff know which payment to
            // look for.
            QCOMPARE(m_unknown.first().amountMinor, qint64(1250));
            state->cancelFailed();
            QCOMPARE(m_results.first().value("outcomeUnknown").toBool(), true);
        }
        const auto aborts = m_gateway->sendsTo(kAbortDestination);
        QCOMPARE(aborts.size(), 1);
        QCOMPARE(aborts.first().connection, 2); // on a connection of its own, the first being gone
        QCOMPARE(m_gateway->sendsTo(kSaleDestination).size(), 1);
        if (abortAnswer != QLatin1String("succeeded"))
            QVERIFY(m_captures.isEmpty());
    }

    // The customer's cancel aborts the running sale; the gateway's answer closes the dialog. A
    // card that was quicker is still a capture.
    void customerCancel_data()
    {
        QTest::addColumn<QString>("answer");
        QTest::newRow("cancelled") << "cancelled";
        QTest::newRow("succeeded") << "succeeded";
    }

    void customerCancel()
    {
        QFETCH(QString, answer);
        // Leaves the sale unfinished in the presenting view, so the abort answer is what decides
        // the ending.
        m_gateway->setReplies(kSaleDestination, {wpNotification(QStringLiteral("Present card"), 10)});
        m_gateway->setReplies(kAbortDestination, {wpResult(answer, 20)});
        WorldpayPaymentDialogState *state = open();
        QTRY_COMPARE_WITH_TIMEOUT(state->viewKind(), QStringLiteral("presenting"), kWaitMs);
        state->cancelPayment();
        // The view and the flag change within the cancel call, before the gateway has answered.
        // The customer sees a reaction while the outcome is still open.
        QCOMPARE(state->viewKind(), QStringLiteral("processing"));
        QVERIFY(state->isCancelling());
        if (answer == QLatin1String("cancelled")) {
            QTRY_COMPARE_WITH_TIMEOUT(m_results.size(), 1, kWaitMs);
            QCOMPARE(m_results.first().value("error").toString(), WorldpayPaymentDialogState::kCancelledText);
        } else {
            QTRY_COMPARE_WITH_TIMEOUT(m_captures.size(), 1, kWaitMs);
        }
        QCOMPARE(m_gateway->sendsTo(kAbortDestination).size(), 1);
        // The abort goes out on the sale's own connection, which is still open. Only a lost
        // connection, as in network(), makes it use a second one.
        QCOMPARE(m_gateway->sendsTo(kAbortDestination).first().connection, 1);
    }

    // A cancel that lands once the sale's result is in (the short processing view before the
    // outcome shows) changes nothing: the approved sale is not reported to the cart as cancelled.
    void cancelAfterTheResultIsIn()
    {
        m_gateway->setReplies(kSaleDestination,
                              {wpNotification(QStringLiteral("Present card"), 10),
                               wpReceipt(QStringLiteral("customer"), QStringLiteral("CUSTOMER COPY"), 10),
                               wpResult(QStringLiteral("succeeded"), 20)});
        WorldpayPaymentDialogState *state = open();
        bool pressed = false;
        connect(state, &PaymentDialogState::changed, this, [state, &pressed] {
            // The processing view with no running sale marks the short gap in which the result is
            // in but not yet shown. The flag limits the case to one tap, since changed() can fire
            // again in that view.
            if (!pressed && state->viewKind() == QLatin1String("processing") && !state->sale()) {
                pressed = true;
                // Posted through the event loop so that the tap arrives after the handlers of
                // changed() have returned, as a real one would, and not in the middle of the
                // state's own update.
                QTimer::singleShot(0, state, [state] { state->cancelPayment(); }); // the customer's tap
            }
        });
        QTRY_VERIFY_WITH_TIMEOUT(pressed, kWaitMs);
        QTRY_COMPARE_WITH_TIMEOUT(m_captures.size(), 1, kWaitMs);
        QTRY_COMPARE_WITH_TIMEOUT(state->viewKind(), QStringLiteral("success"), kWaitMs);
        QVERIFY2(m_results.isEmpty(), qPrintable(m_results.value(0).value("error").toString()));
        QCOMPARE(m_gateway->sendsTo(kAbortDestination).size(), 0);
    }

    // A cancel while the credential is being renewed: no sale follows, the dialog closes cancelled.
    void cancelWhileRenewing()
    {
        const QString renewed = newKey(QStringLiteral("renewed"));
        m_gateway->setConnectAnswers({QStringLiteral("Access Denied")});
        // The delayed answer keeps the refreshing view up long enough for the cancel to land while
        // the renewal is still under way.
        m_gateway->setReplies(kRefreshDestination,
                              {WpReply::message(wpJson({{"pointOfSaleLicenseKey", renewed}})).after(300)});
        WorldpayPaymentDialogState *state = open();
        QTRY_COMPARE_WITH_TIMEOUT(state->viewKind(), QStringLiteral("refreshing"), kWaitMs);
        state->cancelPayment();
        QTRY_COMPARE_WITH_TIMEOUT(m_results.size(), 1, kWaitMs);
        QCOMPARE(m_results.first().value("error").toString(), WorldpayPaymentDialogState::kCancelledText);
        // The renewal has run to its end and closed its connection: nothing came after it.
        QTRY_COMPARE_WITH_TIMEOUT(m_gateway->connectionCount(), 2, kWaitMs);
        // Waits for the renewal to end before counting. A sale wrongly started with the new key
        // would follow the renewal, so an earlier count could miss it.
        QTRY_VERIFY_WITH_TIMEOUT(!m_gateway->isOpen(2), kWaitMs);
        QCOMPARE(m_gateway->sendsTo(kSaleDestination).size(), 0);
        QCOMPARE(m_gateway->connectionCount(), 2); // the sale that was denied, and the renewal
    }

    // Removing the dialog while the customer is at the terminal aborts the sale; its capture still
    // reaches the cart.
    void removalAbortsTheSale()
    {
        m_gateway->setReplies(kSaleDestination, {wpNotification(QStringLiteral("Present card"), 10)});
        m_gateway->setReplies(kAbortDestination, {wpResult(QStringLiteral("succeeded"), 20)});
        WorldpayPaymentDialogState *state = open();
        QTRY_COMPARE_WITH_TIMEOUT(state->viewKind(), QStringLiteral("presenting"), kWaitMs);
        // Closes the route from outside, as when the screen is taken away, without
        // cancelPayment(). The capture callback has to work after that, because the abort is
        // answered with "succeeded".
        m_fx.nav->close(m_routeId);
        QTRY_COMPARE_WITH_TIMEOUT(m_captures.size(), 1, kWaitMs);
        QCOMPARE(m_gateway->sendsTo(kAbortDestination).size(), 1);
    }

    void layoutFollowsWidth_data()
    {
        QTest::addColumn<qreal>("width");
        QTest::addColumn<qreal>("circle");
        QTest::addColumn<qreal>("pinDot");
        // The values need their decimal point: QtTest checks each one's type against its column,
        // and a plain 300 would be an int where a qreal is declared.
        QTest::newRow("300") << 300.0 << 80.0 << 14.0;
        QTest::newRow("400") << 400.0 << 88.0 << 16.0;
        QTest::newRow("1080") << 1080.0 << 130.0 << 22.0;
    }

    // Tests the layout calculation alone, with no dialog opened. QCOMPARE compares floating-point
    // values with a small tolerance, so rounding in the calculation does not fail a row.
    void layoutFollowsWidth()
    {
        QFETCH(qreal, width);
        QFETCH(qreal, circle);
        QFETCH(qreal, pinDot);
        const WorldpayDialogLayout l = WorldpayDialogLayout::forWidth(width);
        QCOMPARE(l.circle, circle);
        QCOMPARE(l.pinDot, pinDot);
    }
};

// Starts a full application object, which the screen fixture's user interface needs. The moc file
// is included below because the Q_OBJECT class is declared in this source file and not in a
// header.
QTEST_MAIN(TestWorldpayPaymentDialog)
#include "tst_worldpay_payment_dialog.moc"
