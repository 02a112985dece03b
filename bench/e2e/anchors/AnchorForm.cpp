/*
 * Builds the window in plain Qt and routes both buttons to one handler. Qt parents own their
 * children, so the returned pointer owns the whole tree. A click reads the text box at that moment
 * and passes its text on with the button's index.
 */
#include "bench/e2e/anchors/AnchorForm.h"

#include <QFont>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QWidget>
#include <climits>

std::unique_ptr<QWidget> anchor::BuildForm(ClickHandler onClick) {
    auto form = std::make_unique<QWidget>();
    form->setWindowTitle(QStringLiteral("Form1"));
    QFont font(QStringLiteral("Times New Roman"));
    // Set in pixels, like the geometry, so the font does not scale with the display's DPI as a
    // point size would.
    font.setPixelSize(15);
    form->setFont(font);
    form->move(192, 114);
    form->resize(800, 600);

    auto* pages = new QTabWidget(form.get());
    pages->setGeometry(0, 80, 792, 486);
    auto* speech = new QWidget;
    pages->addTab(speech, QStringLiteral("Speech"));
    pages->addTab(new QWidget, QStringLiteral("Database"));

    auto* group = new QGroupBox(QStringLiteral("GroupBox1"), speech);
    group->setGeometry(0, 0, 289, 97);
    auto* edit = new QLineEdit(QStringLiteral("新注音輸入法 Microsoft"), group);
    edit->setGeometry(8, 24, 273, 25);
    // The tool's text box has no length limit, and the long-text figure pastes 1 MB into it.
    edit->setMaxLength(INT_MAX);
    const char* captions[] = {"英文發音", "中文發音"};
    const int lefts[] = {8, 120};
    for (int i = 0; i < 2; ++i) {
        auto* button = new QPushButton(QString::fromUtf8(captions[i]), group);
        button->setGeometry(lefts[i], 56, 75, 25);
        // edit and i are captured by value because these locals are gone when a click comes. The
        // UTF-8 pointer is valid only during the call.
        QObject::connect(button, &QPushButton::clicked, button,
                         [edit, onClick, i] { onClick(i, edit->text().toUtf8().constData()); });
    }
    edit->setFocus();
    return form;
}
