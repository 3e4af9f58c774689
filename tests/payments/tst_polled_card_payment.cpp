// The shared polled card payment over a scripted provider, with time scaled down 100 times: how a
// start, the polls, giving up and an unclear create end, whatever the provider.

#include "core/kiosk_config.h"
#include "core/kiosk_error.h"
#include "core/network_errors.h"
#include "core/time_scale.h"
#include "payments/payment_journal.h"
#include "payments/polled_card_payment.h"

#include <QPointer>
#include <QSignalSpy>

#include <QCoroTimer>

#include <chrono>
#include <QtTest>

using namespace kelvo;
using Kind = PolledCardPayment::Kind;
using Outcome = PolledCardPayment::Outcome;

namespace {

// One scripted answer of the provider: a status, or a failure (its kind decides whether it is a
// network failure).
struct Answer
{
    Kind kind = Kind::Presenting;
    // Empty means a plain status. take() throws as soon as this holds text, so a failure always
    // needs a message.
    QString error;
    FailureKind errorKind = FailureKind::Other;
};

Answer status(Kind kind)
{
    return {kind, {}};
}

// The kind of payment given here is never read, because take() throws before it gets to it.
Answer failure(const QString &text, FailureKind kind)
{
    return {Kind::Other, text, kind};
}

const QString kNetworkFailure = QStringLiteral("SocketException: Connection refused");
const QString kServerFailure = QStringLiteral("Failed to get status (500)");

// The defaults describe a create that succeeds and a payment that then stays open, so each test
// sets only what differs from that.
struct Script
{
    // The create: an answer status (-1: none), whether it was lost on the way.
    int createStatus = 201;
    // Wins over createStatus: with the default 201 the create still throws, as a lost connection
    // and without a status.
    bool createLost = false;
    // When empty, each poll answers Presenting.
    QList<Answer> polls;   // in order; the last one repeats
    QList<Answer> lookups; // the unclear start's status queries, in order; the last one repeats
    bool canLookUp = true;
    bool giveUpOnPollError = false;
    // Left unset, the payment stays at Presenting after the cancel, so the cancel is never
    // confirmed.
    std::optional<Kind> cancelTurnsInto; // what the payment becomes once cancelled
    bool cancelAtOnce = false;           // the customer cancels right after the start
    // With 6, the first six polls after the cancel find the payment open and the seventh gets the
    // final status.
    int cancelSettlesAfterPolls = 0;     // polls after the cancel that still find the payment open
    bool cancelUnanswered = false;       // the cancel gets no answer (and the polls after it neither)
    // TimeScale is not applied to this value, so a test that wants a share of a scaled window
    // scales it first.
    int answerMs = 0;                    // real time each answer takes (a busy machine), unscaled
};

// Carries the status and the lost flag from create() to startFailureOf(), which needs both to tell
// a clean failure from an unclear one. A lost create counts as ConnectionLost whatever its status,
// a negative status as Offline, and anything else as Server.
class ScriptError : public KioskError
{
public:
    ScriptError(const QString &text, int status, bool lost)
        : KioskError(text,
                     lost ? FailureKind::ConnectionLost : (status < 0 ? FailureKind::Offline : FailureKind::Server),
                     status)
        , m_status(status)
        , m_lost(lost)
    {
    }
    int status() const { return m_status; }
    bool lost() const { return m_lost; }

private:
    int m_status;
    bool m_lost;
};

// What the provider was asked, kept by the test: the payment deletes itself once it has ended.
struct Calls
{
    int creates = 0;
    int fetches = 0;
    int cancels = 0;
    int lookUps = 0;
};

// Plays the provider from a Script. Before a cancel the polls read the scripted list; once
// requestCancel() has run, they answer from the cancel settings alone.
class ScriptedPayment : public PolledCardPayment
{
public:
    // create() suspends before it answers, so the caller has the pointer back and its signal
    // handlers connected before the create can succeed or fail. The payment deletes itself, so the
    // caller should keep the pointer in a QPointer.
    static ScriptedPayment *start(const Script &script, Calls *calls, CaptureCallback onCapture)
    {
        auto *payment = new ScriptedPayment(script, calls, std::move(onCapture));
        payment->begin();
        return payment;
    }

protected:
    QCoro::Task<Created> create() override
    {
        ++m_calls->creates;
        // Answered later, as a request over the network is.
        co_await QCoro::sleepFor(std::chrono::milliseconds(1));
        // Only 200 to 299 counts as created, and not even that when the answer was lost. A 500
        // throws "Create refused (500)", while a lost or unsent create throws the network text
        // with status -1.
        if (m_script.createStatus < 200 || m_script.createStatus > 299 || m_script.createLost) {
            const QString text = m_script.createLost || m_script.createStatus < 0
                ? kNetworkFailure
                : QStringLiteral("Create refused (%1)").arg(m_script.createStatus);
            throw ScriptError(text, m_script.createLost ? -1 : m_script.createStatus, m_script.createLost);
        }
        // This reference is the one the journal test looks for in the record left on disk.
        co_return Created{QStringLiteral("pay_1"), std::nullopt};
    }

