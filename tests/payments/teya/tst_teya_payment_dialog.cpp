// The Teya payment dialog under the real app shell, against the fake Teya on loopback, with time
// scaled down 100 times: the steps and texts, the capture hand-off, the first answer's status,
// event texts against main statuses, the top "Cancel" before and after the request exists, every
// way of giving up (each cancels at Teya and confirms the final status), a start that never
// reached Teya, a create whose answer was lost, and the failed view's buttons.

#include "core/kiosk_config.h"
#include "fakes/fake_teya_server.h"
#include "payments/teya/teya_payment.h"
#include "payments/teya/teya_payment_dialog_state.h"
#include "support/log_capture.h"
#include "support/screen_fixture.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>

#include <memory>

using namespace kelvo;
using Phase = FakeTeyaServer::Phase;
using Step = PaymentDialogState::Step;

namespace {

// Builds the body of one status poll: the main status beside the list of terminal events so far,
// each wrapped in an object of its own. No events give an empty list, not an absent one.
FakeAnswer statusAnswer(const QString &status, const QStringList &events)
{
    QJsonArray list;
    for (const QString &e : events)
        list.append(QJsonObject{{QStringLiteral("status"), e}});
    return FakeAnswer::json(QJsonObject{{QStringLiteral("status"), status}, {QStringLiteral("statusEvents"), list}});
}

} // namespace

// Drives the dialog state directly, as its buttons would, and judges it from both ends: what the
// dialog shows and hands to the cart, and what the fake Teya received. A test scripts the fake
// first, then calls open(), which starts the payment and records steps, captures and results. A
// payment can outlive its dialog, so tests wait for TeyaPayment::liveCount() to reach zero before
// they read final request counts.
class TestTeyaPaymentDialog : public QObject
{
    Q_OBJECT

private slots:
    // The log capture is installed once and emptied before each test, since both the tests and
    // cleanup() search it.
    void initTestCase()
    {
        test::ScreenFixture::initTestCase();
        test::LogCapture::install();
    }

    void init()
    {
        // The fake must be listening before its address is read, and the address must be set
        // before open() sends the create.
        m_fx.init();
        m_teya = std::make_unique<FakeTeyaServer>();
        QVERIFY(m_teya->start());
        TeyaService::setBaseUrls(m_teya->baseUrl(), m_teya->baseUrl());
        // open() gives this token to the dialog, and cleanup() searches the log for it.
        m_token = m_teya->issueAccessToken(QStringLiteral("device"));
        // Qt Test runs all methods on one object, so whatever the last test recorded would still
        // be here.
        m_captures.clear();
        m_results.clear();
        m_steps.clear();
        test::LogCapture::clear();
    }

    void cleanup()
    {
        // A payment that is still cancelling or confirming goes on calling the fake. Waiting for
        // zero keeps those calls out of the next test and lets the server be destroyed after the
        // last one. It also means that a test which leaves a payment open must end it, which is
        // why several finish with cancelFromTop().
        QTRY_COMPARE_WITH_TIMEOUT(TeyaPayment::liveCount(), 0, 10000);
        QVERIFY(test::LogCapture::lineContainingAny({m_token}).isEmpty());
        m_fx.cleanup();
        m_teya.reset();
        TeyaService::resetForTests();
    }

