// The Dojo payment dialog under the real app shell, against the fake Dojo API, with time scaled
// down 100 times: statuses and texts, the capture hand-off, poll failures, starts that fail, every
// way of giving up (each cancels once at Dojo and confirms the final status), signatures, and the
// failure countdown with the kiosk offline.

#include "shell/error_handler.h"
#include "core/network_errors.h"
#include "core/kiosk_config.h"
#include "fakes/fake_dojo_server.h"
#include "payments/dojo/dojo_payment.h"
#include "payments/dojo/dojo_payment_dialog_state.h"
#include "support/log_capture.h"
#include "support/screen_fixture.h"

#include "dojo_test_support.h"

#include <QJsonArray>
#include <QtTest>

#include <memory>

using namespace kelvo;
using Phase = FakeDojoServer::Phase;
using Step = PaymentDialogState::Step;

namespace {

const Phase kInitiated{QStringLiteral("Initiated"), QStringLiteral("PresentCard")};
const Phase kAuthorized{QStringLiteral("Authorized"), QStringLiteral("EnterPin")};
const Phase kCaptured{QStringLiteral("Captured"), QStringLiteral("Approved")};

enum class GiveUpCase { CustomerCancel, PollError, MaxPolls, Removal, CancelRacingCapture, Signature,
                        CancelBeforeSession, StillOpen };

} // namespace

Q_DECLARE_METATYPE(GiveUpCase)

