#pragma once

#include <QDialog>

class QFrame;
class QLabel;
class QPushButton;

namespace norvell {

// Names the product and its version.
class TAboutBox : public QDialog {
    Q_OBJECT
public:
    explicit TAboutBox(QWidget* parent = nullptr);

    QFrame* Panel1;
    QLabel* Label1;
    QLabel* Label2;
    QLabel* Label3;
    QPushButton* OKButton;
};

}  // namespace norvell
