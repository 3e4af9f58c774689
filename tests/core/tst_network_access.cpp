// The one redirect rule of every request the kiosk sends: credentials stay with their own server,
// pictures and packages may come from elsewhere. Two loopback servers stand for "the server" and
// "another host" (127.0.0.1 and 127.0.0.2).

#include "core/kiosk_api.h"
#include "core/network_access.h"
#include "fakes/fake_http_server.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSignalSpy>
#include <QtTest>

#include <QCoro/QCoroTask>

#include <memory>

using namespace kelvo;

namespace {

// The three ways a request leaves: the manager that KioskApi::network() hands out, one the test
// builds with NetworkAccess::create(), and the coroutine KioskApi::sendOnce. Running the same rule
// through each shows that none of them bypasses it.
enum class Sender { SharedManager, OwnManager, SendOnce };
enum class Target { SameServer, OtherHost };

// How the caller asks for redirects to be handled; None leaves it to the manager.
enum class Asked { None, NoLessSafe, UserVerifiedAllowingAll };

} // namespace

// QTest::addColumn and QFETCH carry values through Qt's meta-type system, so each enum used as a
// column needs this. The macro specializes a template of Qt's and must stand at global scope,
// outside the anonymous namespace.
Q_DECLARE_METATYPE(Sender)
Q_DECLARE_METATYPE(Target)
Q_DECLARE_METATYPE(Asked)

