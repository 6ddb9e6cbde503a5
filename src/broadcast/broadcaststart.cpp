/*
 * A process-wide object that passes cards' start signals to a guarded target and counts nested
 * starts through Scope, emitting returned() once the count falls back to zero.
 */
#include "broadcaststart.h"

BroadcastStart* BroadcastStart::instance()
{
    static BroadcastStart start;
    return &start;
}

void BroadcastStart::setTarget(QObject* target)
{
    m_target = target;
}

void BroadcastStart::connect(QObject* item) const
{
    if (m_target)
        QObject::connect(item, SIGNAL(startRtmpVideo(QString,QString)), m_target,
                         SLOT(handleRtmpAll(QString,QString)), Qt::DirectConnection);
}

BroadcastStart::Scope::Scope()
{
    ++instance()->m_depth;
}

BroadcastStart::Scope::~Scope()
{
    BroadcastStart* start = instance();
    if (--start->m_depth == 0)
        emit start->returned();
}
