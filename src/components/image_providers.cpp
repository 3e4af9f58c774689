/*
 * Puts the network picture provider and the icon provider on the engine passed in.
 */
#include "components/image_providers.h"

#include "components/icon_provider.h"
#include "components/network_images.h"

#include <QQmlEngine>

namespace kelvo {

void installImageProviders(QQmlEngine &engine)
{
    NetworkImages::install(engine);
    IconProvider::install(engine);
}

} // namespace kelvo
