#include "fakes/fake_tcp_printer.h"

#include <QHostAddress>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>

#include <memory>

namespace kelvo {

FakeTcpPrinter::FakeTcpPrinter(QObject *parent)
    : QObject(parent)
{
}

FakeTcpPrinter::~FakeTcpPrinter()
{
    stop();
}

bool FakeTcpPrinter::start(Mode mode, quint16 port)
{
    stop();
    m_server = new QTcpServer(this);
    if (mode == Mode::Silent) {
        // A backlog of 0 holds one pending connection; the filler takes that place and nobody
        // ever accepts it, so later connection attempts get no answer at all.
        m_server->setListenBacklogSize(0);
    }
    if (!m_server->listen(QHostAddress::LocalHost, port)) {
        m_error = m_server->errorString();
        stop();
        return false;
    }
    m_port = m_server->serverPort();

    switch (mode) {
    case Mode::Accepting:
        connect(m_server, &QTcpServer::newConnection, this, &FakeTcpPrinter::accept);
        break;
    case Mode::Silent:
        m_server->pauseAccepting();
        m_filler = new QTcpSocket(this);
        m_filler->connectToHost(QHostAddress::LocalHost, m_port);
        if (!m_filler->waitForConnected(5000)) {
            m_error = QStringLiteral("the accept queue could not be filled: ") + m_filler->errorString();
            stop();
            return false;
        }
        break;
    case Mode::Refusing:
        // The port was free a moment ago and is closed now: connections to it are refused.
        m_server->close();
        break;
    }
    return true;
}

void FakeTcpPrinter::stop()
{
    if (m_filler) {
        m_filler->abort();
        delete m_filler;
        m_filler = nullptr;
    }
    if (m_server) {
        m_server->close();
        delete m_server;
        m_server = nullptr;
    }
}

void FakeTcpPrinter::accept()
{
    while (QTcpSocket *socket = m_server->nextPendingConnection()) {
        ++m_connections;
        auto buffer = std::make_shared<QByteArray>();
        connect(socket, &QTcpSocket::readyRead, socket, [socket, buffer]() { buffer->append(socket->readAll()); });
        connect(socket, &QTcpSocket::disconnected, this, [this, socket, buffer]() {
            buffer->append(socket->readAll());
            const QByteArray job = *buffer;
            socket->deleteLater();
            m_jobs.append(job);
            emit jobReceived(job);
        });
    }
}

} // namespace kelvo