    void capturedPaymentHandsOverTheRequest()
    {
        // Each pair is a main status and the event reported with it. The main statuses move the
        // dialog on in turn: Waiting, Presenting, Processing, Success. The events only supply
        // texts.
        m_teya->setLifecycle({{QStringLiteral("INITIATE_REQUESTED"), QStringLiteral("InitiateRequested")},
                              {QStringLiteral("PENDING_CARD_PRESENTATION"), QStringLiteral("WaitingForCard")},
                              {QStringLiteral("PROCESSING"), QStringLiteral("PinEntry")},
                              {QStringLiteral("SUCCESSFUL"), QStringLiteral("Successful")}});
        TeyaPaymentDialogState *state = open(12.5);
        QTRY_COMPARE(state->step(), Step::Success);
        // open() seeds the list with Connecting and adds a step only when it differs from the
        // last, so repeated polls of one status do not show up here.
        QCOMPARE(m_steps, (QList<Step>{Step::Connecting, Step::Waiting, Step::Presenting, Step::Processing, Step::Success}));
        QCOMPARE(state->title(), QStringLiteral("Payment Successful!")); // not the terminal's text
        // The hand-off is waited for apart from the step, so the test does not depend on which of
        // the two comes first.
        QTRY_COMPARE(m_captures.size(), 1);
        QCOMPARE(m_captures.first().provider, QStringLiteral("Teya"));
        QCOMPARE(m_captures.first().reference, m_teya->lastPaymentRequestId());
        // 12.5 pounds times 100 is 1250 pence. A capture carries the amount in minor units, as the
        // create request does.
        QCOMPARE(m_captures.first().amountMinor, qint64(1250));
        QCOMPARE(m_captures.first().currencyCode, QStringLiteral("GBP"));
        // The ids given to open() must arrive unchanged, or the payment would start on another
        // terminal.
        const QJsonObject body = m_teya->requests(QStringLiteral("poslink/v1/payment-requests"), "POST").first().jsonObject();
        QCOMPARE(body.value(QLatin1String("store_id")).toString(), QStringLiteral("st_1"));
        QCOMPARE(body.value(QLatin1String("terminal_id")).toString(), QStringLiteral("tt_1"));
        QVERIFY(!test::LogCapture::lineContainingAny({QStringLiteral("[Teya][poll] Starting polling for pr_")}).isEmpty());

        // Leaving after the capture cancels nothing.
        m_fx.nav->close(m_routeId);
        // The payment has run to its end: any cancel it sent has been answered by now.
        QTRY_COMPARE(TeyaPayment::liveCount(), 0);
        QCOMPARE(m_teya->count(QStringLiteral("poslink/v2/*"), "PATCH"), 0);
    }

    void firstAnswerStatus()
    {
        // The create's own answer already carries a status, and the lifecycle then repeats it
        // without events. The dialog must reach Waiting and keep its text without help from a
        // terminal event.
        m_teya->setCreateStatus(QStringLiteral("INITIATE_REQUESTED"));
        m_teya->setLifecycle({{QStringLiteral("INITIATE_REQUESTED"), {}}});
        TeyaPaymentDialogState *state = open();
        QTRY_COMPARE(state->step(), Step::Waiting);
        QCOMPARE(state->title(), QStringLiteral("Sending to terminal..."));
        // Seeing one GET proves that polling has begun. The buttons are checked after that, when
        // the request certainly exists at Teya.
        QVERIFY(m_teya->waitForRequests(QStringLiteral("poslink/v1/payment-requests/*"), 1, 5000, "GET"));
        QVERIFY(state->showTopCancel());
        QVERIFY(!state->showCancelButton()); // "Cancel Payment" is for the presenting view only
        // This lifecycle has no end, so the payment is cancelled here to let cleanup() see it
        // finish.
        state->cancelFromTop();
    }

    void firstAnswerDeclinedEndsWithoutPolling()
    {
        // A final status in the create's answer ends the payment on the spot: there is nothing to
        // poll for and nothing left to cancel.
        m_teya->setCreateStatus(QStringLiteral("declined")); // the upper-case form counts
        TeyaPaymentDialogState *state = open();
        QTRY_COMPARE(state->step(), Step::Failed);
        QCOMPARE(state->errorMessage(), QStringLiteral("Payment declined by the card issuer."));
        QCOMPARE(state->title(), QStringLiteral("Payment Failed"));
        // A decline is the issuer's decision, so it must not appear under the cancelled title.
        QVERIFY(!state->failedAsCancelled());
        QVERIFY(!state->showTopCancel());
        QTRY_COMPARE(TeyaPayment::liveCount(), 0); // ended: it polls no more
        QCOMPARE(m_teya->count(QStringLiteral("poslink/v1/payment-requests/*"), "GET"), 0);
        QCOMPARE(m_teya->count(QStringLiteral("poslink/v2/*"), "PATCH"), 0);
    }