    // Hands the decision to the shared rule in PolledCardPayment, so the rows with different
    // create statuses test that rule and not a copy of it. The call is qualified because this
    // override hides the base's overload.
    StartFailure startFailureOf(const std::exception &error) const override
    {
        const auto *e = dynamic_cast<const ScriptError *>(&error);
        return e ? PolledCardPayment::startFailureOf(e->status(), e->lost()) : StartFailure::Clean;
    }

    // The cancel flag is read after the answer time, so a poll already under way when the cancel
    // lands reports the cancelled payment. The order of the checks counts: silence comes first,
    // then the settled status, then "still open", and only an uncancelled payment reaches the
    // scripted polls.
    QCoro::Task<Status> fetchStatus() override
    {
        ++m_calls->fetches;
        co_await answerTime();
        if (m_cancelled && m_script.cancelUnanswered)
            throw KioskError(kNetworkFailure, FailureKind::ConnectionLost);
        // The counter moves only if the payment is cancelled and has a status to turn into, since
        // the conditions before it short-circuit. It is compared before it is raised, so 0 settles
        // at the first poll.
        if (m_cancelled && m_script.cancelTurnsInto && m_pollsAfterCancel++ >= m_script.cancelSettlesAfterPolls)
            co_return statusOf(*m_script.cancelTurnsInto);
        if (m_cancelled)
            co_return statusOf(Kind::Presenting);
        co_return take(m_script.polls, m_pollAt);
    }

    QCoro::Task<bool> requestCancel() override
    {
        ++m_calls->cancels;
        co_await answerTime();
        // Set even when the cancel goes unanswered, because that is what makes the polls after it
        // fail too. The return value tells the payment whether an answer came.
        m_cancelled = true;
        co_return !m_script.cancelUnanswered;
    }

    QCoro::Task<> answerTime()
    {
        // At 0 no timer is started, so the answer comes without a turn of the event loop.
        if (m_script.answerMs > 0)
            co_await QCoro::sleepFor(std::chrono::milliseconds(m_script.answerMs));
    }

    PollErrorPolicy pollErrorPolicy() const override
    {
        return m_script.giveUpOnPollError ? PollErrorPolicy::GiveUp : PollErrorPolicy::CountAndGoOn;
    }

    QCoro::Task<std::optional<Status>> lookUpUncertainStart() override
    {
        // An empty result means the provider offers no way to ask, which differs from asking and
        // getting a failure: that one is thrown by take().
        if (!m_script.canLookUp)
            co_return std::nullopt;
        ++m_calls->lookUps;
        co_await answerTime();
        co_return take(m_script.lookups, m_lookupAt);
    }

    void reportProgress(const Status &) override {}

    // 1250 minor units is the amount that flows() expects in the hand-over.
    CardCapture captureRecord() const override
    {
        return CardCapture{QStringLiteral("Scripted"), reference(), 1250, QStringLiteral("GBP"), {}};
    }

private:
    ScriptedPayment(const Script &script, Calls *calls, CaptureCallback onCapture)
        : PolledCardPayment("[Scripted]", std::move(onCapture))
        , m_script(script)
        , m_calls(calls)
    {
        // Runs before start() calls begin(), so the cancel is already wanted when the create goes
        // out. It needs m_script, which the initialiser list has filled by now.
        if (m_script.cancelAtOnce)
            cancel();
    }

