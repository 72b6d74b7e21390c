#include "httptestserver.h"

#include <memory>

#include <QTcpSocket>

namespace platform::testing {

namespace {

QByteArray Header(qint64 contentLength, const QByteArray& extra = {}) {
    QByteArray head = "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\nConnection: close\r\n";
    if (contentLength >= 0)
        head += "Content-Length: " + QByteArray::number(contentLength) + "\r\n";
    return head + extra + "\r\n";
}

}  // namespace

HttpTestServer::HttpTestServer() {
    m_server.listen(QHostAddress::LocalHost, 0);
    connect(&m_server, &QTcpServer::newConnection, this, &HttpTestServer::OnConnection);
}

QString HttpTestServer::Address() const {
    return QStringLiteral("http://127.0.0.1:%1").arg(m_server.serverPort());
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
    SetRoute(path, {"HTTP/1.1 302 Found\r\nLocation: " + location.toUtf8() +
                    "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n"});
}

void HttpTestServer::Silent(const QString& path) {
    SetRoute(path, {QByteArray(), true});
}

void HttpTestServer::OnConnection() {
    while (QTcpSocket* socket = m_server.nextPendingConnection()) {
        auto request = std::make_shared<QByteArray>();
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QTcpSocket::readyRead, socket, [this, socket, request] {
            *request += socket->readAll();
            const qsizetype end = request->indexOf("\r\n\r\n");
            if (end < 0)
                return;
            const QList<QByteArray> words = request->left(request->indexOf("\r\n")).split(' ');
            request->clear();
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
        });
    }
}

}  // namespace platform::testing
