#pragma once

#include <memory>

#include "forms/_aboutbox.h"
#include "forms/_frmConfig.h"
#include "forms/_frmQuelt.h"

namespace norvell::test {

// The main window with its two dialogs, shown, as the application starts it.
inline std::unique_ptr<TFrmQuelt> ShownMainWindow()
{
    auto frm = std::make_unique<TFrmQuelt>();
    frm->FrmConfig = new TFrmConfig(frm.get());
    frm->AboutBox = new TAboutBox(frm.get());
    frm->show();
    return frm;
}

}  // namespace norvell::test