class TestNetworkAccess : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        // init() runs before every data row, not once for the class, so each row starts with reset
        // KioskApi state and two fresh servers.
        KioskApi::resetForTests();
        m_server = std::make_unique<FakeHttpServer>();
        QVERIFY2(m_server->start(), qPrintable(m_server->errorString()));
        m_elsewhere = std::make_unique<FakeHttpServer>();
        // The second server differs from the first in its host address and not merely its port,
        // which makes a redirect to it leave the host. If the address cannot be bound, the check
        // fails here and the row's test body does not run.
        QVERIFY2(m_elsewhere->start(0, QHostAddress(QStringLiteral("127.0.0.2"))), qPrintable(m_elsewhere->errorString()));
        // The two bodies differ on purpose: "here" or "elsewhere" in the final answer tells which
        // server produced it.
        m_server->on("*", "landing", FakeAnswer::raw(200, "here"));
        m_elsewhere->setFallback(FakeAnswer::raw(200, "elsewhere"));
    }

    void cleanup()
    {
        // The recorded requests go away with the servers, so the counts checked in the next row
        // start from zero.
        m_server.reset();
        m_elsewhere.reset();
    }

    void redirectsFollowOnlyWhereCredentialsMayGo_data()
    {
        // The values streamed into a row must follow this column order and have exactly these
        // types. That is why the rows wrap literals in QByteArray: a bare string literal would be
        // stored as a QString and not match its column.
        QTest::addColumn<Sender>("sender");
        QTest::addColumn<QByteArray>("verb");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("headerName");
        QTest::addColumn<QByteArray>("headerValue");
        QTest::addColumn<Asked>("asked");
        QTest::addColumn<bool>("markedPublic");
        QTest::addColumn<Target>("target");
        QTest::addColumn<bool>("followed");

        const QByteArray auth = "Authorization";
        const QByteArray bearer = "Bearer tok-secret";
        // backend calls, the poll, crash reports
        QTest::newRow("bearer GET to another host") << Sender::SharedManager << QByteArray("GET") << 302 << auth
                                                    << bearer << Asked::None << false << Target::OtherHost << false;
        // A 307 keeps the method and the body, unlike a 302 that may turn a POST into a GET.
        // Following it would send the whole POST, token included, to the other host.
        QTest::newRow("bearer POST 307 to another host")
            << Sender::SendOnce << QByteArray("POST") << 307 << auth << bearer << Asked::None << false
            << Target::OtherHost << false;
        // Dojo's key, Teya's token: whatever the caller asks for, the manager's rule holds
        QTest::newRow("provider key, caller asks to follow")
            << Sender::OwnManager << QByteArray("GET") << 302 << auth << QByteArray("Basic sk_prod_secret")
            << Asked::NoLessSafe << false << Target::OtherHost << false;
        // Under this policy Qt asks through a signal before it follows, and the test says yes to
        // everything. The redirect must still stop.
        QTest::newRow("provider key, caller allows every redirect")
            << Sender::OwnManager << QByteArray("GET") << 302 << auth << QByteArray("Basic sk_prod_secret")
            << Asked::UserVerifiedAllowingAll << false << Target::OtherHost << false;
        // The rule is not tied to the Authorization header: a secret under another name holds the
        // request back as well.
        QTest::newRow("secret in another header") << Sender::OwnManager << QByteArray("GET") << 302
                                                  << QByteArray("X-Api-Key") << QByteArray("k-secret") << Asked::None
                                                  << false << Target::OtherHost << false;
        // The public mark alone does not open the way. With the bearer header present the redirect
        // to the other host is refused.
        QTest::newRow("marked public but with a token")
            << Sender::OwnManager << QByteArray("GET") << 302 << auth << bearer << Asked::None << true
            << Target::OtherHost << false;
        // the server's own redirects, and pictures or packages served from elsewhere
        QTest::newRow("bearer GET on the same server") << Sender::SharedManager << QByteArray("GET") << 302 << auth
                                                       << bearer << Asked::None << false << Target::SameServer << true;
        QTest::newRow("bearer GET on the same server, one attempt")
            << Sender::SendOnce << QByteArray("GET") << 302 << auth << bearer << Asked::None << false
            << Target::SameServer << true;
        // The one row that leaves the host and is followed: it is marked public and its only added
        // header is Accept.
        QTest::newRow("public picture from another host")
            << Sender::OwnManager << QByteArray("GET") << 302 << QByteArray("Accept") << QByteArray("image/*")
            << Asked::None << true << Target::OtherHost << true;
    }

    void redirectsFollowOnlyWhereCredentialsMayGo()
    {
        QFETCH(Sender, sender);
        QFETCH(QByteArray, verb);
        QFETCH(int, status);
        QFETCH(QByteArray, headerName);
        QFETCH(QByteArray, headerValue);
        QFETCH(Asked, asked);
        QFETCH(bool, markedPublic);
        QFETCH(Target, target);
        QFETCH(bool, followed);

        FakeHttpServer &destination = target == Target::SameServer ? *m_server : *m_elsewhere;
        FakeAnswer away = FakeAnswer::raw(status, QByteArray());
        // The address is absolute even for the same server, so the decision rests on comparing the
        // two URLs and not on the form of the Location header.
        away.headers.append({"Location", destination.url(QStringLiteral("landing")).toEncoded()});
        m_server->on("*", "start", away);

        // The first request goes to m_server in every row; only the place the redirect points to
        // changes.
        QNetworkRequest request(m_server->url(QStringLiteral("start")));
        request.setRawHeader(headerName, headerValue);
        if (markedPublic)
            NetworkAccess::markPublic(request);
        if (asked == Asked::NoLessSafe)
            request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
        else if (asked == Asked::UserVerifiedAllowingAll)
            request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::UserVerifiedRedirectPolicy);
        // Only a POST has a body. The later dereference of this optional is reached under the same
        // verb check, so a GET never touches the empty value.
        const std::optional<QByteArray> body =
            verb == "POST" ? std::optional<QByteArray>("{\"a\":1}") : std::nullopt;

        QByteArray answer;
        if (sender == Sender::SendOnce) {
            // waitFor runs an event loop until the coroutine is done, so this branch needs no
            // signal spy.
            const KioskApiReply reply = QCoro::waitFor(KioskApi::sendOnce(request, verb, body, 5000));
            answer = reply.body;
        } else {
            // Declared before the reply, so it is destroyed after it. The reply is a child of its
            // manager; were the manager to go first, it would delete the reply and the unique_ptr
            // would delete it again.
            std::unique_ptr<QNetworkAccessManager> own;
            QNetworkAccessManager *manager = KioskApi::network();
            if (sender == Sender::OwnManager) {
                own.reset(NetworkAccess::create());
                manager = own.get();
            }
            std::unique_ptr<QNetworkReply> reply(verb == "POST" ? manager->post(request, *body)
                                                                : manager->get(request));
            // Without this consent Qt would not follow under the user-verified policy, and the row
            // would pass without having tested the manager's rule. The reply is also the
            // connection's context, so the lambda cannot outlive the pointer it captured.
            if (asked == Asked::UserVerifiedAllowingAll)
                connect(reply.get(), &QNetworkReply::redirected, reply.get(),
                        [r = reply.get()] { emit r->redirectAllowed(); });
            // The spy is attached before control returns to the event loop, so the finished signal
            // cannot slip by between sending and waiting.
            QSignalSpy finished(reply.get(), &QNetworkReply::finished);
            QVERIFY(finished.wait(10000));
            answer = reply->readAll();
        }

        const QList<FakeRequest> landed = destination.requests(QStringLiteral("landing"));
        if (!followed) {
            // Every refused row points at the other host, so this counts all requests there,
            // whatever their path. Checking "landing" alone would miss a request that arrived
            // under another path.
            QCOMPARE(m_elsewhere->requests().size(), 0);
            QVERIFY(answer != "elsewhere");
            return;
        }
        QCOMPARE(landed.size(), 1);
        QCOMPARE(answer, target == Target::SameServer ? QByteArray("here") : QByteArray("elsewhere"));
        QCOMPARE(landed.first().method, verb);
        // The header must survive the redirect. On the same server that means the bearer token
        // arrives at the second address too, or a backend call would lose its login on the way.
        QCOMPARE(landed.first().header(headerName), headerValue);
    }

    void loopbackHosts_data()
    {
        QTest::addColumn<QString>("host");
        QTest::addColumn<bool>("loopback");
        QTest::newRow("127.0.0.1") << "127.0.0.1" << true;
        // The whole 127.x.x.x range counts, not just 127.0.0.1.
        QTest::newRow("127.9.8.7") << "127.9.8.7" << true;
        QTest::newRow("::1") << "::1" << true;
        // Mixed case on purpose: host names compare without regard to case.
        QTest::newRow("localhost") << "LocalHost" << true;
        QTest::newRow("a name") << "api.dojo.tech" << false;
        // Guards against a prefix match, which would take this outside name for the local machine.
        QTest::newRow("localhost as a subdomain") << "localhost.example.com" << false;
        QTest::newRow("a private address") << "192.168.1.5" << false;
        // A URL without a host gives an empty string here, and that must not pass as local.
        QTest::newRow("empty") << "" << false;
    }

    void loopbackHosts()
    {
        QFETCH(QString, host);
        QFETCH(bool, loopback);
        QCOMPARE(NetworkAccess::isLoopbackHost(host), loopback);
    }

private:
    std::unique_ptr<FakeHttpServer> m_server;
    std::unique_ptr<FakeHttpServer> m_elsewhere;
};

// Runs on a QCoreApplication: the event loop that networking needs is there, but no display is
// required.
QTEST_GUILESS_MAIN(TestNetworkAccess)
#include "tst_network_access.moc"