class TestDojoPaymentDialog : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        test::ScreenFixture::initTestCase();
        test::LogCapture::install();
    }

    void init()
    {
        m_fx.init();
        m_dojo = std::make_unique<FakeDojoServer>();
        QVERIFY(m_dojo->start());
        DojoService::setBaseUrl(m_dojo->baseUrl());
        m_captures.clear();
        m_unknowns.clear();
        m_results.clear();
        m_steps.clear();
        m_countdownAtFailure.clear();
        test::LogCapture::clear();
    }

    void cleanup()
    {
        // Payments left running (a removal test, a hang) end against the fake first.
        QTRY_COMPARE_WITH_TIMEOUT(DojoPayment::liveCount(), 0, 10000);
        m_fx.cleanup();
        m_dojo.reset();
        DojoService::resetForTests();
    }

    void capturedPaymentHandsOverTheSession()
    {
        m_dojo->setLifecycle({kInitiated, kAuthorized, kCaptured});
        DojoPaymentDialogState *state = open(12.5);
        QTRY_COMPARE(state->step(), Step::Success);

        QCOMPARE(m_steps, (QList<Step>{Step::Connecting, Step::Waiting, Step::Presenting, Step::Processing, Step::Success}));
        QCOMPARE(state->title(), QStringLiteral("Payment approved!")); // the terminal's text, not the default
        QVERIFY(state->isDone());
        QTRY_COMPARE(m_captures.size(), 1);
        QCOMPARE(m_captures.first().provider, QStringLiteral("Dojo"));
        QCOMPARE(m_captures.first().reference, m_dojo->lastSessionId());
        QVERIFY(m_captures.first().reference != m_dojo->lastIntentId());
        QCOMPARE(m_captures.first().amountMinor, qint64(1250));
        QCOMPARE(m_captures.first().currencyCode, QStringLiteral("GBP"));
        // The amount Dojo was asked for is the one the header shows.
        QCOMPARE(state->amountLabel(), QStringLiteral("£12.50"));
        QCOMPARE(m_dojo->requests(QStringLiteral("payment-intents")).first().jsonObject()
                     .value(QLatin1String("amount")).toObject().value(QLatin1String("value")).toInt(), 1250);

        // The dialog stays until the cart moves on; leaving it after a capture cancels nothing.
        QVERIFY(m_fx.nav->contains(m_routeId));
        m_fx.nav->close(m_routeId);
        // The payment has run to its end: any cancel it sent has been answered by now.
        QTRY_COMPARE(DojoPayment::liveCount(), 0);
        QCOMPARE(m_dojo->count(QStringLiteral("terminal-sessions/*/cancel")), 0);
        QCOMPARE(m_captures.size(), 1);
    }

    void endingStatuses_data()
    {
        QTest::addColumn<QString>("status");
        QTest::addColumn<QString>("message");
        QTest::newRow("Declined") << "Declined" << "Payment declined by the card issuer.";
        QTest::newRow("Canceled") << "Canceled" << "Payment was cancelled.";
        QTest::newRow("Expired") << "Expired" << "Payment timed out. Please check the terminal and try again.";
    }

    void endingStatuses()
    {
        QFETCH(QString, status);
        QFETCH(QString, message);
        m_dojo->setLifecycle({kInitiated, {status, {}}});
        DojoPaymentDialogState *state = open();
        QTRY_COMPARE(state->step(), Step::Failed);
        QCOMPARE(state->title(), QStringLiteral("Payment Failed"));
        QCOMPARE(state->errorMessage(), message);
        QCOMPARE(m_countdownAtFailure, QStringLiteral("Returning to cart in 60 seconds"));
        QVERIFY(!state->showCancelButton());
        // Dojo ended it: nothing to cancel, also not on leaving.
        m_fx.nav->close(m_routeId);
        // The payment has run to its end: any cancel it sent has been answered by now.
        QTRY_COMPARE(DojoPayment::liveCount(), 0);
        QCOMPARE(m_dojo->count(QStringLiteral("terminal-sessions/*/cancel")), 0);
        QVERIFY(m_captures.isEmpty());
    }

    void statusesAreCaseSensitive()
    {
        m_dojo->setLifecycle({{QStringLiteral("canceled"), {}}});
        DojoPaymentDialogState *state = open();
        QVERIFY(m_dojo->waitForRequests(QStringLiteral("terminal-sessions/*"), 5, 5000, "GET"));
        QCOMPARE(state->step(), Step::Waiting);
        QVERIFY(!state->isDone());
        state->cancelPayment(); // ends the test's payment
        QTRY_VERIFY(state->isDone());
    }

    void notificationTexts()
    {
        m_dojo->setLifecycle({kInitiated});
        const auto events = [](const QStringList &types) {
            QJsonArray list;
            for (const QString &t : types)
                list.append(QJsonObject{{QStringLiteral("notificationType"), t}});
            return FakeAnswer::json(QJsonObject{{QStringLiteral("status"), QStringLiteral("Initiated")},
                                                {QStringLiteral("notificationEvents"), list}});
        };
        m_dojo->queue("GET", QStringLiteral("terminal-sessions/*"),
                      {events({"PresentCard"}), events({"EnterPin"}), events({"PresentCard", "CardInserted"})});
        DojoPaymentDialogState *state = open();
        // Every title shown, in order: what the second answer did shows without timing it.
        QStringList titles{state->title()};
        QObject watching; // the titles are recorded while this test runs only
        connect(state, &PaymentDialogState::changed, &watching, [state, &titles] {
            if (titles.constLast() != state->title())
                titles.append(state->title());
        });
        QTRY_COMPARE(state->title(), QStringLiteral("Please present your card"));
        QCOMPARE(state->presentingHint(), QString()); // gone for good with the first message
        // A list of the same length changes nothing, even with another last element.
        QTRY_COMPARE(state->title(), QStringLiteral("Card Inserted"));
        QCOMPARE(m_dojo->count(QStringLiteral("terminal-sessions/*"), "GET") >= 3, true);
        const qsizetype presented = titles.indexOf(QStringLiteral("Please present your card"));
        QVERIFY(presented >= 0);
        QCOMPARE(titles.mid(presented), (QStringList{"Please present your card", "Card Inserted"}));
        state->cancelPayment();
        QTRY_VERIFY(state->isDone());
    }

    void friendlyTypes_data()
    {
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("text");
        QTest::newRow("PresentCard") << "PresentCard" << "Please present your card";
        QTest::newRow("PleaseWait") << "PleaseWait" << "Please wait...";
        QTest::newRow("EnterPin") << "EnterPin" << "Enter your PIN on the terminal";
        QTest::newRow("RemoveCard") << "RemoveCard" << "Please remove your card";
        QTest::newRow("Approved") << "Approved" << "Payment approved!";
        QTest::newRow("Declined") << "Declined" << "Payment declined";
        QTest::newRow("CardReadOk") << "CardReadOk" << "Card read successfully";
        QTest::newRow("CardReadError") << "CardReadError" << "Could not read card — please try again";
        QTest::newRow("Processing") << "Processing" << "Processing...";
        QTest::newRow("SignatureRequired") << "SignatureRequired" << "Signature required";
        QTest::newRow("other") << "CardInserted" << "Card Inserted";
        QTest::newRow("exact case only") << "presentCard" << "present Card";
    }

    void friendlyTypes()
    {
        QFETCH(QString, type);
        QFETCH(QString, text);
        QCOMPARE(DojoPayment::friendlyNotificationType(type), text);
    }

    void droppedPollRepeatsUnderItsNumber()
    {
        m_dojo->setLifecycle({kInitiated});
        m_dojo->setPollFailure(2, FakeAnswer::truncated(FakeAnswer::jsonText(R"({"status":"Initiated"})")));
        DojoPaymentDialogState *state = open();
        QTRY_VERIFY(KioskConfig::internetOffline());
        QVERIFY(state->offline()); // the orange strip
        QVERIFY(!test::LogCapture::lineContainingAny({QStringLiteral("_pollStatus error (poll #2)")}).isEmpty());
        // All 90 counted polls are made, then the payment is given up at Dojo.
        QTRY_COMPARE_WITH_TIMEOUT(state->step(), Step::Failed, 20000);
        QCOMPARE(state->errorMessage(), QStringLiteral("Payment timed out. Please check the terminal."));
        const QList<FakeRequest> all = m_dojo->requests();
        int pollsBeforeCancel = 0;
        for (const FakeRequest &r : all) {
            if (r.path.endsWith(QLatin1String("/cancel")))
                break;
            if (r.method == "GET")
                ++pollsBeforeCancel;
        }
        QCOMPARE(pollsBeforeCancel, 91); // 90 counted and the failed one
        QVERIFY(test::LogCapture::lineContainingAny({QStringLiteral("_pollStatus error (poll #3)")}).isEmpty());
        QCOMPARE(m_dojo->count(QStringLiteral("terminal-sessions/*/cancel")), 1);
    }

    void serverErrorOnPoll()
    {
        m_dojo->setLifecycle({kInitiated});
        m_dojo->setPollFailure(0, FakeAnswer::jsonText(R"({"title":"Internal"})", 500));
        DojoPaymentDialogState *state = open();
        QTRY_COMPARE(state->step(), Step::Failed);
        QCOMPARE(state->errorMessage(),
                 QStringLiteral("Card Machine Connection Issue: Failed to get session status (500)"));
        QVERIFY(!KioskConfig::internetOffline());
    }

    void startFailures_data()
    {
        QTest::addColumn<bool>("dojoReachable");
        QTest::addColumn<bool>("offlineBefore");
        QTest::addColumn<QString>("message"); // empty: closes with network_error

        QTest::newRow("connection refused") << false << false << QString();
        QTest::newRow("Dojo error answer, online") << true << false
                                                   << "Card Machine Connection Issue: terminalId: The terminalId field is required.";
        QTest::newRow("Dojo error answer while marked offline") << true << true << QString();
    }

    void startFailures()
    {
        QFETCH(bool, dojoReachable);
        QFETCH(bool, offlineBefore);
        QFETCH(QString, message);
        if (!dojoReachable)
            DojoService::setBaseUrl(FakeHttpServer::refusedUrl().toString());
        if (offlineBefore)
            KioskConfig::setInternetOffline(true);
        // An empty terminal id is sent as it is; Dojo's answer says what is wrong.
        DojoPaymentDialogState *state = open(12.5, QString());
        if (message.isEmpty()) {
            QTRY_COMPARE(m_results.size(), 1);
            QCOMPARE(m_results.first(), (QVariantMap{{"success", false}, {"network_error", true}}));
            QVERIFY(KioskConfig::internetOffline());
            return;
        }
        QTRY_COMPARE(state->step(), Step::Failed);
        QCOMPARE(state->errorMessage(), message);
        QVERIFY(m_results.isEmpty());
    }

    void giveUps_data()
    {
        QTest::addColumn<GiveUpCase>("scenario");
        QTest::addColumn<QString>("message"); // empty: ends as a capture

        QTest::newRow("customer cancel") << GiveUpCase::CustomerCancel << "Payment was cancelled.";
        QTest::newRow("poll error") << GiveUpCase::PollError
                                    << "Card Machine Connection Issue: Failed to get session status (503)";
        QTest::newRow("90 polls") << GiveUpCase::MaxPolls << "Payment timed out. Please check the terminal.";
        QTest::newRow("removal") << GiveUpCase::Removal << "";
        QTest::newRow("cancel racing a capture") << GiveUpCase::CancelRacingCapture << "";
        QTest::newRow("signature") << GiveUpCase::Signature
                                   << "Signature payments are not accepted here. Please use another card or pay at the counter.";
        QTest::newRow("session created after the cancel") << GiveUpCase::CancelBeforeSession << "Payment was cancelled.";
        QTest::newRow("still open after the cancel") << GiveUpCase::StillOpen
                                                     << QString::fromLatin1(DojoPayment::kOutcomeUnknownText);
    }

    void giveUps()
    {
        QFETCH(GiveUpCase, scenario);
        QFETCH(QString, message);

        m_dojo->setLifecycle({kInitiated});
        if (scenario == GiveUpCase::PollError)
            m_dojo->setPollFailure(1, FakeAnswer::raw(503, "busy"));
        if (scenario == GiveUpCase::CancelRacingCapture)
            m_dojo->setCancelOutcome(QStringLiteral("Captured"));
        if (scenario == GiveUpCase::StillOpen)
            m_dojo->setCancelOutcome(QString());
        if (scenario == GiveUpCase::Signature)
            m_dojo->setLifecycle({kInitiated, {QStringLiteral("SignatureVerificationRequired"), QStringLiteral("SignatureRequired")}});
        if (scenario == GiveUpCase::CancelBeforeSession)
            m_dojo->setAnswerDelay("POST", QStringLiteral("terminal-sessions"), 80);

        DojoPaymentDialogState *state = open();
        if (scenario == GiveUpCase::CancelBeforeSession) {
            QVERIFY(m_dojo->waitForRequests(QStringLiteral("terminal-sessions"), 1, 5000, "POST"));
            state->cancelPayment();
            QCOMPARE(state->cancelButtonText(), QStringLiteral("Cancelling..."));
            state->cancelPayment(); // a second tap does nothing
        } else if (scenario == GiveUpCase::CustomerCancel || scenario == GiveUpCase::CancelRacingCapture
                   || scenario == GiveUpCase::StillOpen) {
            QTRY_COMPARE(state->step(), Step::Presenting);
            state->cancelPayment();
            state->cancelPayment();
        } else if (scenario == GiveUpCase::Removal) {
            QTRY_COMPARE(state->step(), Step::Presenting);
            m_fx.nav->close(m_routeId);
        }

        // Whatever the way, the payment ends: once cancelled at Dojo, its status confirmed.
        QTRY_COMPARE_WITH_TIMEOUT(DojoPayment::liveCount(), 0, 20000);
        QCOMPARE(m_dojo->count(QStringLiteral("terminal-sessions/*/cancel")), 1);
        const QList<FakeRequest> all = m_dojo->requests();
        qsizetype cancelAt = -1;
        for (qsizetype i = 0; i < all.size(); ++i) {
            if (all[i].path.endsWith(QLatin1String("/cancel")))
                cancelAt = i;
        }
        bool confirmed = false;
        for (qsizetype i = cancelAt + 1; i < all.size(); ++i)
            confirmed = confirmed || all[i].method == "GET";
        QVERIFY(confirmed);
        QCOMPARE(m_dojo->sessionsCreated(), 1);
        QCOMPARE(m_dojo->intentsCreated(), 1);

        if (scenario == GiveUpCase::Signature) {
            const QList<FakeRequest> signature = m_dojo->requests(QStringLiteral("terminal-sessions/*/signature"));
            QCOMPARE(signature.size(), 1);
            QCOMPARE(signature.first().jsonObject().value(QLatin1String("action")).toString(), QStringLiteral("Decline"));
        }
        if (scenario == GiveUpCase::Removal) {
            QVERIFY(m_captures.isEmpty());
            return;
        }
        if (message.isEmpty()) {
            QCOMPARE(state->step(), Step::Success);
            QCOMPARE(m_captures.size(), 1);
            QCOMPARE(m_captures.first().reference, m_dojo->lastSessionId());
            return;
        }
        QCOMPARE(state->step(), Step::Failed);
        QCOMPARE(state->errorMessage(), message);
        QVERIFY(m_captures.isEmpty());
    }

    void removalBeforeAnySessionCancelsNothing()
    {
        m_dojo->setAnswerDelay("POST", QStringLiteral("payment-intents"), 80);
        open();
        QVERIFY(m_dojo->waitForRequests(QStringLiteral("payment-intents")));
        m_fx.nav->close(m_routeId);
        QTRY_COMPARE_WITH_TIMEOUT(DojoPayment::liveCount(), 0, 5000);
        QCOMPARE(m_dojo->count(QStringLiteral("terminal-sessions")), 0);
        QCOMPARE(m_dojo->count(QStringLiteral("terminal-sessions/*/cancel")), 0);
    }

    void removalByReplacingTheStackStillCapturesAfterwards()
    {
        // The customer taps the card while the shell replaces every route (the kiosk went out of
        // order): the cancel comes too late, and the capture still reaches the cart.
        m_dojo->setLifecycle({kInitiated});
        m_dojo->setCancelOutcome(QStringLiteral("Captured"));
        DojoPaymentDialogState *state = open();
        QTRY_COMPARE(state->step(), Step::Presenting);
        m_fx.nav->replaceAll(placeholderRoute(QStringLiteral("Out Of Order Screen")));
        QTRY_COMPARE_WITH_TIMEOUT(m_captures.size(), 1, 10000);
        QCOMPARE(m_captures.first().reference, m_dojo->lastSessionId());
    }

    void returnOnlineDuringSlowStartMakesOneIntent()
    {
        m_dojo->setLifecycle({kInitiated});
        m_dojo->setAnswerDelay("POST", QStringLiteral("payment-intents"), 80);
        DojoPaymentDialogState *state = open();
        QVERIFY(m_dojo->waitForRequests(QStringLiteral("payment-intents")));
        KioskConfig::setInternetOffline(true);
        KioskConfig::setInternetOffline(false);
        QTRY_COMPARE(state->step(), Step::Presenting);
        QCOMPARE(m_dojo->count(QStringLiteral("payment-intents")), 1);
        QCOMPARE(m_dojo->intentsCreated(), 1);
        QCOMPARE(m_dojo->sessionsCreated(), 1);
        state->cancelPayment();
        QTRY_VERIFY(state->isDone());
    }

    void unclearSessionCreate_data()
    {
        // How the session create is answered, what the terminal then does with the session (when
        // one was made), and how the payment ends.
        QTest::addColumn<QString>("answer");
        QTest::addColumn<QString>("settled"); // empty: the session stays open
        QTest::addColumn<int>("step");
        QTest::addColumn<QString>("message");
        const QString unknown = QString::fromLatin1(DojoPayment::kOutcomeUnknownText);
        QTest::newRow("lost, paid on the terminal") << "lost" << "Captured" << int(Step::Success) << QString();
        QTest::newRow("lost, cancelled on the terminal") << "lost" << "Canceled" << int(Step::Failed)
                                                         << QStringLiteral("Payment was cancelled.");
        QTest::newRow("lost, still open") << "lost" << QString() << int(Step::Failed) << unknown;
        QTest::newRow("504") << "504" << QString() << int(Step::Failed) << unknown;
        QTest::newRow("500") << "500" << QString() << int(Step::Failed) << unknown;
        QTest::newRow("429") << "429" << QString() << int(Step::Failed) << unknown;
        QTest::newRow("408") << "408" << QString() << int(Step::Failed) << unknown;
        QTest::newRow("400 is a clean failure") << "400" << QString() << int(Step::Failed)
                                                << QString::fromLatin1(DojoPayment::kConnectionIssue)
                                                       + NetworkErrors::plainText(QStringLiteral("Terminal is busy"));
    }

    void unclearSessionCreate()
    {
        // A terminal-session create is never sent twice: Dojo takes no idempotency key for it, so a
        // second one could put a second payment on the terminal. Its outcome is learnt from the
        // payment intent instead.
        QFETCH(QString, answer);
        QFETCH(QString, settled);
        QFETCH(int, step);
        QFETCH(QString, message);
        m_dojo->setLifecycle({kInitiated});
        if (answer == QLatin1String("lost")) {
            m_dojo->loseAnswers("POST", QStringLiteral("terminal-sessions"), 1);
        } else {
            m_dojo->queue("POST", QStringLiteral("terminal-sessions"),
                          {FakeAnswer::json(QJsonObject{{QStringLiteral("message"), QStringLiteral("Terminal is busy")}},
                                            answer.toInt())});
        }
        DojoPaymentDialogState *state = open();
        QVERIFY(m_dojo->waitForRequests(QStringLiteral("terminal-sessions"), 1, 5000, "POST"));
        if (!settled.isEmpty())
            m_dojo->settleSession(m_dojo->lastSessionId(), settled);
        QTRY_COMPARE_WITH_TIMEOUT(DojoPayment::liveCount(), 0, 10000);

        QCOMPARE(m_dojo->count(QStringLiteral("terminal-sessions"), "POST"), 1);
        QCOMPARE(m_dojo->count(QStringLiteral("payment-intents"), "POST"), 1);
        QCOMPARE(int(state->step()), step);
        QCOMPARE(state->errorMessage(), message);
        // The intent was asked, never a cancel sent blindly for a session the kiosk has no id for.
        QCOMPARE(m_dojo->count(QStringLiteral("terminal-sessions/*/cancel")), 0);
        const bool asked = answer != QLatin1String("400");
        QCOMPARE(m_dojo->count(QStringLiteral("payment-intents/*"), "GET") > 0, asked);
        if (step == int(Step::Success)) {
            QCOMPARE(m_captures.size(), 1);
            // The session's id never arrived: the capture goes by the intent's.
            QCOMPARE(m_captures.first().reference, m_dojo->lastIntentId());
        } else {
            QVERIFY(m_captures.isEmpty());
        }
        QCOMPARE(m_unknowns.size(), message == QLatin1String(DojoPayment::kOutcomeUnknownText) ? 1 : 0);
        // Staff can look the payment up at Dojo: without a session the intent names it.
        for (const CardCapture &u : std::as_const(m_unknowns))
            QCOMPARE(u.reference, m_dojo->lastIntentId());
        // The customer is not sent back to the cart as if nothing had been sent.
        for (const QVariantMap &r : std::as_const(m_results))
            QVERIFY(!r.contains(QStringLiteral("network_error")));
    }

    void idempotencyKeyOnTheIntentOnly()
    {
        // Dojo's header is "IdempotencyKey"; a lost intent create goes again with the same one.
        m_dojo->setLifecycle({kInitiated, kCaptured});
        m_dojo->loseAnswers("POST", QStringLiteral("payment-intents"), 1);
        DojoPaymentDialogState *state = open();
        QTRY_COMPARE_WITH_TIMEOUT(state->step(), Step::Success, 5000);
        const QList<FakeRequest> intents = m_dojo->requests(QStringLiteral("payment-intents"), "POST");
        QCOMPARE(intents.size(), 2);
        QVERIFY(!intents.first().header("IdempotencyKey").isEmpty());
        QCOMPARE(intents.last().header("IdempotencyKey"), intents.first().header("IdempotencyKey"));
        QVERIFY(intents.first().header("Idempotency-Key").isEmpty());
        QCOMPARE(m_dojo->intentsCreated(), 1);
        const QList<FakeRequest> sessions = m_dojo->requests(QStringLiteral("terminal-sessions"), "POST");
        QCOMPARE(sessions.size(), 1);
        QVERIFY(sessions.first().header("IdempotencyKey").isEmpty());
        QVERIFY(sessions.first().header("Idempotency-Key").isEmpty());
    }

    void sessionCreateLostForGoodIsNoQuietNetworkError()
    {
        // Every answer to the session create is cut off: the session may be waiting for a card on
        // the terminal, so the dialog must not slip back to the cart as if nothing had been sent.
        m_dojo->setLifecycle({kInitiated});
        m_dojo->loseAnswers("POST", QStringLiteral("terminal-sessions"), 100);
        DojoPaymentDialogState *state = open();
        QTRY_COMPARE_WITH_TIMEOUT(DojoPayment::liveCount(), 0, 10000);
        QVERIFY(m_results.isEmpty());
        QCOMPARE(state->step(), Step::Failed);
        QCOMPARE(state->errorMessage(), QString::fromLatin1(DojoPayment::kOutcomeUnknownText));
        QCOMPARE(m_dojo->sessionsCreated(), 1); // sent once, never again
    }

    void cancelStopsResendingALostIntent()
    {
        // An intent alone takes no money: once the customer has cancelled, a lost create is not
        // sent again, and the cancel does not wait for further resends.
        m_dojo->queue("POST", QStringLiteral("payment-intents"),
                      {FakeAnswer::hang(), FakeAnswer::hang(), FakeAnswer::hang()});
        DojoPaymentDialogState *state = open();
        QVERIFY(m_dojo->waitForRequests(QStringLiteral("payment-intents"), 1, 5000, "POST"));
        state->cancelPayment();
        QTRY_VERIFY_WITH_TIMEOUT(state->isDone(), 10000);
        QCOMPARE(state->errorMessage(), QStringLiteral("Payment was cancelled."));
        QCOMPARE(m_dojo->count(QStringLiteral("payment-intents"), "POST"), 1);
        QCOMPARE(m_dojo->count(QStringLiteral("terminal-sessions"), "POST"), 0);
    }

    void hungDojoDoesNotHoldTheCancelForMinutes()
    {
        // Dojo stops answering while the card is awaited: the customer's cancel may not keep the
        // screen at "Cancelling..." for minutes.
        m_dojo->setLifecycle({kInitiated});
        DojoPaymentDialogState *state = open();
        QTRY_COMPARE(state->step(), Step::Presenting);
        QList<FakeAnswer> hangs;
        for (int i = 0; i < 40; ++i)
            hangs << FakeAnswer::hang();
        m_dojo->queue("PUT", QStringLiteral("terminal-sessions/*/cancel"), hangs);
        m_dojo->queue("GET", QStringLiteral("terminal-sessions/*"), hangs);
        state->cancelPayment();
        QTRY_VERIFY_WITH_TIMEOUT(state->isDone(), 20000);
        // The time bound ended it, not the number of confirming polls: every unanswered cancel is
        // sent again, so running through all the polls would have sent one per poll.
        const int cancels = m_dojo->count(QStringLiteral("terminal-sessions/*/cancel"), "PUT");
        QVERIFY2(cancels >= 1 && cancels < DojoPayment::kConfirmPolls, qPrintable(QString::number(cancels)));
        QCOMPARE(state->step(), Step::Failed);
        QCOMPARE(state->errorMessage(), QString::fromLatin1(DojoPayment::kOutcomeUnknownText));
    }

    void countdownStandsStillOffline()
    {
        m_dojo->setLifecycle({{QStringLiteral("Declined"), {}}});
        DojoPaymentDialogState *state = open();
        QTRY_COMPARE(state->step(), Step::Failed);
        QCOMPARE(m_countdownAtFailure, QStringLiteral("Returning to cart in 60 seconds"));
        QTRY_VERIFY(state->autoHomeSeconds() <= 50);

        KioskConfig::setInternetOffline(true);
        const int frozen = state->autoHomeSeconds();
        QTest::qWait(TimeScale::scaled(40'000));
        QCOMPARE(state->autoHomeSeconds(), frozen);
        QVERIFY(m_results.isEmpty());
        // The offline popup comes back over the dialog while it is on top.
        QTRY_VERIFY(ErrorHandler::offlineOverlayVisible());

        KioskConfig::setInternetOffline(false);
        QTRY_COMPARE_WITH_TIMEOUT(m_results.size(), 1, 5000);
        QCOMPARE(m_results.first(), (QVariantMap{{"success", false}, {"autoHome", true}}));
        QCOMPARE(state->autoHomeSeconds(), 0);
    }

    void closeEndsTheCountdown()
    {
        m_dojo->setLifecycle({{QStringLiteral("Expired"), {}}});
        DojoPaymentDialogState *state = open();
        QTRY_COMPARE(state->step(), Step::Failed);
        state->closeDialog();
        QCOMPARE(m_results.size(), 1);
        QCOMPARE(m_results.first(), (QVariantMap{{"success", false}}));
        QTest::qWait(TimeScale::scaled(61'000) + 100);
        QCOMPARE(m_results.size(), 1);
    }

    void offlinePopupOnlyWhenOnTop()
    {
        m_dojo->setLifecycle({kInitiated});
        DojoPaymentDialogState *state = open();
        QTRY_COMPARE(state->step(), Step::Presenting);
        // The staff door's PIN page over the dialog: no popup over it.
        Route other;
        other.name = QStringLiteral("Control Panel PIN");
        other.view = QStringLiteral("PlaceholderScreen");
        const int otherId = m_fx.nav->push(other);
        KioskConfig::setInternetOffline(true);
        ErrorHandler::hideOfflinePopup();
        QTest::qWait(TimeScale::scaled(PaymentDialogState::kOfflinePopupTickMs) * 3);
        QVERIFY(!ErrorHandler::offlineOverlayVisible());
        m_fx.nav->close(otherId);
        QTRY_VERIFY(ErrorHandler::offlineOverlayVisible());
        QVERIFY(!state->isDone()); // offline never ends the payment by itself
        KioskConfig::setInternetOffline(false);
        state->cancelPayment();
        QTRY_VERIFY(state->isDone());
    }

    // The demo backend's Dojo chooses the outcome by the amount's last two digits.
    void demoOutcomes_data()
    {
        QTest::addColumn<double>("total");
        QTest::addColumn<QString>("message"); // empty: captured
        QTest::newRow("captured") << 12.50 << QString();
        QTest::newRow(".01 declined") << 12.01 << "Payment declined by the card issuer.";
        QTest::newRow(".02 expired") << 12.02 << "Payment timed out. Please check the terminal and try again.";
        QTest::newRow(".03 cancelled on the terminal") << 12.03 << "Payment was cancelled.";
        QTest::newRow(".04 signature") << 12.04 << QString::fromLatin1(DojoPayment::kSignatureRefusedText);
    }

    void demoOutcomes()
    {
        QFETCH(double, total);
        QFETCH(QString, message);
        demo::DemoBackend demo(demo::DemoBackend::Options{});
        QVERIFY(demo.start(0));
        DojoService::setBaseUrl(demo.dojoAddress());
        DojoPaymentDialogState *state = open(total, QStringLiteral("tm_demo_counter"));
        QTRY_VERIFY_WITH_TIMEOUT(state->isDone(), 10000);
        QTRY_COMPARE(DojoPayment::liveCount(), 0);
        if (message.isEmpty()) {
            QCOMPARE(state->step(), Step::Success);
            QCOMPARE(m_captures.size(), 1);
        } else {
            QCOMPARE(state->errorMessage(), message);
            QVERIFY(m_captures.isEmpty());
        }
        QCOMPARE(demo.dojo().requests(QStringLiteral("terminal-sessions/*/signature")).size(),
                 message == QLatin1String(DojoPayment::kSignatureRefusedText) ? 1 : 0);
    }

private:
    DojoPaymentDialogState *open(double total = 12.5, const QString &terminalId = QStringLiteral("tm_1"))
    {
        auto *state = new DojoPaymentDialogState(test::credentials(), terminalId,
                                                 CardAmount::forTotal(total, QStringLiteral("£")),
                                                 [this](CardCapture capture) -> QCoro::Task<> {
                                                     m_captures.append(capture);
                                                     co_return;
                                                 });
        state->setOnOutcomeUnknown([this](CardCapture c) { m_unknowns << c; });
        m_steps = {state->step()};
        connect(state, &PaymentDialogState::changed, this, [this, state] {
            if (m_steps.last() != state->step()) {
                m_steps.append(state->step());
                if (state->step() == Step::Failed)
                    m_countdownAtFailure = state->countdownText();
            }
        });
        m_routeId = state->present(m_fx.nav);
        m_fx.nav->whenClosed(m_routeId, [this](const QVariant &result) {
            if (result.isValid())
                m_results.append(result.toMap());
        });
        return state;
    }

    test::ScreenFixture m_fx;
    std::unique_ptr<FakeDojoServer> m_dojo;
    int m_routeId = 0;
    QList<CardCapture> m_captures;
    QList<CardCapture> m_unknowns;
    QList<QVariantMap> m_results;
    QList<Step> m_steps;
    QString m_countdownAtFailure;
};

QTEST_MAIN(TestDojoPaymentDialog)
#include "tst_dojo_payment_dialog.moc"