    // The text becomes "ended" and the number of the kind. Rows that expect this text show that
    // the provider's own message is passed on, and the others that a fixed text replaced it.
    static Status statusOf(Kind kind)
    {
        return Status{kind, QString::number(int(kind)), QStringLiteral("ended %1").arg(int(kind))};
    }

    // Gives the answers in order and then repeats the last: with three answers, the fifth call
    // still reads index 2. The position belongs to the caller, so polls and lookups advance apart.
    Status take(const QList<Answer> &answers, int &at)
    {
        // Without this check an empty list would give the index -1 below.
        if (answers.isEmpty())
            return statusOf(Kind::Presenting);
        const Answer &a = answers.at(qMin(at, int(answers.size()) - 1));
        // Moved on before the throw, so that a failure uses up its place in the list and the next
        // call gets the next answer.
        ++at;
        if (!a.error.isEmpty())
            throw KioskError(a.error, a.errorKind);
        return statusOf(a.kind);
    }

    // A copy, so the payment does not depend on the caller's script. The Calls behind the pointer
    // below are not copied and must outlive the payment.
    Script m_script;
    Calls *m_calls;
    int m_pollAt = 0;
    int m_lookupAt = 0;
    bool m_cancelled = false;
    int m_pollsAfterCancel = 0;
};

} // namespace

// Lets QTest::addColumn() and QFETCH carry these types through Qt's meta-type system.
Q_DECLARE_METATYPE(Script)
Q_DECLARE_METATYPE(std::optional<Outcome>)

class TestPolledCardPayment : public QObject
{
    Q_OBJECT

private slots:
    // A wait of 10 seconds becomes 100 ms. Set before any data function runs, because flows_data()
    // works out its slow answers from the scaled window.
    void initTestCase() { TimeScale::setFactorForTests(0.01); }

    // The flag is process-wide and network failures turn it on: offlinePausesAreNotCounted() ends
    // with it set.
    void init() { KioskConfig::setInternetOffline(false); }

