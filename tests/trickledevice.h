#pragma once
// A read-only device that hands out its bytes a few at a time, so that lines, line
// ends and the start of a file straddle reads.
#include <QByteArrayView>
#include <QIODevice>
#include <algorithm>

class TrickleDevice : public QIODevice {
public:
    TrickleDevice(QByteArrayView bytes, qint64 step) : m_bytes(bytes), m_step(step) {
        open(QIODevice::ReadOnly | QIODevice::Unbuffered);
    }
    bool isSequential() const override { return true; }

protected:
    qint64 readData(char* data, qint64 maxSize) override {
        const qint64 n = std::min({maxSize, m_step, m_bytes.size() - m_pos});
        std::copy_n(m_bytes.data() + m_pos, n, data);
        m_pos += n;
        return n;
    }
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    QByteArrayView m_bytes;
    qint64 m_step;
    qint64 m_pos = 0;
};
