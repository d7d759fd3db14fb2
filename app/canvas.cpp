#include "canvas.h"

#include <QMouseEvent>
#include <QPainter>
#include <QWheelEvent>
#include <cmath>

Canvas::Canvas(QWidget* parent) : QWidget(parent) {
    setFocusPolicy(Qt::NoFocus);
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void Canvas::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    if (paintHandler) paintHandler(painter);
}

void Canvas::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return;
    m_dragging = true;
    const QPointF p = event->position();
    emit MouseDown(static_cast<qint64>(std::floor(p.x())), static_cast<qint64>(std::floor(p.y())));
}

void Canvas::mouseMoveEvent(QMouseEvent* event) {
    if (!m_dragging || !(event->buttons() & Qt::LeftButton)) {
        m_dragging = false;
        return;
    }
    // Floor, so that positions left of or above the canvas stay negative.
    const QPointF p = event->position();
    emit MouseDrag(static_cast<qint64>(std::floor(p.x())), static_cast<qint64>(std::floor(p.y())));
}

void Canvas::wheelEvent(QWheelEvent* event) {
    // 120 eighths of a degree make a notch; smooth wheels deliver parts of one.
    m_wheelRemainder += event->angleDelta().y();
    const int notches = m_wheelRemainder / 120;
    m_wheelRemainder -= notches * 120;
    emit MouseWheel(-notches);
    event->accept();
}
