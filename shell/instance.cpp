// One window for one folder, through a local socket of the user's own.
#include "instance.h"

#include "Unit1.h"

#include <QApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QWidget>

#include <csignal>
#include <cstring>

#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace shell {

namespace {

// The socket of this process, for the handler below: a signal handler may touch only such
// plain memory and async-signal-safe calls. A static because a process has one socket and one
// set of signal handlers.
char gSocketPath[4096];

// On SIGTERM, SIGHUP or SIGINT (a log-out, a closed terminal, Ctrl+C) the program ends as it
// would without a handler, but first removes its socket, so that such ends leave no sockets to
// pile up in the private folder.
void removeSocketAndEnd(int signal)
{
    ::unlink(gSocketPath);
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

void removeSocketOnTermination(const QString &path)
{
    const QByteArray bytes = QFile::encodeName(path);
    if (bytes.size() >= qsizetype(sizeof gSocketPath))
        return;
    std::memcpy(gSocketPath, bytes.constData(), size_t(bytes.size()) + 1);
    for (int signal : {SIGTERM, SIGHUP, SIGINT}) {
        struct sigaction now {};
        if (::sigaction(signal, nullptr, &now) != 0 || now.sa_handler != SIG_DFL)
            continue; // ignored or handled by someone else: left as it is
        struct sigaction handler {};
        handler.sa_handler = removeSocketAndEnd;
        sigemptyset(&handler.sa_mask);
        ::sigaction(signal, &handler, nullptr);
    }
}

// What a caller says and the running program answers; anything else is dropped.
constexpr char kRaise[] = "raise\n";
constexpr char kDone[] = "ok\n";

// The user of the process at the other end of a connected local socket; -1 when unknown.
uid_t peerUid(qintptr fd)
{
    ucred cred{};
    socklen_t size = sizeof cred;
    if (::getsockopt(static_cast<int>(fd), SOL_SOCKET, SO_PEERCRED, &cred, &size) != 0) {
        return static_cast<uid_t>(-1);
    }
    return cred.uid;
}

// Whether `dir` is a folder (not a link to one) of this user that no one else may enter,
// made first when `make` and it is missing.
bool privateFolder(const QByteArray &dir, bool make)
{
    if (make && ::mkdir(dir.constData(), 0700) != 0 && errno != EEXIST) {
        return false;
    }
    struct stat st {};
    return ::lstat(dir.constData(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::getuid() &&
           (st.st_mode & 077) == 0;
}

} // namespace

Instance::~Instance() = default;

QString Instance::socketPath(const QString &folder)
{
    const QByteArray uid = QByteArray::number(::getuid());
    QByteArray base;
    const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
    if (runtime.startsWith('/') && privateFolder(runtime, false)) {
        base = runtime + "/" DIR_PACKAGE_NAME;
    } else {
        base = QFile::encodeName(QDir::tempPath()) + "/" DIR_PACKAGE_NAME "-" + uid;
    }
    if (!privateFolder(base, true)) {
        return {};
    }
    QString canonical = QFileInfo(folder).canonicalFilePath();
    if (canonical.isEmpty()) {
        canonical = QDir(folder).absolutePath();
    }
    QCryptographicHash hash(QCryptographicHash::Sha256);
    hash.addData(uid + '\0' + QFile::encodeName(canonical));
    return QFile::decodeName(base) + QLatin1Char('/') +
           QString::fromLatin1(hash.result().toHex().left(32)) + QStringLiteral(".socket");
}

std::unique_ptr<Instance> Instance::claim(const QString &folder, bool &raised)
{
    raised = false;
    const QString path = socketPath(folder);
    if (path.isEmpty()) {
        return nullptr;
    }
    // Two starts at once: one looks and listens while the other waits. A lock left by a process
    // that died is taken over.
    QLockFile lock(path + QStringLiteral(".lock"));
    if (!lock.tryLock(10000)) {
        return nullptr;
    }
    {
        QLocalSocket socket;
        socket.connectToServer(path);
        if (socket.waitForConnected(2000)) {
            if (peerUid(socket.socketDescriptor()) != ::getuid()) {
                return nullptr;
            }
            // The request stays in the socket for a program that is busy now; its answer is
            // waited for only briefly.
            socket.write(kRaise);
            socket.waitForBytesWritten(2000);
            socket.waitForReadyRead(2000);
            raised = true;
            return nullptr;
        }
    }
    // No one listens: a socket left behind is removed before listening in its place.
    QLocalServer::removeServer(path);
    std::unique_ptr<Instance> instance(new Instance);
    instance->server_ = std::make_unique<QLocalServer>();
    instance->server_->setSocketOptions(QLocalServer::UserAccessOption);
    if (!instance->server_->listen(path)) {
        return nullptr;
    }
    connect(instance->server_.get(), &QLocalServer::newConnection, instance.get(),
            &Instance::answer);
    removeSocketOnTermination(instance->server_->fullServerName());
    return instance;
}

void Instance::answer()
{
    while (QLocalSocket *socket = server_->nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        if (peerUid(socket->socketDescriptor()) != ::getuid()) {
            socket->abort();
            continue;
        }
        const auto read = [socket] {
            if (socket->bytesAvailable() > 64) {
                socket->abort();
                return;
            }
            if (!socket->canReadLine()) {
                return;
            }
            if (socket->readLine(64) == kRaise) {
                raiseProgramWindow();
                socket->write(kDone);
            }
            socket->disconnectFromServer();
        };
        connect(socket, &QLocalSocket::readyRead, socket, read);
        read();
    }
}

void raiseProgramWindow()
{
    QWidget *window = QApplication::activeModalWidget();
    if (!window) {
        for (QWidget *top : QApplication::topLevelWidgets()) {
            if (qobject_cast<TForm1 *>(top) && top->isVisible()) {
                window = top;
            }
        }
    }
    if (!window) {
        return;
    }
    window->setWindowState(window->windowState() & ~Qt::WindowMinimized);
    window->show();
    window->raise();
    window->activateWindow();
}

} // namespace shell