    void mainStatusReplacesAnEventTextInTheSamePoll()
    {
        // After the queue: a status the table leaves alone, without events.
        m_teya->setLifecycle({{QStringLiteral("STILL_GOING"), {}}});
        // Queued answers are served before the lifecycle. The event list grows 1, 1, 2, 3 over the
        // four polls, and an event text is taken only when the list has become longer. Poll one
        // shows the PIN text, poll two changes nothing, poll three shows the card read and then
        // the processing text, and poll four shows the unknown event.
        m_teya->queue("GET", QStringLiteral("poslink/v1/payment-requests/*"),
                      {statusAnswer(QStringLiteral("SOMETHING_NEW"), {"PinEntry"}),
                       statusAnswer(QStringLiteral("SOMETHING_NEW"), {"PinEntry"}), // not longer: nothing
                       statusAnswer(QStringLiteral("processing"), {"PinEntry", "CardRead"}),
                       statusAnswer(QStringLiteral("STILL_GOING"), {"PinEntry", "CardRead", "cardInserted"})});
        TeyaPaymentDialogState *state = open();
        // Seeded with the current title, so that last() in the recorder has something to compare
        // with.
        QStringList titles{state->title()};
        // The recorder writes to a local list through a reference, while the dialog state can live
        // on after this method. The guard is the connection's context and is declared after the
        // list, so it is destroyed first and the connection goes with it.
        QObject guard; // the recording ends with this test
        connect(state, &PaymentDialogState::changed, &guard, [&titles, state] {
            if (titles.last() != state->title())
                titles << state->title();
        });
        QTRY_COMPARE(state->title(), QStringLiteral("card Inserted"));
        // The event "CardRead" came first in its poll; the main status's text replaced it at once.
        // An event in lower case matches no row and is shown as it is, spaced at its capitals.
        QCOMPARE(titles, (QStringList{"Connecting...", "Sending Payment...", "Enter your PIN on the terminal",
                                      "Reading card...", "Processing payment...", "card Inserted"}));
        // STILL_GOING matches no known status, so it must not move the step back or forward; only
        // the event's text changed.
        QCOMPARE(state->step(), Step::Processing);
        state->cancelFromTop();
    }

    // The rows mix the capitalised event names with the upper-case underscore forms, since both
    // can arrive as an event. The last two rows match no known event and are split at their
    // capitals: no blank goes before the first letter, so "ABC" becomes "A B C".
    void friendlyEventTexts_data()
    {
        QTest::addColumn<QString>("status");
        QTest::addColumn<QString>("text");
        QTest::newRow("InitiateRequested") << "InitiateRequested" << "Connecting to terminal...";
        QTest::newRow("Initiated") << "Initiated" << "Terminal connected";
        QTest::newRow("WAITING_FOR_CARD") << "WAITING_FOR_CARD" << "Please present your card";
        QTest::newRow("CardPresented") << "CardPresented" << "Card detected...";
        QTest::newRow("Authorizing") << "Authorizing" << "Authorizing...";
        QTest::newRow("SUCCESSFUL") << "SUCCESSFUL" << "Payment approved!";
        QTest::newRow("Declined") << "Declined" << "Payment declined by card issuer";
        QTest::newRow("Canceled") << "Canceled" << "Payment was cancelled";
        QTest::newRow("NEW") << "NEW" << "Sending to terminal...";
        QTest::newRow("other") << "CardInserted" << "Card Inserted";
        QTest::newRow("capitals") << "ABC" << "A B C";
    }

    // The mapping is static and needs no dialog, so this test runs without opening a payment.
    void friendlyEventTexts()
    {
        QFETCH(QString, status);
        QFETCH(QString, text);
        QCOMPARE(TeyaPayment::friendlyEventStatus(status), text);
    }

