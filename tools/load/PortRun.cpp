#include "PortRun.h"

#include "protocol/DownloadSession.h"
#include "protocol/ImageFile.h"
#include "protocol/PortWriter.h"
#include "protocol/RequestParser.h"

namespace norvell::load {

ExitCode CodeForMessage(const std::string& text)
{
    if (text == MsgFileSizeOver || text == MsgCantSendData || text == MsgInvalidData)
        return ProtocolError;
    if (text.find(" (Error: ") != std::string::npos)  // the serial port's errors carry the system code
        return PortError;
    return FileError;
}

PortRun::PortRun(QString port, qint64 imageSize)
    : Port(std::move(port)), ImageSize(imageSize), Session(std::make_unique<SessionThread>(*this))
{
    Clock.start();
    LastActivity.start();
}

void PortRun::Start(const std::string& image, qint32 baud, bool trace)
{
    if (trace)
        Session->SetTrace([this](const std::string& line) {
            if (OnTrace)
                OnTrace(line);
        });
    try {
        Session->Start(image, Port, baud);
        Busy = true;
    } catch (const EInOutError& e) {
        Finished = true;
        Result = FileError;
        Message = e.what();
    } catch (const std::exception& e) {
        Finished = true;
        Result = PortError;
        Message = e.what();
    }
    Clock.restart();
    LastActivity.restart();
    Changed();
}

void PortRun::Stop(ExitCode reason)
{
    if (Finished || Stopping)
        return;
    Stopping = true;
    Result = reason;
    Message = reason == TimedOut ? "Timed out: the box sent nothing" : "Interrupted";
    Session->Stop();
}

void PortRun::SetStatus(const std::string& text)
{
    Status = text;
    LastActivity.restart();
    Changed();
}

void PortRun::ShowProgress(int percent)
{
    // The progress reset at the end of a session is not news.
    if (Busy && !Finished)
        Percent = percent;
    LastActivity.restart();
    Changed();
}

void PortRun::SetControls(bool idle)
{
    if (!idle || !Busy || Finished)
        return;
    Finished = true;
    if (!Stopping && !HadError && Message.empty()) {
        // Ended without a box: only a stop does that.
        Result = Interrupted;
        Message = "Stopped";
    }
    Changed();
}

// A terminal has no one to press Yes: the text is taken as the outcome.
MsgResult PortRun::MessageDlg(const std::string& text, MsgKind kind, MsgButtons)
{
    if (!Stopping) {
        Message = text;
        if (kind == MsgKind::Error) {
            HadError = true;
            Result = CodeForMessage(text);
        } else {
            Result = Success;
            Percent = 100;
        }
    }
    Changed();
    return MsgResult::Yes;
}

void PortRun::Changed()
{
    if (OnChange)
        OnChange(*this);
}

}  // namespace norvell::load
