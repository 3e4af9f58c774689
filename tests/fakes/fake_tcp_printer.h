#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>

class QTcpServer;
class QTcpSocket;

namespace kelvo {

// A fake network printer: a raw TCP "port 9100" printer on 127.0.0.1 that records what it is sent.
// Each connection is one job; the job is complete when the sender closes its side.
//
// Modes:
//   Accepting  takes connections and records every byte;
//   Silent     never completes a connection: its accept queue is kept full, so a connect attempt
//              waits until the sender gives up (a printer that is switched off behind a switch);
//   Refusing   nothing listens on its port, so connections are refused.
class FakeTcpPrinter : public QObject
{
    Q_OBJECT

public:
    enum class Mode { Accepting, Silent, Refusing };

    explicit FakeTcpPrinter(QObject *parent = nullptr);
    ~FakeTcpPrinter() override;

    // Listens on 127.0.0.1 (port 0: a free port) in the given mode; false when it cannot.
    bool start(Mode mode = Mode::Accepting, quint16 port = 0);
    void stop();

    QString address() const { return QStringLiteral("127.0.0.1"); }
    quint16 port() const { return m_port; }
    QString errorString() const { return m_error; }

    // Completed jobs, in the order their connections closed.
    const QList<QByteArray> &jobs() const { return m_jobs; }
    int connectionCount() const { return m_connections; }
    void clear() { m_jobs.clear(); m_connections = 0; }

signals:
    void jobReceived(const QByteArray &bytes);

private:
    void accept();

    QTcpServer *m_server = nullptr;
    QTcpSocket *m_filler = nullptr; // Silent: the connection that keeps the accept queue full
    quint16 m_port = 0;
    QString m_error;
    QList<QByteArray> m_jobs;
    int m_connections = 0;
};

} // namespace kelvo