    void flows_data()
    {
        QTest::addColumn<Script>("script");
        // nullopt: the start failed, no outcome.
        QTest::addColumn<std::optional<Outcome>>("outcome");
        // True where the create may have reached the provider. It is checked twice, against the
        // startUncertain signal and against startWasUncertain().
        QTest::addColumn<bool>("uncertain");
        // How often the provider is asked to cancel, whether the customer wanted it or the payment
        // gave up by itself.
        QTest::addColumn<int>("cancels");
        QTest::addColumn<QString>("message");

        using O = std::optional<Outcome>;
        const QString unknownText = QString::fromLatin1(PolledCardPayment::kOutcomeUnknownText);
        const QString cancelled = QString::fromLatin1(PolledCardPayment::kCancelledText);
        const QString issue = QString::fromLatin1(PolledCardPayment::kConnectionIssue);

        Script s;
        s.polls = {status(Kind::Presenting), status(Kind::Processing), status(Kind::Captured)};
        QTest::newRow("created then captured") << s << O(Outcome::Captured) << false << 0 << QString();

        s = {};
        s.polls = {status(Kind::Presenting), status(Kind::Declined)};
        QTest::newRow("declined") << s << O(Outcome::Declined) << false << 0
                                  << QStringLiteral("ended %1").arg(int(Kind::Declined));

        s = {};
        s.createLost = true;
        // Other does not settle the question, so the payment asks again and takes the second
        // answer.
        s.lookups = {status(Kind::Other), status(Kind::Captured)};
        QTest::newRow("lost create, the query says captured") << s << O(Outcome::Captured) << true << 0 << QString();

        s = {};
        s.createLost = true;
        // NotFound is a definite answer: no payment exists, so the outcome is Failed and not
        // Unknown. The message is built from the failure of the create, not from the query.
        s.lookups = {status(Kind::NotFound)};
        QTest::newRow("lost create, the query finds nothing")
            << s << O(Outcome::Failed) << true << 0 << issue + NetworkErrors::getFriendlyError(FailureKind::ConnectionLost, kNetworkFailure);

        s = {};
        s.createLost = true;
        // A query that fails says nothing about the money, so the payment must not be reported as
        // failed.
        s.lookups = {failure(kNetworkFailure, FailureKind::Offline)};
        QTest::newRow("lost create, the query is unreachable") << s << O(Outcome::Unknown) << true << 0 << unknownText;

        s = {};
        s.createLost = true;
        // The one answer repeats, so the payment stays open until the lookup reaches its bound.
        s.lookups = {status(Kind::Presenting)};
        QTest::newRow("lost create, still open at the bound") << s << O(Outcome::Unknown) << true << 0 << unknownText;

        s = {};
        s.createLost = true;
        s.canLookUp = false;
        QTest::newRow("lost create, no way to ask") << s << O(Outcome::Unknown) << true << 0 << unknownText;

        // After these statuses the provider may still have taken the create, so each must lead to
        // a query. The cancellation found this way keeps the provider's text, as the customer
        // asked for none.
        for (const int code : {500, 502, 504, 408, 429}) {
            s = {};
            s.createStatus = code;
            s.lookups = {status(Kind::Canceled)};
            QTest::newRow(qPrintable(QStringLiteral("%1 on create, the query says cancelled").arg(code)))
                << s << O(Outcome::Canceled) << true << 0 << QStringLiteral("ended %1").arg(int(Kind::Canceled));
        }

        // These are definite refusals: the start fails with no outcome and no unclear state.
        for (const int code : {400, 401, 404, 409, 422}) {
            s = {};
            s.createStatus = code;
            QTest::newRow(qPrintable(QStringLiteral("%1 on create").arg(code))) << s << O() << false << 0 << QString();
        }

        s = {};
        // Nothing went out, so no payment can exist and the failure is clean, unlike a lost
        // create.
        s.createStatus = -1;
        QTest::newRow("create never sent") << s << O() << false << 0 << QString();

        s = {};
        s.cancelAtOnce = true;
        // The provider accepts the cancel, but the polls then say the money was taken. The capture
        // wins and must still be handed over.
        s.cancelTurnsInto = Kind::Captured;
        QTest::newRow("cancel racing a capture") << s << O(Outcome::Captured) << false << 1 << QString();

        s = {};
        s.cancelAtOnce = true;
        // The customer's cancel gives the fixed cancelled text instead of the provider's "ended"
        // one.
        s.cancelTurnsInto = Kind::Canceled;
        QTest::newRow("cancel confirmed") << s << O(Outcome::Canceled) << false << 1 << cancelled;

        s = {};
        // With cancelTurnsInto unset each later poll says Presenting. The cancel was answered, so
        // it is sent only once, and the end is Unknown because the payment could still go through.
        s.cancelAtOnce = true;
        QTest::newRow("cancel never confirmed") << s << O(Outcome::Unknown) << false << 1 << unknownText;

        s = {};
        s.giveUpOnPollError = true;
        s.polls = {status(Kind::Presenting), failure(kServerFailure, FailureKind::Server)};
        // Giving up sends a cancel and waits for it to be confirmed, so the outcome is Canceled
        // while the message keeps the poll error that caused it. After the cancel the repeating
        // failure in the list is no longer read.
        s.cancelTurnsInto = Kind::Canceled;
        QTest::newRow("poll error, policy gives up")
            << s << O(Outcome::Canceled) << false << 1 << issue + QStringLiteral("Failed to get status (500)");

        s = {};
        s.polls = {status(Kind::Presenting), failure(kServerFailure, FailureKind::Server), failure(kServerFailure, FailureKind::Server), status(Kind::Captured)};
        QTest::newRow("poll error, policy goes on") << s << O(Outcome::Captured) << false << 0 << QString();

        s = {};
        s.giveUpOnPollError = true;
        // Even under the policy that gives up, these failures are waited out, because being
        // offline says nothing about the payment.
        s.polls = {failure(kNetworkFailure, FailureKind::Offline), failure(kNetworkFailure, FailureKind::Offline), status(Kind::Captured)};
        QTest::newRow("network poll error never gives up") << s << O(Outcome::Captured) << false << 0 << QString();

        s = {};
        // A Refused status makes the payment cancel by itself, with no wish from the customer and
        // whatever the policy for poll errors.
        s.polls = {status(Kind::Presenting), status(Kind::Refused)};
        s.cancelTurnsInto = Kind::Canceled;
        QTest::newRow("refused status gives up") << s << O(Outcome::Canceled) << false << 1 << cancelled;

        // Answers that each take longer than the scaled time bound shared out over the polls (a busy
        // machine): answered requests do not use up the bound, the confirmation still comes.
        const int slowMs = TimeScale::scaled(PolledCardPayment::kConfirmWindowMs) / 4;
        s = {};
        s.cancelAtOnce = true;
        s.cancelTurnsInto = Kind::Canceled;
        // Seven answers of a quarter window each are needed after the cancel, 1.75 windows in all,
        // so a bound that counted answered requests would end this as Unknown.
        s.cancelSettlesAfterPolls = 6;
        s.answerMs = slowMs;
        QTest::newRow("slow answers, cancel confirmed late") << s << O(Outcome::Canceled) << false << 1 << cancelled;

        s = {};
        s.createLost = true;
        // The capture is the sixth answer, at 1.5 windows, which is past the bound if answered
        // queries used it up.
        s.lookups = {status(Kind::Other), status(Kind::Other), status(Kind::Other), status(Kind::Other),
                     status(Kind::Other), status(Kind::Captured)};
        s.answerMs = slowMs;
        QTest::newRow("slow answers, lost create found captured late") << s << O(Outcome::Captured) << true << 0 << QString();
    }

