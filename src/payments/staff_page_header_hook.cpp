/*
 * Keeps one factory for the whole process, from which each engine's hook object builds its header
 * component when the header is first read.
 */
#include "payments/staff_page_header_hook.h"

#include <QQmlEngine>

namespace kelvo {

namespace {

StaffPageHeaderHook::ComponentFactory &installedFactory()
{
    static StaffPageHeaderHook::ComponentFactory factory;
    return factory;
}

} // namespace

void StaffPageHeaderHook::install(ComponentFactory factory)
{
    installedFactory() = std::move(factory);
}

void StaffPageHeaderHook::resetForTests()
{
    installedFactory() = {};
}

StaffPageHeaderHook::StaffPageHeaderHook(QQmlEngine *engine)
    : m_engine(engine)
{
}

StaffPageHeaderHook *StaffPageHeaderHook::create(QQmlEngine *engine, QJSEngine *)
{
    return new StaffPageHeaderHook(engine);
}

QQmlComponent *StaffPageHeaderHook::header() const
{
    // With no factory or engine nothing is stored, so a later call tries again.
    if (!m_header && m_engine && installedFactory())
        m_header = installedFactory()(*m_engine);
    return m_header;
}

} // namespace kelvo
