/*
 * Decides by a local socket named after the program folder whether this process is the first.
 * single_instance_claim probes that socket: if something answers, the paths are sent and the
 * caller is told to end; otherwise this process listens there. Each connection is then read by
 * read_client, which passes its paths to the callback held in g_on_paths until
 * single_instance_release.
 */
#include "platform/single_instance.h"

#include <QCryptographicHash>
#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>

namespace {

QLocalServer* g_server = nullptr;
std::function<void(const std::vector<std::string>&)> g_on_paths;

QString socket_path(const std::string& folder) {
  // Socket paths are short on this system: a long folder gets a hashed name in /tmp.
  QString path = QString::fromStdString(folder) + "/.brixel-instance";
  // Measured in UTF-8 bytes, not characters, because the system's limit on a socket address counts
  // bytes.
  if (path.toUtf8().size() < 100) return path;
  QByteArray h = QCryptographicHash::hash(QByteArray::fromStdString(folder),
                                          QCryptographicHash::Sha1).toHex().left(16);
  return QDir::tempPath() + "/brixel-" + QString::fromLatin1(h);
}

void read_client(QLocalSocket* s) {
  // The sender closes after its last byte, so the end of the connection marks the end of the list
  // and no length is sent.
  QObject::connect(s, &QLocalSocket::disconnected, s, [s] {
    QByteArray all = s->readAll();
    s->deleteLater();
    std::vector<std::string> paths;
    // "a\nb\n" splits into "a", "b" and an empty piece, which is dropped. A start without paths
    // still calls the callback, with an empty list.
    for (const QByteArray& line : all.split('\n'))
      if (!line.isEmpty()) paths.emplace_back(line.constData(), size_t(line.size()));
    if (g_on_paths) g_on_paths(paths);
  });
}

}  // namespace

bool single_instance_claim(const std::string& program_folder,
                           const std::vector<std::string>& paths,
                           std::function<void(const std::vector<std::string>&)> on_paths) {
  QString name = socket_path(program_folder);
  {
    QLocalSocket probe;
    probe.connectToServer(name);
    if (probe.waitForConnected(500)) {
      QByteArray out;
      for (const std::string& p : paths) {
        if (p.find('\n') != std::string::npos) continue;  // a newline cannot travel
        out += QByteArray::fromStdString(p) + '\n';
      }
      probe.write(out);
      probe.waitForBytesWritten(2000);
      probe.disconnectFromServer();
      if (probe.state() != QLocalSocket::UnconnectedState) probe.waitForDisconnected(2000);
      return false;
    }
  }
  // Nobody answered: a socket left by a process that died is stale.
  QLocalServer::removeServer(name);
  g_server = new QLocalServer;
  g_server->setSocketOptions(QLocalServer::UserAccessOption);
  if (!g_server->listen(name)) {
    delete g_server;
    g_server = nullptr;
    return true;  // run alone rather than not at all
  }
  g_on_paths = std::move(on_paths);
  QObject::connect(g_server, &QLocalServer::newConnection, g_server, [] {
    while (QLocalSocket* s = g_server->nextPendingConnection()) read_client(s);
  });
  return true;
}

// Does nothing when this process never listened, which includes the case where listen failed and
// it runs alone.
void single_instance_release() {
  if (!g_server) return;
  g_server->close();
  delete g_server;
  g_server = nullptr;
  g_on_paths = nullptr;
}
