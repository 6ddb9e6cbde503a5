/*
 * Holds three pieces of user-supplied shader text behind a mutex so they can be set and read from
 * different threads. Each getter returns a copy taken under the lock. Each setter stores its text
 * under the lock, then calls markChanged() after releasing it.
 */
#include <QtAV/VideoShader.h>

namespace QtAV {

VideoShader::~VideoShader() = default;

QString VideoShader::userShaderHeader() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_header;
}

QString VideoShader::userSample() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_sample;
}

QString VideoShader::userPostProcess() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_postProcess;
}

void VideoShader::setUserShaderHeader(const QString& text)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_header = text;
    }
    // markChanged() runs outside the lock, so anything it triggers can call the getters without
    // deadlocking on the non-recursive mutex.
    markChanged();
}

void VideoShader::setUserSample(const QString& text)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_sample = text;
    }
    markChanged();
}

void VideoShader::setUserPostProcess(const QString& text)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_postProcess = text;
    }
    markChanged();
}

} // namespace QtAV
