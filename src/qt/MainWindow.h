#pragma once

#include <QTimer>
#include <QWidget>
#include <memory>
#include <optional>
#include <string>

#include "qt/FormBuilder.h"
#include "qt/QtFront.h"
#include "window/MainWindowBehaviour.h"
#include "window/WindowFace.h"

class QFileDialog;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QStatusBar;

namespace norvell {

class TAboutBox;
class TFrmConfig;

// The main window as Qt draws it: widgets, layout, the file dialog and the boxes.
// What it does is MainWindowBehaviour's, to which every click is forwarded.
class TFrmQuelt : public QWidget, public WindowFace {
    Q_OBJECT
public:
    TFrmQuelt();
    ~TFrmQuelt() override;

    // WindowFace.
    MessageBoxAnswer ShowMessageBox(const MessageBoxSpec& box) override;
    void SetText(Control control, const std::string& text) override;
    void SetProgress(int percent) override;
    void SetEnabled(Control control, bool enabled) override;
    void SetFocus(Control control) override;
    std::optional<std::string> PickFile(const std::string& folder) override;
    bool RunSettings(SettingsBehaviour& settings) override;
    void ShowAbout() override;
    void StartTimer(int ms) override;
    void StopTimer() override;

    // Created after the window, as at application start, and handed to it.
    TFrmConfig* FrmConfig = nullptr;
    TAboutBox* AboutBox = nullptr;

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
    // The file dialog's history and columns, for this run only.
    QByteArray OpenDialogState;

    QtFront Front;
    // Made last, once the widgets that it draws on stand.
    std::unique_ptr<MainWindowBehaviour> Behaviour;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    QWidget* Widget(Control control) const;

    FormWidgets Widgets;

    // While busy the behaviour draws the session's latest status and percent at this pace.
    QTimer RefreshTimer;
};

// The main window with its settings dialog and About box, made in that order, hidden.
std::unique_ptr<TFrmQuelt> CreateMainWindow();

}  // namespace norvell
