#pragma once

class QScrollArea;
class QVBoxLayout;
class QWidget;

namespace kelvo {

// The frame a main-window page is built in: a frameless vertical scroll area filling the page,
// holding a column with 24-px margins that keeps to the top. With a maximum width the column stops
// growing there and stays on the left, so text lines keep a readable length in a wide window.
class ScrollingPage {
public:
    // Builds the frame inside `page`, which must not have a layout yet.
    ScrollingPage(QWidget* page, int spacing, int maxWidth = 0);

    // The column: parent the page's widgets to it and add them to layout().
    QWidget* content() const { return m_content; }
    QVBoxLayout* layout() const { return m_layout; }
    QScrollArea* scrollArea() const { return m_scroll; }

private:
    QScrollArea* m_scroll = nullptr;
    QWidget* m_content = nullptr;
    QVBoxLayout* m_layout = nullptr;
};

} // namespace kelvo
