#pragma once
// The window the anchors share: the tool's widgets, texts and geometry in plain Qt, so that
// what an anchor adds on a click is the only difference from the tool.

#include <functional>
#include <memory>

class QWidget;

namespace anchor {

// Called on the GUI thread with the button's text box contents as UTF-8; button 0 is
// "英文發音", 1 is "中文發音".
using ClickHandler = std::function<void(int button, const char* utf8)>;

std::unique_ptr<QWidget> BuildForm(ClickHandler onClick);

}  // namespace anchor
