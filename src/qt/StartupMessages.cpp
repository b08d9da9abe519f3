/*
 * Swaps Qt's message handler for one that keeps copies of the messages, then puts the old handler
 * back and replays them in order. The constructor starts the holding, and Release or the
 * destructor ends it; in between, Hold decides whether a message is kept, passed on or ends the
 * process. A Qt handler is a plain function without an object, so the list and the previous
 * handler are globals, and Holding is read and changed under Lock.
 */
#include "qt/StartupMessages.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <cstdio>
#include <mutex>
#include <unistd.h>

namespace norvell {

namespace {

// Owns copies, because the strings a QMessageLogContext points to need not outlast the handler's
// call.
struct HeldMessage {
    QtMsgType type;
    QByteArray category, file, function;
    int line;
    QString text;
};

std::mutex Lock;
QtMessageHandler Forward = nullptr;
QList<HeldMessage>* Holding = nullptr;

// To the handler that was there before, or plainly to stderr if there was none.
void Pass(QtMsgType type, const QMessageLogContext& context, const QString& text)
{
    if (Forward) {
        Forward(type, context, text);
        return;
    }
    std::fprintf(stderr, "%s\n", qUtf8Printable(text));
    if (type == QtFatalMsg)
        std::abort();
}

void PassHeld(QList<HeldMessage>& held)
{
    for (const HeldMessage& m : held) {
        // Copying turned a null file or function into an empty array; here it becomes null again.
        const QMessageLogContext context(m.file.isEmpty() ? nullptr : m.file.constData(), m.line,
                                         m.function.isEmpty() ? nullptr : m.function.constData(), m.category.constData());
        Pass(m.type, context, m.text);
    }
    held.clear();
}

void Hold(QtMsgType type, const QMessageLogContext& context, const QString& text)
{
    std::unique_lock guard(Lock);
    // A thread can enter Hold before Release restores the old handler and get the lock only after
    // Holding was cleared.
    if (!Holding) {
        guard.unlock();
        Pass(type, context, text);
        return;
    }
    // A fatal message cannot wait in the list, since Qt ends the program once the handler returns.
    if (type != QtFatalMsg) {
        Holding->append({type, QByteArray(context.category), QByteArray(context.file), QByteArray(context.function), context.line, text});
        return;
    }
    if (text.contains(QLatin1String("no Qt platform plugin could be initialized"))) {
        // The messages held so far are dropped on this path, so this line stands alone.
        const QByteArray line = NoDisplayLine();
        (void)!::write(STDERR_FILENO, line.constData(), static_cast<size_t>(line.size()));
        // The half-made application object is left as it is: nothing of it is worth a destructor.
        ::_exit(1);
    }
    PassHeld(*Holding);
    guard.unlock();
    Pass(type, context, text);
}

}  // namespace

// With QT_QPA_PLATFORM=xcb the brackets name just that, even if DISPLAY is set too. An empty
// variable counts as unset.
QByteArray NoDisplayLine()
{
    QByteArray where;
    if (const QByteArray platform = qgetenv("QT_QPA_PLATFORM"); !platform.isEmpty())
        where = "QT_QPA_PLATFORM=" + platform;
    else if (const QByteArray display = qgetenv("DISPLAY"); !display.isEmpty())
        where = "DISPLAY=" + display;
    else
        where = "DISPLAY is not set";
    return "norvell-loader: no display could be opened (" + where
           + "); to run without one, start it with QT_QPA_PLATFORM=offscreen, or load from the command line with norvell-load\n";
}

StartupMessages::StartupMessages()
{
    std::lock_guard guard(Lock);
    if (Holding)
        return;  // one at a time; a second one holds nothing of its own
    Holding = new QList<HeldMessage>;
    // Marks this object as the one that owns the list, so Release on a second one returns at once.
    Held = true;
    Previous = qInstallMessageHandler(Hold);
    // Lock is still held, so a message that reaches Hold by now waits until Forward is set.
    Forward = Previous;
}

StartupMessages::~StartupMessages()
{
    Release();
}

void StartupMessages::Release()
{
    if (!Held)
        return;
    Held = false;
    // The old handler returns first, so that new messages stop going to Hold before its list is
    // taken away.
    qInstallMessageHandler(Previous);
    std::unique_lock guard(Lock);
    QList<HeldMessage>* held = Holding;
    Holding = nullptr;
    guard.unlock();
    PassHeld(*held);
    delete held;
}

}  // namespace norvell
