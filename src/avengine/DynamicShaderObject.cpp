/*
 * Keeps the three user shader texts of a VideoShader editable as properties. Each setter goes
 * through change(), which writes a text only when it differs from the current one, so each change
 * signal fires once per real edit.
 */
#include <QtAV/DynamicShaderObject.h>

namespace QtAV {

DynamicShaderObject::DynamicShaderObject(QObject* parent) : QObject(parent) {}

// set is a VideoShader setter called on this object through a member pointer. The result tells the
// caller whether to emit its signal.
bool DynamicShaderObject::change(const QString& old, const QString& text, void (VideoShader::*set)(const QString&))
{
    // Setting the same text again returns false: no signal is emitted and the setter is not
    // called.
    if (old == text)
        return false;
    (this->*set)(text);  // marks the shader changed
    return true;
}

void DynamicShaderObject::setHeader(const QString& text)
{
    if (change(userShaderHeader(), text, &DynamicShaderObject::setUserShaderHeader))
        emit headerChanged();
}

void DynamicShaderObject::setSample(const QString& text)
{
    if (change(userSample(), text, &DynamicShaderObject::setUserSample))
        emit sampleChanged();
}

void DynamicShaderObject::setPostProcess(const QString& text)
{
    if (change(userPostProcess(), text, &DynamicShaderObject::setUserPostProcess))
        emit postProcessChanged();
}

} // namespace QtAV
