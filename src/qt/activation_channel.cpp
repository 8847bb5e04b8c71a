/*
 * Both ends of a one-byte exchange over a local socket: the listener runs its callback for each
 * pending connection, writes the byte and hangs up, and the asker counts that byte as success. The
 * asker sends nothing, as connecting is the whole request.
 */
#include "qt/activation_channel.h"

#include <QLocalServer>
#include <QLocalSocket>

#include <cstdio>

namespace pelvan {

namespace {

constexpr int kAnswerPatienceMs = 3000;
constexpr char kTaken = '1';  // the running gateway's answer: the window is coming up

}  // namespace

bool listenForActivation(QObject* owner, const std::string& name, std::function<void()> onRequest) {
    auto* server = new QLocalServer(owner);
    server->setSocketOptions(QLocalServer::UserAccessOption);
    const QString channel = QString::fromStdString(name);
    // On Unix a crashed process leaves its socket file behind, and listen would fail on it.
    QLocalServer::removeServer(channel);
    if (!server->listen(channel)) {
        std::fprintf(
            stderr,
            "Pelvan: kanał %s dla drugiego startu nie działa (%s); drugi start nie pokaże tego okna.\n",
            name.c_str(), server->errorString().toUtf8().constData());
        delete server;
        return false;
    }
    QObject::connect(
        server, &QLocalServer::newConnection, server, [server, onRequest = std::move(onRequest)] {
            while (QLocalSocket* socket = server->nextPendingConnection()) {
                onRequest();
                socket->write(&kTaken, 1);
                socket->flush();
                socket->disconnectFromServer();
                QObject::connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
            }
        });
    return true;
}

bool askToShowWindow(const std::string& name) {
    QLocalSocket socket;
    socket.connectToServer(QString::fromStdString(name));
    // Each wait has its own 3000 ms, so a silent gateway can hold the caller for about 6 s.
    if (!socket.waitForConnected(kAnswerPatienceMs)) return false;
    return socket.waitForReadyRead(kAnswerPatienceMs) && socket.read(1) == QByteArray(1, kTaken);
}

}  // namespace pelvan
