#pragma once

#include <QTimer>
#include <QWidget>
#include <functional>
#include <memory>
#include <string>

#include "platform/QtFront.h"
#include "protocol/SessionView.h"

class QFileDialog;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QStatusBar;

namespace norvell {

class SessionThread;
class TAboutBox;
class TFrmConfig;

inline constexpr const char* MsgSelectFile = "Select a downloading file.";
inline constexpr const char* MsgFileMissing = "Can't find a this file!";
inline constexpr const char* MsgCancelDownloading = "Cancel downloading?";
inline const QString SdlFilter = QStringLiteral("امتداد الملف(*.sdl)");
inline const QString AnyFileFilter = QStringLiteral("Any File(*.*)");

// The main window: picks the image, the port and the speed, starts and stops the
// download and shows its progress. It is the session's view; the session itself
// and the serial port run on a thread of their own.
class TFrmQuelt : public QWidget, public SessionView {
    Q_OBJECT
public:
    TFrmQuelt();
    ~TFrmQuelt() override;

    void FormCreate();
    void FormClose();
    void BtnOpenClick();
    void BtnConfigClick();
    void BtnStartClick();
    void BtnStopClick();
    void BtnAboutClick();

    // SessionView, called on this window's thread.
    void SetStatus(const std::string& text) override;
    void ShowProgress(int percent) override;
    void SetControls(bool idle) override;
    void SessionEnded(const SessionOutcome& outcome) override;
    MsgResult MessageDlg(const std::string& text, MsgKind kind, MsgButtons buttons);

    // The device that a port index stands for: "Com1".."Com4", then the listed ports.
    // Tests point it at a pseudo-terminal.
    std::function<QString(int portIndex)> ResolvePort;

    // Created after the window, as at application start, and handed to it.
    TFrmConfig* FrmConfig = nullptr;
    TAboutBox* AboutBox = nullptr;

    qint32 PortIndex = 0;
    qint32 BaudIndex = 0;
    QString FileName;
    QString DeviceName = QStringLiteral("Com1");
    qint32 BaudRate = 115200;

    QPushButton* BtnOpen;
    QPushButton* BtnConfig;
    QPushButton* BtnAbout;
    QLabel* Label1;
    QLineEdit* EdtFileName;
    QLabel* LblPercent;
    QProgressBar* Progress;
    QPushButton* BtnStart;
    QPushButton* BtnStop;
    QStatusBar* Status;
    // The file dialog while it is open; tests reach it here.
    QFileDialog* OpenDialog = nullptr;
    // The file dialog's history, columns and last folder, for this run only.
    QByteArray OpenDialogState;
    QString OpenDialogFolder;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void ShowApplicationError(const QString& text);

    QtFront Front;
    // While busy the window draws the session's latest status and percent at this pace.
    QTimer RefreshTimer;
    std::unique_ptr<SessionThread> Session;
};

}  // namespace norvell