    void topCancelBeforeTheRequestExists()
    {
        // The create is on its way when the customer leaves: the request it makes is cancelled
        // at Teya as soon as its id is known, and the dialog stays, cancelling, until its final
        // status is confirmed. Well within the create's time limit (15 s, scaled to 150 ms).
        m_teya->setAnswerDelay("POST", QStringLiteral("poslink/v1/payment-requests"), 60);
        TeyaPaymentDialogState *state = open();
        // Once the fake has seen the POST, the request is under way but its id is not yet known to
        // the kiosk. Cancelling before this point would test a different case.
        QVERIFY(m_teya->waitForRequests(QStringLiteral("poslink/v1/payment-requests"), 1, 5000, "POST"));
        QCOMPARE(state->step(), Step::Connecting);
        // Holds the number of cancels at the moment the route closes; -1 means it has not closed
        // yet. The value is shared because the callback may run after the locals are gone.
        const auto cancelsAtClose = std::make_shared<int>(-1);
        m_fx.nav->whenClosed(m_routeId, [teya = m_teya.get(), cancelsAtClose](const QVariant &) {
            *cancelsAtClose = teya->count(QStringLiteral("poslink/v2/payment-requests/*"), "PATCH");
        });
        // Leaving is only marked here. The route must still be present just after the call,
        // because closing now would tell the cart that the payment is over while Teya could still
        // take the card.
        state->cancelFromTop();
        QVERIFY(state->isClosing());
        QVERIFY(state->isCancelling());
        QVERIFY(m_fx.nav->contains(m_routeId));
        state->cancelFromTop(); // ignored while closing
        QTRY_VERIFY(*cancelsAtClose >= 0);
        // One cancel had reached Teya before the dialog closed, and the second press added none.
        QCOMPARE(*cancelsAtClose, 1);
        // Exactly one map reaches the cart. It has no outcomeUnknown entry because the cancelled
        // status was confirmed.
        QCOMPARE(m_results, (QList<QVariantMap>{{{QStringLiteral("success"), false}}}));
        QTRY_COMPARE(TeyaPayment::liveCount(), 0);
        QCOMPARE(m_teya->requestStatus(m_teya->lastPaymentRequestId()), QStringLiteral("CANCELLED"));
        QVERIFY(m_teya->count(QStringLiteral("poslink/v1/payment-requests/*"), "GET") >= 1); // confirmed
        QVERIFY(m_captures.isEmpty());
    }

    void topCancelWithNothingSentCancelsNothing()
    {
        // Offline: nothing reached Teya, so nothing is cancelled there.
        TeyaService::setBaseUrls(m_teya->baseUrl(), FakeHttpServer::refusedUrl().toString());
        TeyaPaymentDialogState *state = open();
        // The failed attempt must be over before the cancel, or the dialog could not know that
        // nothing was sent.
        QTRY_VERIFY(KioskConfig::internetOffline());
        state->cancelFromTop();
        // Checked without waiting: with no request at Teya there is nothing to confirm, so the
        // dialog closes within the call.
        QCOMPARE(m_results.size(), 1);
        QTRY_COMPARE(TeyaPayment::liveCount(), 0); // ended without a request to Teya
        QCOMPARE(m_teya->count(QStringLiteral("*")), 0);
    }

