#pragma once

// Answers the application's modal boxes as an operator would, by clicking a
// button of the real box, and remembers what each box said.

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <deque>
#include <string>
#include <vector>

namespace norvell::test {

class MessageBoxAnswerer : public QObject {
public:
    MessageBoxAnswerer()
    {
        connect(&Timer, &QTimer::timeout, this, &MessageBoxAnswerer::Poll);
        Timer.start(5);
    }

    // Button texts to click, in order; once used up, the first button is clicked.
    std::deque<QString> Answers;
    // "caption|text" of each box answered.
    std::vector<std::string> Seen;
    // Leave boxes open while false.
    bool Answering = true;

private:
    void Poll()
    {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box || !Answering || !box->isVisible())
            return;
        Seen.push_back((box->windowTitle() + QLatin1Char('|') + box->text()).toStdString());
        QAbstractButton* target = box->buttons().isEmpty() ? nullptr : box->buttons().first();
        if (!Answers.empty()) {
            for (QAbstractButton* b : box->buttons())
                if (b->text() == Answers.front())
                    target = b;
            Answers.pop_front();
        }
        if (target)
            target->click();
    }

    QTimer Timer;
};

}  // namespace norvell::test