    void flows()
    {
        QFETCH(Script, script);
        QFETCH(std::optional<Outcome>, outcome);
        QFETCH(bool, uncertain);
        QFETCH(int, cancels);
        QFETCH(QString, message);

        QList<CardCapture> captures;
        QList<QPair<Outcome, QString>> ends;
        int startFailures = 0;
        int uncertainSignals = 0;
        Calls calls;
        bool wasUncertain = false;
        // The QPointer turns null when the payment deletes itself, which is how the test sees that
        // it is over.
        QPointer<ScriptedPayment> payment = ScriptedPayment::start(script, &calls, [&captures](CardCapture c) -> QCoro::Task<> {
            captures << c;
            co_return;
        });
        // The uncertainty has to be read inside this handler, since the payment is gone by the
        // time the checks below run.
        connect(payment, &PolledCardPayment::ended, this, [&ends, &wasUncertain, payment](Outcome o, const QString &text) {
            ends.append({o, text});
            wasUncertain = payment && payment->startWasUncertain();
        });
        connect(payment, &PolledCardPayment::startFailed, this, [&startFailures] { ++startFailures; });
        connect(payment, &PolledCardPayment::startUncertain, this, [&uncertainSignals] { ++uncertainSignals; });

        QTRY_VERIFY_WITH_TIMEOUT(payment.isNull(), 10000); // it deletes itself once it has ended
        // The count spans the process, so zero also shows that no earlier row left a payment
        // alive.
        QCOMPARE(PolledCardPayment::liveCount(), 0);
        // An unclear create is never sent again.
        QCOMPARE(calls.creates, 1);

        QCOMPARE(uncertainSignals, uncertain ? 1 : 0);
        // A failed start signals startFailed and nothing else: no end and no capture.
        if (!outcome) {
            QCOMPARE(startFailures, 1);
            QVERIFY(ends.isEmpty());
            QVERIFY(captures.isEmpty());
            return;
        }
        QCOMPARE(startFailures, 0);
        // Exactly one end, even where a cancel and a capture cross.
        QCOMPARE(ends.size(), 1);
        QCOMPARE(ends.first().first, *outcome);
        QCOMPARE(ends.first().second, message);
        QCOMPARE(calls.cancels, cancels);
        QCOMPARE(wasUncertain, uncertain);
        // The hand-over runs once for a capture and not at all for any other outcome, Unknown
        // included.
        QCOMPARE(captures.size(), *outcome == Outcome::Captured ? 1 : 0);
        if (!captures.isEmpty())
            QCOMPARE(captures.first().amountMinor, qint64(1250));
    }