    // "how" names the way out, and "cancelOutcome" is the status the fake gives the request when
    // the cancel arrives. SUCCESSFUL plays a card that was taken just before, and an empty outcome
    // leaves the request open so that the confirmation runs out.
    void givingUpCancelsAtTeyaAndConfirms_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<QString>("cancelOutcome");
        QTest::addColumn<QString>("message"); // empty: captured
        QTest::newRow("top Cancel") << "top" << "CANCELLED" << "Payment was cancelled.";
        QTest::newRow("top Cancel racing a capture") << "top" << "SUCCESSFUL" << "";
        QTest::newRow("top Cancel, still open after the cancel") << "top" << ""
            << "We could not confirm whether this payment went through. Please ask a member of staff before paying again.";
        QTest::newRow("Cancel Payment") << "cancel" << "CANCELLED" << "Payment was cancelled.";
        QTest::newRow("90 polls") << "polls" << "CANCELLED" << "Payment timed out. Please check the terminal and try again.";
        QTest::newRow("cancel racing a capture") << "cancel" << "SUCCESSFUL" << "";
        QTest::newRow("still open after the cancel") << "cancel" << ""
            << "We could not confirm whether this payment went through. Please ask a member of staff before paying again.";
    }

    void givingUpCancelsAtTeyaAndConfirms()
    {
        QFETCH(QString, how);
        QFETCH(QString, cancelOutcome);
        QFETCH(QString, message);
        // The only status is a waiting card, so the payment cannot end by itself; only one of the
        // ways out can finish it.
        m_teya->setLifecycle({{QStringLiteral("PENDING_CARD_PRESENTATION"), QStringLiteral("WaitingForCard")}});
        m_teya->setCancelOutcome(cancelOutcome);
        TeyaPaymentDialogState *state = open();
        QTRY_COMPARE(state->step(), Step::Presenting);
        QVERIFY(state->showCancelButton());
        QCOMPARE(state->presentingHint(), QStringLiteral("Tap, insert or swipe your card on the terminal"));
        // The "polls" row presses nothing and lets the payment run into its own poll limit.
        if (how == QLatin1String("top"))
            state->cancelFromTop();
        else if (how == QLatin1String("cancel"))
            state->cancelPayment();
        // Whatever the way out, the payment is live until its final status is known or given up
        // on. The longer limit covers the row that first has to use up its polls.
        QTRY_COMPARE_WITH_TIMEOUT(TeyaPayment::liveCount(), 0, 15000);
        // One cancel in every row, including those where the card was charged or the request
        // stayed open.
        QCOMPARE(m_teya->count(QStringLiteral("poslink/v2/payment-requests/*"), "PATCH"), 1);
        if (how == QLatin1String("top") && !message.isEmpty()) {
            // The dialog closed once Teya had confirmed the end (or the bound ran out: the
            // outcome is unknown, and the map says so).
            const bool unknown = !message.contains(QLatin1String("cancel"));
            QVariantMap expected{{QStringLiteral("success"), false}};
            if (unknown)
                expected.insert(QStringLiteral("outcomeUnknown"), true);
            QCOMPARE(m_results, (QList<QVariantMap>{expected}));
            // Both sides must agree: a confirmed cancel is CANCELLED at the fake, and an unknown
            // outcome is any other status there.
            QCOMPARE(m_teya->requestStatus(m_teya->lastPaymentRequestId()) == QLatin1String("CANCELLED"), !unknown);
            QVERIFY(m_captures.isEmpty());
            return;
        }
        if (how == QLatin1String("top"))
            QVERIFY(m_results.isEmpty()); // paid before the cancel arrived: the success view stays
        if (how == QLatin1String("polls")) {
            QVERIFY(!test::LogCapture::lineContainingAny({QStringLiteral("[Teya][poll] Timeout after 90 polls")}).isEmpty());
            // Ninety polls use up the limit, and at least one more must follow the cancel to
            // confirm how the request ended.
            QVERIFY(m_teya->count(QStringLiteral("poslink/v1/payment-requests/*"), "GET") >= 91);
        }
        // An empty text marks the rows where the card won the race. The money is taken, so the
        // capture must be handed over although the customer had asked to cancel.
        if (message.isEmpty()) {
            QCOMPARE(m_captures.size(), 1);
            QCOMPARE(state->step(), Step::Success);
            return;
        }
        QVERIFY(m_captures.isEmpty());
        QCOMPARE(state->step(), Step::Failed);
        QCOMPARE(state->errorMessage(), message);
        // The timeout text does not contain "cancel", so that row expects the plain failed title
        // even though the request was cancelled at Teya.
        QCOMPARE(state->failedAsCancelled(), message.contains(QLatin1String("cancel")));
        QCOMPARE(state->title(), message.contains(QLatin1String("cancel")) ? QStringLiteral("Payment Cancelled")
                                                                           : QStringLiteral("Payment Failed"));
    }

    // A create that was never sent may be repeated without risk of a second charge, so the dialog
    // stays at Connecting and waits instead of failing.
    void startThatNeverReachedTeyaWaitsForTheNetwork()
    {
        m_teya->setLifecycle({{QStringLiteral("INITIATE_REQUESTED"), {}}});
        TeyaService::setBaseUrls(m_teya->baseUrl(), FakeHttpServer::refusedUrl().toString());
        TeyaPaymentDialogState *state = open();
        QTRY_VERIFY(KioskConfig::internetOffline());
        QVERIFY(state->offline());
        QCOMPARE(state->step(), Step::Connecting);
        QVERIFY(!state->isDone());
        QVERIFY(m_results.isEmpty()); // never "network_error"
        // The address must be right before the offline flag is cleared, because clearing it is
        // what lets the payment start again. In the other order the new attempt could meet the
        // refused port.
        TeyaService::setBaseUrls(m_teya->baseUrl(), m_teya->baseUrl());
        KioskConfig::setInternetOffline(false);
        QTRY_COMPARE(state->step(), Step::Waiting);
        // The retry created one request, so the earlier attempt left none behind.
        QCOMPARE(m_teya->paymentRequestsCreated(), 1);
        state->cancelFromTop();
    }

    void pollsGoOnThroughANetworkFailure()
    {
        m_teya->setLifecycle({{QStringLiteral("PENDING_CARD_PRESENTATION"), {}}, {QStringLiteral("SUCCESSFUL"), {}}});
        // Cuts the first poll's answer off in its body. The request already exists by then, so the
        // payment must keep it and poll again once the network is back. Index 0 is the same number
        // the log line below shows.
        m_teya->setPollFailure(0, FakeAnswer::truncated(FakeAnswer::jsonText(R"({"status":"PENDING"})")));
        TeyaPaymentDialogState *state = open();
        QTRY_VERIFY(KioskConfig::internetOffline());
        QVERIFY(state->offline());
        QVERIFY(!test::LogCapture::lineContainingAny({QStringLiteral("[Teya][poll] Error poll#0: ")}).isEmpty());
        KioskConfig::setInternetOffline(false);
        QTRY_COMPARE(state->step(), Step::Success);
        // The interrupted poll must not lead to a second hand-off of the same payment.
        QCOMPARE(m_captures.size(), 1);
    }

    // In each of these rows Teya may have created the request although the kiosk has no id for it.
    // That includes a 201 whose body lacks the id, since without it the kiosk can neither poll nor
    // cancel.
    void unclearCreateIsNotSentAgain_data()
    {
        QTest::addColumn<QString>("answer");
        QTest::newRow("lost") << "lost";
        QTest::newRow("504") << "504";
        QTest::newRow("503") << "503";
        QTest::newRow("429") << "429";
        QTest::newRow("408") << "408";
        QTest::newRow("201 without an id") << "201";
    }

    void unclearCreateIsNotSentAgain()
    {
        QFETCH(QString, answer);
        m_teya->setLifecycle({{QStringLiteral("PENDING"), {}}});
        // "lost" drops the answer on the way back. The other rows use their name as the HTTP
        // status, so "504" is answered with 504, and share a body without a payment request id.
        if (answer == QLatin1String("lost"))
            m_teya->loseAnswers("POST", QStringLiteral("poslink/v1/payment-requests"), 1);
        else
            m_teya->queue("POST", QStringLiteral("poslink/v1/payment-requests"),
                          {FakeAnswer::jsonText(R"({"title":"Gateway Timeout"})", answer.toInt())});
        TeyaPaymentDialogState *state = open();
        QTRY_COMPARE(state->step(), Step::Failed);
        QCOMPARE(state->errorMessage(), QString::fromLatin1(TeyaPayment::kOutcomeUnknownText));
        // A second attempt could charge the card twice, so the offer to pay again is withheld.
        QVERIFY(!state->canTryAgain());
        // The request may be on the terminal: neither sent again nor forgotten quietly.
        KioskConfig::setInternetOffline(true);
        // Coming back online restarts a payment that waits for the network. This one has failed
        // for good, so the change must not send a second create.
        KioskConfig::setInternetOffline(false);
        QTRY_COMPARE(TeyaPayment::liveCount(), 0); // no payment started again
        QCOMPARE(m_teya->count(QStringLiteral("poslink/v1/payment-requests"), "POST"), 1);
        // Nor by the customer's "Try Again": the first request may still take the card. The cart
        // learns that the outcome is unknown, for the staff notice.
        state->tryAgain();
        // An empty list shows that the call did nothing: the dialog did not close and told the
        // cart nothing.
        QVERIFY(m_results.isEmpty());
        state->closeDialog();
        QCOMPARE(m_results, (QList<QVariantMap>{{{QStringLiteral("success"), false},
                                                 {QStringLiteral("outcomeUnknown"), true}}}));
    }

    // A refusal is a failure whatever its words: one that speaks of cancelling is not shown as the
    // customer's cancel.
    void refusedCreateShowsTheConnectionIssue_data()
    {
        QTest::addColumn<QString>("title");
        QTest::newRow("terminal offline") << "Terminal offline";
        QTest::newRow("words of a cancel") << "Previous request cancelled, terminal busy";
    }

    void refusedCreateShowsTheConnectionIssue()
    {
        QFETCH(QString, title);
        // The body is built as a JSON object so that the row's title is quoted correctly whatever
        // characters it holds.
        m_teya->queue("POST", QStringLiteral("poslink/v1/payment-requests"),
                      {FakeAnswer::jsonText(QJsonDocument(QJsonObject{{"title", title}}).toJson(QJsonDocument::Compact), 422)});
        TeyaPaymentDialogState *state = open();
        QTRY_COMPARE(state->step(), Step::Failed);
        // The shown text is a fixed lead-in, the service's own message with the status, then
        // Teya's title, as in "(422): Terminal offline".
        QCOMPARE(state->errorMessage(),
                 QStringLiteral("Card Machine Connection Issue: Teya payment request failed (422): ") + title);
        // The second row's title contains "cancelled", so this fails if the flag were taken from
        // the message text.
        QVERIFY(!state->failedAsCancelled());
        QCOMPARE(state->title(), QStringLiteral("Payment Failed"));
        // A clean refusal: nothing is on the terminal, the customer may pay again.
        QVERIFY(state->canTryAgain());
        // Being allowed to try again is an offer to the customer; the dialog itself must not
        // repeat the create.
        QCOMPARE(m_teya->count(QStringLiteral("poslink/v1/payment-requests"), "POST"), 1);
    }

    void failedViewButtons_data()
    {
        QTest::addColumn<bool>("tryAgain");
        QTest::newRow("Close") << false;
        QTest::newRow("Try Again") << true;
    }

    // Closing and trying again both end the dialog with success false. Only the tryAgain entry
    // tells the cart to start another payment.
    void failedViewButtons()
    {
        QFETCH(bool, tryAgain);
        m_teya->setCreateStatus(QStringLiteral("FAILED"));
        TeyaPaymentDialogState *state = open();
        QTRY_COMPARE(state->step(), Step::Failed);
        QCOMPARE(state->errorMessage(), QStringLiteral("Payment failed. Please try again."));
        // Only the start of the text is compared, because the number in it changes while the test
        // runs.
        QVERIFY(state->countdownText().startsWith(QStringLiteral("Returning to cart in ")));
        state->cancelFromTop(); // not offered once the payment has ended
        // The dialog must still be open here, or the button pressed next would not be the one that
        // decides the result.
        QVERIFY(m_results.isEmpty());
        if (tryAgain)
            state->tryAgain();
        else
            state->closeDialog();
        QVariantMap expected{{QStringLiteral("success"), false}};
        if (tryAgain)
            expected.insert(QStringLiteral("tryAgain"), true);
        QCOMPARE(m_results, (QList<QVariantMap>{expected}));
    }

    // Nobody presses a button in this test. The countdown runs out and closes the dialog itself,
    // and autoHome lets the cart tell that apart from a customer's Close.
    void countdownEndsWithAutoHome()
    {
        m_teya->setCreateStatus(QStringLiteral("CANCELLED"));
        TeyaPaymentDialogState *state = open();
        QTRY_COMPARE(state->step(), Step::Failed);
        QVERIFY(state->failedAsCancelled());
        QTRY_COMPARE_WITH_TIMEOUT(m_results.size(), 1, 5000);
        QCOMPARE(m_results.first(), (QVariantMap{{QStringLiteral("success"), false}, {QStringLiteral("autoHome"), true}}));
    }

    void storedTerminalIds()
    {
        // What the cart hands the dialog from the stored terminal.
        QCOMPARE(TeyaPaymentDialogState::terminalIdOf({{"terminal_id", "tt_1"}, {"id", "x"}}), QStringLiteral("tt_1"));
        // An empty terminal_id counts as missing, so the id is used instead, and a numeric id
        // becomes text: 42 gives "42".
        QCOMPARE(TeyaPaymentDialogState::terminalIdOf({{"terminal_id", ""}, {"id", 42}}), QStringLiteral("42"));
        QCOMPARE(TeyaPaymentDialogState::terminalIdOf({}), QString());
        QCOMPARE(TeyaPaymentDialogState::storeIdOf({{"store_id", "st_1"}, {"id", "x"}}), QStringLiteral("st_1"));
        // A store has no such fallback: an id alone gives an empty store id, while the same map
        // would give a terminal id.
        QCOMPARE(TeyaPaymentDialogState::storeIdOf({{"id", "x"}}), QString());
    }

    void dialogViewShowsTheTeyaControls()
    {
        m_teya->setLifecycle({{QStringLiteral("PENDING"), {}}});
        TeyaPaymentDialogState *state = open();
        // The route names its view as a string, so the name must match the view that draws this
        // state.
        QCOMPARE(m_fx.nav->top()->view, QStringLiteral("TeyaPaymentDialog"));
        QCOMPARE(m_fx.nav->currentScreenName(), QStringLiteral("Payment - Teya Card Terminal"));
        QTRY_COMPARE(state->step(), Step::Presenting);
        // PENDING already leads to the presenting step, where the payment can still be left from
        // the top.
        QVERIFY(state->showTopCancel());
        QVERIFY(!state->isClosing());
        state->cancelFromTop();
    }

