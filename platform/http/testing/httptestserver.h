#pragma once

#include <map>
#include <memory>

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QUrl>

class QTcpServer;
class QTcpSocket;

namespace platform::testing {

/// An HTTP/1.1 server on 127.0.0.1 for tests, answering GET requests from a table of paths. It
/// runs on the thread that creates it; a fetch on the same thread is served from the fetch's own
/// event loop. Made with Tls::On it speaks https with a certificate for 127.0.0.1 that clients
/// accept once TrustCertificate() has run.
class HttpTestServer : public QObject {
public:
    /// How a path is answered.
    struct Route {
        QByteArray response;  // the whole answer, status line and headers included
        bool hold = false;    // keep the connection open after sending the response (or send nothing)
    };
    enum class Tls { Off, On };

    explicit HttpTestServer(Tls tls = Tls::Off);
    ~HttpTestServer() override;

    /// Adds the https server's certificate to the process's trusted authorities.
    static void TrustCertificate();

    /// "http://127.0.0.1:PORT" or "https://127.0.0.1:PORT".
    QString Address() const;
    QUrl Url(const QString& path) const;

    /// 200 with the body and a correct Content-Length.
    void Serve(const QString& path, const QByteArray& body, const QByteArray& extraHeaders = {});
    /// 200 with the body and no Content-Length: the end of the connection ends the body.
    void ServeUntilClose(const QString& path, const QByteArray& body);
    /// 200 announcing announcedLength but sending only body, then closing.
    void ServeShort(const QString& path, const QByteArray& body, qint64 announcedLength);
    /// 200 announcing announcedLength, sending body and then keeping silent on an open connection.
    void ServeStalled(const QString& path, const QByteArray& body, qint64 announcedLength);
    /// 302 to another address (absolute or relative), with a small page as its body.
    void Redirect(const QString& path, const QString& location);
    /// Accepts the connection and never answers.
    void Silent(const QString& path);
    void SetRoute(const QString& path, Route route) { m_routes[path] = std::move(route); }

    /// The paths requested so far, in order.
    const QStringList& Requests() const { return m_requests; }

private:
    void OnConnection();
    void Answer(QTcpSocket* socket, QByteArray& request);

    std::unique_ptr<QTcpServer> m_server;
    QString m_scheme;
    std::map<QString, Route> m_routes;
    QStringList m_requests;
};

}  // namespace platform::testing
