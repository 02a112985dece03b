// The minimal window: the tool's widgets and texts, nothing behind the buttons.
#include "bench/e2e/anchors/AnchorForm.h"

#include <QApplication>
#include <QWidget>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const auto form = anchor::BuildForm([](int, const char*) {});
    form->show();
    return app.exec();
}