private:
    // Creates the dialog state, attaches the recorders and presents it. The step recorder is
    // connected before present(), so changes made while the payment starts are recorded too. The
    // returned pointer is for use within the test; the route is known by m_routeId.
    TeyaPaymentDialogState *open(double total = 12.5)
    {
        auto *state = new TeyaPaymentDialogState(m_token, QStringLiteral("st_1"), QStringLiteral("tt_1"),
                                                 CardAmount::forTotal(total, QStringLiteral("£")),
                                                 [this](CardCapture capture) -> QCoro::Task<> {
                                                     // Stands in for the cart. It finishes at once, so
                                                     // the dialog does not wait for an order to be
                                                     // placed.
                                                     m_captures.append(capture);
                                                     co_return;
                                                 });
        m_steps = {state->step()};
        connect(state, &PaymentDialogState::changed, this, [this, state] {
            if (m_steps.last() != state->step())
                m_steps.append(state->step());
        });
        m_routeId = state->present(m_fx.nav);
        m_fx.nav->whenClosed(m_routeId, [this](const QVariant &result) {
            // An invalid result is skipped, so an entry in m_results means that the dialog really
            // handed the cart a map.
            if (result.isValid())
                m_results.append(result.toMap());
        });
        return state;
    }

    test::ScreenFixture m_fx;
    // New for each test, so queued answers and request counts start empty.
    std::unique_ptr<FakeTeyaServer> m_teya;
    QString m_token;
    // The route of the dialog opened last. Tests use it to close the dialog from outside or to ask
    // whether it is still present.
    int m_routeId = 0;
    QList<CardCapture> m_captures;
    QList<QVariantMap> m_results;
    // The steps in the order they were first reached, without neighbouring repeats.
    QList<Step> m_steps;
};

QTEST_MAIN(TestTeyaPaymentDialog)
#include "tst_teya_payment_dialog.moc"
