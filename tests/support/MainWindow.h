#pragma once

#include <memory>

#include "qt/MainWindow.h"

namespace norvell::test {

// The main window with its two dialogs, shown, as the application starts it.
inline std::unique_ptr<TFrmQuelt> ShownMainWindow()
{
    auto frm = CreateMainWindow();
    frm->show();
    return frm;
}

}  // namespace norvell::test