    // A provider that stops answering the cancel and the polls after it: the time bound ends the
    // confirmation long before the number of polls would.
    void silenceEndsTheConfirmation()
    {
        Script s;
        s.cancelAtOnce = true;
        s.cancelUnanswered = true;
        // Each unanswered request takes a quarter of the window, so four of them fill it.
        s.answerMs = TimeScale::scaled(PolledCardPayment::kConfirmWindowMs) / 4;
        QList<QPair<Outcome, QString>> ends;
        Calls calls;
        QPointer<ScriptedPayment> payment = ScriptedPayment::start(s, &calls, [](CardCapture) -> QCoro::Task<> { co_return; });
        connect(payment, &PolledCardPayment::ended, this, [&ends](Outcome o, const QString &text) { ends.append({o, text}); });
        QTRY_VERIFY_WITH_TIMEOUT(payment.isNull(), 30000);
        QCOMPARE(ends.size(), 1);
        QCOMPARE(ends.first().first, Outcome::Unknown);
        // Every unanswered cancel is sent again, one per poll: fewer than the polls allowed.
        QVERIFY2(calls.cancels >= 1 && calls.cancels < PolledCardPayment::kConfirmPolls, qPrintable(QString::number(calls.cancels)));
    }

    void aFailedCaptureHandOverLeavesItsRecordToBeSettled()
    {
        // The money is taken but the hand-over throws: the started record stays on disk with the
        // payment's amount and reference, and is given up by this run so that it can be settled
        // (it would otherwise hold Exit Kiosk, updates and deactivation until a restart).
        const qsizetype before = PaymentJournal::started().size();
        // Created before the payment starts, so the signal cannot be missed.
        QSignalSpy leftBehind(PaymentJournal::instance(), &PaymentJournal::leftBehind);
        Script s;
        s.polls << status(Kind::Captured);
        Calls calls;
        QPointer<ScriptedPayment> payment = ScriptedPayment::start(s, &calls, [](CardCapture) -> QCoro::Task<> {
            // The co_return after the throw is never reached, but it makes the lambda a coroutine.
            // The exception then travels in the returned task, as it would from a real hand-over,
            // instead of leaving the call itself.
            throw std::runtime_error("hand-over failed");
            co_return;
        });
        QTRY_VERIFY_WITH_TIMEOUT(payment.isNull(), 10000);
        const QList<QVariantMap> started = PaymentJournal::started();
        QCOMPARE(started.size(), before + 1);
        const QVariantMap record = started.last();
        QCOMPARE(record.value(PaymentJournal::kReferenceKey).toString(), QStringLiteral("pay_1"));
        QCOMPARE(leftBehind.size(), 1);
        // The signal names the record by its id, which ties it to the one found on disk.
        QCOMPARE(leftBehind.first().first().toString(), record.value(QStringLiteral("id")).toString());
        QVERIFY(!PaymentJournal::isOwnedHere(record.value(QStringLiteral("id")).toString()));
    }

    void offlinePausesAreNotCounted()
    {
        // More network failures than the poll limit: polling goes on, and the capture still comes.
        Script s;
        // Five more than the limit: if these failures counted as polls, the payment would give up
        // before it reached the capture at the end of the list.
        for (int i = 0; i < PolledCardPayment::kMaxPolls + 5; ++i)
            s.polls << failure(kNetworkFailure, FailureKind::Offline);
        s.polls << status(Kind::Captured);
        QList<CardCapture> captures;
        Calls calls;
        QPointer<ScriptedPayment> payment = ScriptedPayment::start(s, &calls, [&captures](CardCapture c) -> QCoro::Task<> {
            captures << c;
            co_return;
        });
        QTRY_VERIFY_WITH_TIMEOUT(payment.isNull(), 30000);
        // Giving up would have sent a cancel.
        QCOMPARE(calls.cancels, 0);
        QCOMPARE(captures.size(), 1);
        // init() cleared the flag, so the failures of this payment set it, and the good answer at
        // the end did not clear it.
        QVERIFY(KioskConfig::internetOffline());
    }
};

// No window is needed here, only a core application whose event loop runs the timers.
QTEST_GUILESS_MAIN(TestPolledCardPayment)
#include "tst_polled_card_payment.moc"
