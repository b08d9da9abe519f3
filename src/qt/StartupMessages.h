#pragma once

#include <QtGlobal>

namespace norvell {

// Holds Qt's messages back while the application object is made. If no display
// can be opened, Qt would print a wall of text (with the advice to reinstall) and
// abort; the operator gets one line instead that says what to do, and exit code 1.
// Any other fatal error ends the program as before, after the held messages.
class StartupMessages {
public:
    StartupMessages();
    ~StartupMessages();
    StartupMessages(const StartupMessages&) = delete;
    StartupMessages& operator=(const StartupMessages&) = delete;

    // The application stands: held messages go out, later ones go straight through.
    void Release();

private:
    QtMessageHandler Previous = nullptr;
    bool Held = false;
};

// The line printed when no display can be opened.
QByteArray NoDisplayLine();

}  // namespace norvell
