#pragma once
// The view: shows a picture at natural size from its top-left corner and
// reports presses, drags and wheel turns in whole pixels and notches.
#include <QWidget>
#include <functional>

class Canvas : public QWidget {
    Q_OBJECT
public:
    explicit Canvas(QWidget* parent = nullptr);

    std::function<void(QPainter&)> paintHandler;

signals:
    void MouseDown(qint64 x, qint64 y);
    void MouseDrag(qint64 x, qint64 y);
    // deltaY in whole notches, positive when the wheel turns toward the user.
    void MouseWheel(qint64 deltaY);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

private:
    int m_wheelRemainder = 0;  // eighths of a degree not yet a whole notch
    bool m_dragging = false;
};
