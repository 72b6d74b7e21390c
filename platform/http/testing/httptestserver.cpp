#include "httptestserver.h"

#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslServer>
#include <QTcpServer>
#include <QTcpSocket>

namespace platform::testing {

namespace {

// A self-signed certificate for 127.0.0.1 (valid until 2126) and its key; test use only.
constexpr char kCertificate[] = R"(-----BEGIN CERTIFICATE-----
MIIBkDCCATagAwIBAgIUcUCoalc3ZtLLP3k59tecbzT1OTowCgYIKoZIzj0EAwIw
FDESMBAGA1UEAwwJMTI3LjAuMC4xMCAXDTI2MTIxNTE1NDkwNVoYDzIxMjYxMTIx
MTU0OTA1WjAUMRIwEAYDVQQDDAkxMjcuMC4wLjEwWTATBgcqhkjOPQIBBggqhkjO
PQMBBwNCAAQLDCjLbJKNgMPK88B+ZghDc8ii+Xk2IG70jQjZM+REy5UDWqFrkVvY
vmpJ7HWJ2DT3FXOdUZE0Dn8PmUANA37yo2QwYjAdBgNVHQ4EFgQUPNkOfo1/kVSN
Oqgw5hYYQPgKmdgwHwYDVR0jBBgwFoAUPNkOfo1/kVSNOqgw5hYYQPgKmdgwDwYD
VR0TAQH/BAUwAwEB/zAPBgNVHREECDAGhwR/AAABMAoGCCqGSM49BAMCA0gAMEUC
IDTKu0s4Ove/AkzuSZmoyNHAsTVPliY7V+mTg5Bo89viAiEAtvLwrnEEUpSRK99X
yOQ3/hmAdJA+gu2e6QdENXXHHhc=
-----END CERTIFICATE-----
)";
constexpr char kKey[] = R"(-----BEGIN PRIVATE KEY-----
MIGHAgEAMBMGByqGSM49AgEGCCqGSM49AwEHBG0wawIBAQQgfafWwxlurD3VGq7A
4uePnE9REGCmJrWWgSwIdxzLyOShRANCAAQLDCjLbJKNgMPK88B+ZghDc8ii+Xk2
IG70jQjZM+REy5UDWqFrkVvYvmpJ7HWJ2DT3FXOdUZE0Dn8PmUANA37y
-----END PRIVATE KEY-----
)";

QByteArray Header(qint64 contentLength, const QByteArray& extra = {}) {
    QByteArray head = "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\nConnection: close\r\n";
    if (contentLength >= 0)
        head += "Content-Length: " + QByteArray::number(contentLength) + "\r\n";
    return head + extra + "\r\n";
}

}  // namespace

HttpTestServer::HttpTestServer(Tls tls) : m_scheme(tls == Tls::On ? QStringLiteral("https") : QStringLiteral("http")) {
    if (tls == Tls::On) {
        auto server = std::make_unique<QSslServer>();
        QSslConfiguration config = QSslConfiguration::defaultConfiguration();
        config.setLocalCertificate(QSslCertificate(QByteArray(kCertificate)));
        config.setPrivateKey(QSslKey(QByteArray(kKey), QSsl::Ec));
        config.setPeerVerifyMode(QSslSocket::VerifyNone);
        server->setSslConfiguration(config);
        m_server = std::move(server);
    } else {
        m_server = std::make_unique<QTcpServer>();
    }
    // Emitted once a connection is ready to use: for https after the handshake.
    connect(m_server.get(), &QTcpServer::pendingConnectionAvailable, this, &HttpTestServer::OnConnection);
    m_server->listen(QHostAddress::LocalHost, 0);
}

HttpTestServer::~HttpTestServer() = default;

void HttpTestServer::TrustCertificate() {
    QSslConfiguration config = QSslConfiguration::defaultConfiguration();
    config.addCaCertificate(QSslCertificate(QByteArray(kCertificate)));
    QSslConfiguration::setDefaultConfiguration(config);
}

QString HttpTestServer::Address() const {
    return QStringLiteral("%1://127.0.0.1:%2").arg(m_scheme).arg(m_server->serverPort());
}

QUrl HttpTestServer::Url(const QString& path) const {
    return QUrl(Address() + path);
}

void HttpTestServer::Serve(const QString& path, const QByteArray& body, const QByteArray& extraHeaders) {
    SetRoute(path, {Header(body.size(), extraHeaders) + body});
}

void HttpTestServer::ServeUntilClose(const QString& path, const QByteArray& body) {
    SetRoute(path, {Header(-1) + body});
}

void HttpTestServer::ServeShort(const QString& path, const QByteArray& body, qint64 announcedLength) {
    SetRoute(path, {Header(announcedLength) + body});
}

void HttpTestServer::ServeStalled(const QString& path, const QByteArray& body, qint64 announcedLength) {
    SetRoute(path, {Header(announcedLength) + body, true});
}

void HttpTestServer::Redirect(const QString& path, const QString& location) {
    const QByteArray page = "<html><body><a href=\"" + location.toUtf8() + "\">moved</a></body></html>\n";
    SetRoute(path, {"HTTP/1.1 302 Found\r\nLocation: " + location.toUtf8() +
                    "\r\nContent-Type: text/html\r\nContent-Length: " + QByteArray::number(page.size()) +
                    "\r\nConnection: close\r\n\r\n" + page});
}

void HttpTestServer::Silent(const QString& path) {
    SetRoute(path, {QByteArray(), true});
}

void HttpTestServer::OnConnection() {
    while (QTcpSocket* socket = m_server->nextPendingConnection()) {
        auto request = std::make_shared<QByteArray>();
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QTcpSocket::readyRead, socket, [this, socket, request] { Answer(socket, *request); });
        // Bytes that came with the handshake are already waiting.
        if (socket->bytesAvailable() > 0)
            Answer(socket, *request);
    }
}

void HttpTestServer::Answer(QTcpSocket* socket, QByteArray& request) {
    request += socket->readAll();
    if (request.indexOf("\r\n\r\n") < 0)
        return;
    const QList<QByteArray> words = request.left(request.indexOf("\r\n")).split(' ');
    request.clear();
    const QString path = words.size() >= 2 ? QString::fromUtf8(words[1]) : QString();
    m_requests << path;
    const auto route = m_routes.find(path);
    if (route == m_routes.end()) {
        socket->write("HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
        socket->disconnectFromHost();
        return;
    }
    socket->write(route->second.response);
    if (!route->second.hold)
        socket->disconnectFromHost();
}

}  // namespace platform::testing
